#include "TessalineKit/json/json.h"
#include "TessalineKit/model/shared_utilities.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace tessa;

namespace {

// Restores the default locale after a test changes it.
class DefaultLocale {
public:
    explicit DefaultLocale(const QLocale &locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(previous_); }

private:
    QLocale previous_;
};

}  // namespace

TEST(SharedDateFormatter, ReadsAndWritesLocalTime) {
    const auto date = parseSharedDate("2024-03-07 14:05:09");
    ASSERT_TRUE(date);
    EXPECT_EQ(date->timeSpec(), Qt::LocalTime);
    EXPECT_EQ(date->date(), QDate(2024, 3, 7));
    EXPECT_EQ(date->time(), QTime(14, 5, 9));
    EXPECT_EQ(formatSharedDate(*date), "2024-03-07 14:05:09");

    const QDateTime local(QDate(1999, 12, 31), QTime(23, 59, 58), Qt::LocalTime);
    EXPECT_EQ(formatSharedDate(local.toUTC()), "1999-12-31 23:59:58");
}

TEST(SharedDateFormatter, RefusesOtherLayouts) {
    for (const char *text : {"", "2024-03-07T14:05:09", "2024-03-07 14:05", "2024-13-07 14:05:09",
                             "07.03.2024 14:05:09", "2024-03-07 14:05:09Z"})
        EXPECT_FALSE(parseSharedDate(text)) << text;
}

TEST(SharedDateFormatter, IgnoresTheUserLocale) {
    // Persian and Arabic locales use their own digits; Thai users often
    // have a Buddhist calendar. None may change the machine format.
    for (const char *name : {"fa_IR", "ar_EG", "th_TH", "de_DE"}) {
        DefaultLocale locale{QLocale(QString::fromLatin1(name))};
        const auto date = parseSharedDate("2024-03-07 14:05:09");
        ASSERT_TRUE(date) << name;
        EXPECT_EQ(date->date(), QDate(2024, 3, 7)) << name;
        EXPECT_EQ(formatSharedDate(*date), "2024-03-07 14:05:09") << name;
    }
}

TEST(SharedDateFormatter, DecodesJsonFields) {
    const json::Reader reader(json::parse(R"({"created_at":"2024-03-07 14:05:09","bad":"yesterday","num":5})"));
    EXPECT_EQ(reader.required("created_at", decodeSharedDate), QDateTime(QDate(2024, 3, 7), QTime(14, 5, 9)));
    EXPECT_THROW(reader.required("bad", decodeSharedDate), json::JsonError);
    EXPECT_THROW(reader.required("num", decodeSharedDate), json::JsonError);
    try {
        reader.required("bad", decodeSharedDate);
    } catch (const json::JsonError &e) {
        EXPECT_EQ(e.path(), "bad");
    }
}

TEST(HostAndSlug, SplitsShortAddresses) {
    const struct {
        const char *address;
        std::optional<HostAndSlug> expected;
    } cases[] = {
        {"https://h.io/abc", HostAndSlug{"h.io", "abc"}},
        {"https://h.io//x/y", HostAndSlug{"h.io", "x/y"}},
        {"https://h.io", HostAndSlug{"h.io", ""}},
        {"https://h.io/", HostAndSlug{"h.io", ""}},
        {"https://h.io/a%20b?q=1#f", HostAndSlug{"h.io", "a b"}},
        {"abc/def", std::nullopt},
        {"/abc", std::nullopt},
        {"mailto:someone@h.io", std::nullopt},
    };
    for (const auto &c : cases) {
        const auto result = hostAndSlug(QUrl(QString::fromLatin1(c.address)));
        EXPECT_EQ(result.has_value(), c.expected.has_value()) << c.address;
        if (result && c.expected) {
            EXPECT_EQ(result->host, c.expected->host) << c.address;
            EXPECT_EQ(result->slug, c.expected->slug) << c.address;
        }
    }
}
