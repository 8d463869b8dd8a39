/*
 * Checks how a ShortenerServiceCache lays out one service's lists and refresh times in the shared
 * defaults. The fixture installs a memory suite for the test body, so what a cache sets can be
 * compared as raw bytes, and raw bytes put into the suite can be read through a cache. Key names
 * come first, then the stored JSON, round trips between two caches of one id, and entries that do
 * not decode.
 */
#include "kit/services/fake_shortener_service.h"

#include "TessalineKit/services/shortener_service_cache.h"
#include "platform/defaults/memory_defaults_suite.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace tessa;
using tessa::test::FakeShortenerService;

namespace {

class ShortenerServiceCacheTest : public testing::Test {
protected:
    // The suite is a member and dies with the fixture after TearDown, so it has to be uninstalled
    // there, or the shared defaults would point at a dead object.
    void SetUp() override { setSharedDefaults(&suite); }
    void TearDown() override { setSharedDefaults(nullptr); }

    QByteArray stored(const QString &key) const { return suite.data(key).value_or(QByteArray("<absent>")); }

    platform::MemoryDefaultsSuite suite;
};

const Domain shortenerDomain("d1", "short.test", DomainFeatures(3), "abc", std::nullopt, std::nullopt);
// 2024-01-01 00:00:00.250 UTC: 8400 days after 2001-01-01.
const QDateTime refreshTime(QDate(2024, 1, 1), QTime(0, 0, 0, 250), QTimeZone::utc());

}  // namespace

TEST_F(ShortenerServiceCacheTest, KeysUseTheIdVerbatimAndNothingIsTouchedOnConstruction) {
    // The ids include a space, a dot and upper case, and abc and ABC differ by case alone, so
    // trimming, escaping or case folding an id would give other keys.
    for (const QString &id : {QStringLiteral("abc"), QStringLiteral("My Service.v2"), QStringLiteral("ABC")}) {
        SCOPED_TRACE(id.toStdString());
        ShortenerServiceCache cache(id);
        // The rounds share one suite, so from the second round on this also shows that the reads
        // ending the previous round wrote nothing.
        EXPECT_TRUE(suite.keys().isEmpty());
        EXPECT_EQ(cache.id(), id);
        EXPECT_EQ(cache.historyCache().key(), "service." + id + ".history");
        EXPECT_EQ(cache.domainsCache().key(), "service." + id + ".domains");
        EXPECT_EQ(cache.tagsCache().key(), "service." + id + ".tags");
        EXPECT_EQ(cache.domainRefreshCache().key(), "service." + id + ".domainRefresh.date");
        EXPECT_EQ(cache.historyRefreshCache().key(), "service." + id + ".historyRefresh.date");
        EXPECT_EQ(cache.historyCache().value(), std::nullopt);
        EXPECT_EQ(cache.domainRefreshCache().value(), std::nullopt);
    }
}

TEST_F(ShortenerServiceCacheTest, StoredJsonForms) {
    ShortenerServiceCache cache("abc");
    cache.tagsCache().setValue(QList<Tag>{Tag(QStringLiteral("T1"), "work"), Tag(std::nullopt, "home")});
    EXPECT_EQ(stored("service.abc.tags"), QByteArray(R"([{"id":"T1","name":"work"},{"name":"home"}])"));

    cache.historyRefreshCache().setValue(refreshTime);
    EXPECT_EQ(stored("service.abc.historyRefresh.date"), QByteArray("725760000.25")) << "a bare number";

    const ShortLink link =
        FakeShortenerService::makeLink("L1", shortenerDomain, "a", "https://example.com/", refreshTime);
    cache.historyCache().setValue(QList<ShortLink>{link});
    const QJsonArray history = json::parse(stored("service.abc.history")).toArray();
    ASSERT_EQ(history.size(), 1);
    // A date inside a link has the same form as the bare refresh date: 8400 days of 86400 s make
    // 725760000, and 250 ms add 0.25.
    EXPECT_EQ(history[0].toObject().value("date"), QJsonValue(725760000.25));
    EXPECT_EQ(history[0].toObject().value("shortURL"), QJsonValue("https://short.test/a"));
    EXPECT_EQ(history[0].toObject().value("domain").toObject().value("serviceID"), QJsonValue("abc"));

    cache.domainsCache().setValue(QList<Domain>{shortenerDomain});
    EXPECT_TRUE(json::parse(stored("service.abc.domains")).isArray());
    EXPECT_EQ(suite.keys().size(), 4);
}

TEST_F(ShortenerServiceCacheTest, ValuesRoundTripAndTwoCachesOfOneIdShareThem) {
    ShortenerServiceCache writer("abc");
    ShortenerServiceCache reader("abc");
    const ShortLink link =
        FakeShortenerService::makeLink("L1", shortenerDomain, "a", "https://example.com/", refreshTime);

    writer.historyCache().setValue(QList<ShortLink>{link});
    writer.domainsCache().setValue(QList<Domain>{shortenerDomain});
    writer.tagsCache().setValue(QList<Tag>{Tag(std::nullopt, "work")});
    writer.domainRefreshCache().setValue(refreshTime);
    // One millisecond away from the domain refresh date, so that mixing up the two date keys
    // shows, and so does losing precision in the stored seconds.
    writer.historyRefreshCache().setValue(refreshTime.addMSecs(1));

    EXPECT_EQ(reader.historyCache().value(), QList<ShortLink>({link}));
    EXPECT_EQ(reader.domainsCache().value(), QList<Domain>({shortenerDomain}));
    EXPECT_EQ(reader.tagsCache().value(), QList<Tag>({Tag(std::nullopt, "work")}));
    EXPECT_EQ(reader.domainRefreshCache().value(), refreshTime) << "the same instant";
    EXPECT_EQ(reader.historyRefreshCache().value(), refreshTime.addMSecs(1));

    ShortenerServiceCache other("abd");
    EXPECT_EQ(other.historyCache().value(), std::nullopt);
}

TEST_F(ShortenerServiceCacheTest, UndecodableEntryReadsAsNothingAndStays) {
    // Each entry fails in its own way: valid JSON whose link has only an id, text that is not
    // JSON, and a JSON string where a number belongs.
    const QList<QPair<QString, QByteArray>> cases = {
        {"service.abc.history", R"([{"id":"L1"}])"},
        {"service.abc.tags", "{not json"},
        {"service.abc.domainRefresh.date", R"("2024-01-01")"},
    };
    ShortenerServiceCache cache("abc");
    for (const auto &[key, bytes] : cases) suite.setData(key, bytes);
    EXPECT_EQ(cache.historyCache().value(), std::nullopt);
    EXPECT_EQ(cache.tagsCache().value(), std::nullopt);
    EXPECT_EQ(cache.domainRefreshCache().value(), std::nullopt);
    // A failed read must neither remove nor overwrite the bytes.
    for (const auto &[key, bytes] : cases) EXPECT_EQ(stored(key), bytes) << key.toStdString();
}
