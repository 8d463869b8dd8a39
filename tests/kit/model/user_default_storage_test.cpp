#include "TessalineKit/model/o11y.h"
#include "TessalineKit/model/user_default_storage.h"
#include "platform/defaults/memory_defaults_suite.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tessa;

namespace {

struct Sample {
    QString name;
    double ratio = 0;

    QJsonValue toJson() const { return json::Writer().set("name", name).set("ratio", ratio); }
    static Sample fromJson(const QJsonValue &value) {
        const json::Reader reader(value);
        return {reader.required<QString>("name"), reader.required<double>("ratio")};
    }
    bool operator==(const Sample &) const = default;
};

// A type whose encoding fails.
struct Unencodable {
    QJsonValue toJson() const { throw std::runtime_error("cannot encode"); }
    static Unencodable fromJson(const QJsonValue &) { return {}; }
};

class DefaultsErrorCounter : public o11y::Adapter {
public:
    void setUserID(const QString &) override {}
    void logEvent(const QString &, const QString &, const std::optional<QVariantMap> &) override {}
    void logError(const std::exception_ptr &) override { ++errors; }
    int errors = 0;
};

class UserDefaultStorageTest : public testing::Test {
protected:
    void SetUp() override { setSharedDefaults(&suite); }
    void TearDown() override {
        setSharedDefaults(nullptr);
        o11y::resetForTesting();
    }
    platform::MemoryDefaultsSuite suite;
};

}  // namespace

TEST_F(UserDefaultStorageTest, NeverWrittenKeys) {
    const UserDefaultStorage<bool> flag("flag");
    EXPECT_EQ(flag.value(), std::optional<bool>(false));
    EXPECT_FALSE(flag.hasValue());

    const UserDefaultStorage<QList<QString>> list("list");
    EXPECT_EQ(list.value(), std::nullopt);
    EXPECT_FALSE(list.hasValue());
    EXPECT_EQ(list.key(), "list");
}

TEST_F(UserDefaultStorageTest, StoredForms) {
    UserDefaultStorage<bool> flag("flag");
    flag.setValue(true);
    ASSERT_TRUE(suite.object("flag"));
    EXPECT_EQ(suite.object("flag")->typeId(), QMetaType::Bool);
    EXPECT_EQ(flag.value(), true);

    UserDefaultStorage<QString> text("text");
    text.setValue(QString("abc"));
    EXPECT_EQ(suite.data("text"), QByteArray("\"abc\""));
    EXPECT_EQ(text.value(), "abc");

    UserDefaultStorage<QList<QString>> list("list");
    list.setValue(QList<QString>{"a", "b"});
    EXPECT_EQ(suite.data("list"), QByteArray(R"(["a","b"])"));

    UserDefaultStorage<Sample> sample("sample");
    sample.setValue(Sample{"x", 0.5});
    EXPECT_EQ(sample.value(), (Sample{"x", 0.5}));

    // Dates as seconds since 2001-01-01 UTC.
    UserDefaultStorage<QDateTime> date("date");
    date.setValue(QDateTime(QDate(2001, 1, 1), QTime(0, 1), Qt::UTC));
    EXPECT_EQ(suite.data("date"), QByteArray("60"));
    EXPECT_EQ(date.value(), QDateTime(QDate(2001, 1, 1), QTime(0, 1), Qt::UTC));
}

TEST_F(UserDefaultStorageTest, WritingAbsentStoresJsonNull) {
    UserDefaultStorage<QList<QString>> list("list");
    list.setValue(QList<QString>{"a"});
    list.setValue(std::nullopt);
    EXPECT_EQ(suite.data("list"), QByteArray("null"));
    EXPECT_EQ(list.value(), std::nullopt);
    EXPECT_TRUE(list.hasValue());

    UserDefaultStorage<bool> flag("flag");
    flag.setValue(true);
    flag.setValue(std::nullopt);
    EXPECT_EQ(suite.data("flag"), QByteArray("null"));
    EXPECT_EQ(flag.value(), false);
    EXPECT_TRUE(flag.hasValue());
}

TEST_F(UserDefaultStorageTest, UnreadableObjectsReadAbsentAndStayInPlace) {
    suite.setData("sample", R"({"name":"x"})");  // an older shape, without "ratio"
    suite.setString("text", "abc");              // not data
    suite.setData("flag", "true");               // not a Boolean
    suite.setData("list", "not json");

    EXPECT_EQ(UserDefaultStorage<Sample>("sample").value(), std::nullopt);
    EXPECT_EQ(UserDefaultStorage<QString>("text").value(), std::nullopt);
    EXPECT_EQ(UserDefaultStorage<bool>("flag").value(), false);
    EXPECT_EQ(UserDefaultStorage<QList<QString>>("list").value(), std::nullopt);

    EXPECT_EQ(suite.data("sample"), QByteArray(R"({"name":"x"})"));
    EXPECT_EQ(suite.string("text"), "abc");
    EXPECT_EQ(suite.data("list"), QByteArray("not json"));
}

TEST_F(UserDefaultStorageTest, UnencodableValueKeepsTheStoredValue) {
    auto counter = std::make_shared<DefaultsErrorCounter>();
    o11y::registerAdapter(counter);

    UserDefaultStorage<double> number("number");
    number.setValue(1.5);
    number.setValue(std::numeric_limits<double>::quiet_NaN());
    number.setValue(std::numeric_limits<double>::infinity());
    EXPECT_EQ(suite.data("number"), QByteArray("1.5"));
    EXPECT_EQ(number.value(), 1.5);

    UserDefaultStorage<QList<Sample>> samples("samples");
    samples.setValue(QList<Sample>{{"a", 1}});
    samples.setValue(QList<Sample>{{"a", 1}, {"b", std::nan("")}});
    EXPECT_EQ(samples.value(), (QList<Sample>{{"a", 1}}));

    UserDefaultStorage<Unencodable> never("never");
    never.setValue(Unencodable{});
    EXPECT_FALSE(never.hasValue());

    EXPECT_EQ(counter->errors, 4);
}

TEST_F(UserDefaultStorageTest, StoragesOfOneKeyShareTheValue) {
    UserDefaultStorage<QString> first("shared");
    const UserDefaultStorage<QString> second("shared");
    first.setValue(QString("one"));
    EXPECT_EQ(second.value(), "one");
    suite.remove("shared");
    EXPECT_EQ(first.value(), std::nullopt);
}

TEST_F(UserDefaultStorageTest, ModifyWritesBackEvenWhenUnchanged) {
    UserDefaultStorage<QList<QString>> list("list");
    list.modify([](std::optional<QList<QString>> &) {});
    EXPECT_TRUE(list.hasValue());
    EXPECT_EQ(suite.data("list"), QByteArray("null"));

    list.modify([](std::optional<QList<QString>> &value) { value = QList<QString>{"x"}; });
    list.modify([](std::optional<QList<QString>> &value) { value->append("y"); });
    EXPECT_EQ(list.value(), (QList<QString>{"x", "y"}));
}

static_assert(Storage<UserDefaultStorage<bool>>);
static_assert(Storage<UserDefaultStorage<QString>>);

TEST(UserDefaultStorageWithoutSuite, KeepsValuesInMemoryUntilASuiteIsSet) {
    setSharedDefaults(nullptr);
    UserDefaultStorage<QString> text("memory-only");
    text.setValue(QString("kept"));
    EXPECT_EQ(text.value(), "kept");

    platform::MemoryDefaultsSuite suite;
    setSharedDefaults(&suite);
    EXPECT_FALSE(text.hasValue());
    setSharedDefaults(nullptr);
    EXPECT_EQ(text.value(), "kept");
}
