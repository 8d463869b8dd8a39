#include "support/sync_wait.h"

#include "TessalineKit/services/readonly_shortener_service.h"
#include "platform/cloud/memory_cloud_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTimeZone>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

using namespace tessa;
using tessa::platform::LegacyHistoryItem;
using tessa::platform::MemoryCloudStore;
using tessa::test::syncWait;

namespace {

const QString storageID = QStringLiteral("legacy-migration-unknown");
const QString historyKey = storageID + QStringLiteral("-history");

QDateTime legacyDay(int n) { return QDateTime(QDate(2020, 6, n), QTime(12, 0), QTimeZone::utc()); }

LegacyHistoryItem legacyItem(const QString &shortURL, const QString &longURL, std::optional<QDateTime> date = {}) {
    return {shortURL, longURL, std::move(date), std::nullopt};
}

QByteArray legacyRepresentation(const QList<ShortLink> &history, const QList<Tag> &tags) {
    return QJsonDocument(json::Writer().set("history", history).set("tags", tags).object())
        .toJson(QJsonDocument::Compact);
}

// The cloud value, decoded.
QList<ShortLink> storedHistory(const MemoryCloudStore &store) {
    const QJsonObject object = QJsonDocument::fromJson(store.data(historyKey).value_or(QByteArray())).object();
    QList<ShortLink> links;
    for (const QJsonValue &value : object.value("history").toArray()) links << ShortLink::fromJson(value);
    return links;
}

QStringList legacyShortURLs(const QList<ShortLink> &links) {
    QStringList out;
    for (const ShortLink &l : links) out << l.shortURLText();
    return out;
}

// A link as another machine would have stored it.
ShortLink storedLink(const QString &id, const QString &shortURL, const QString &destination, const QDateTime &date,
                     QList<Tag> tags = {}) {
    const Domain domain(storageID, "Legacy Service", DomainFeatures(0), storageID, std::nullopt, std::nullopt);
    return ShortLink(id, QUrl(shortURL), QUrl(destination), domain, "", date, std::move(tags), std::nullopt,
                     std::nullopt);
}

QStringList historyIds(const QList<ShortLink> &links) {
    QStringList out;
    for (const ShortLink &l : links) out << l.id();
    return out;
}

TEST(LegacyHistoryConversion, ConvertsParsableItemsInOrderWithTheGivenDomain) {
    const Domain domain(storageID, "Legacy Service", DomainFeatures(0), storageID, std::nullopt, std::nullopt);
    const QDateTime fallback = legacyDay(1);
    struct Case {
        LegacyHistoryItem item;
        bool kept;
    };
    const QList<Case> cases = {
        {legacyItem("https://is.gd/a", "https://example.com/a", legacyDay(9)), true},
        {legacyItem("http://[::1", "https://example.com/bad-short"), false},
        {legacyItem("https://is.gd/b", "https://exa mple.com/bad-long"), false},
        {legacyItem("", "https://example.com/empty-short"), false},
        {legacyItem("https://is.gd/c", ""), false},
        // No host, but an address all the same.
        {legacyItem("abc/def", "https://example.com/hostless"), true},
        {legacyItem("https://is.gd/d", "https://example.com/undated"), true},
    };
    QList<LegacyHistoryItem> items;
    QStringList expectedDestinations;
    for (const Case &c : cases) {
        items << c.item;
        if (c.kept) expectedDestinations << c.item.longURL;
    }

    const QList<ShortLink> links = convertLegacyHistoryItems(items, domain, fallback);

    QStringList destinations;
    for (const ShortLink &l : links) destinations << l.destinationURLText();
    EXPECT_EQ(destinations, expectedDestinations);
    QSet<QString> seenIDs;
    for (const ShortLink &l : links) {
        EXPECT_FALSE(QUuid::fromString(l.id()).isNull()) << l.id().toStdString();
        seenIDs.insert(l.id());
        EXPECT_EQ(l.domain(), domain);
        EXPECT_EQ(l.slug(), QString());
        EXPECT_TRUE(l.tags().isEmpty());
        EXPECT_FALSE(l.clickCount());
        EXPECT_FALSE(l.title());
    }
    EXPECT_EQ(seenIDs.size(), links.size());
    ASSERT_EQ(links.size(), 3);
    EXPECT_EQ(links.at(0).shortURLText(), QStringLiteral("https://is.gd/a"));
    EXPECT_EQ(links.at(0).date(), legacyDay(9));
    EXPECT_EQ(links.at(2).date(), fallback);
}

TEST(ReadonlyShortenerService, OverAnEmptyKeyListsNothingAndWritesNothing) {
    MemoryCloudStore store;
    LegacyUnknownStorage storage(LegacyUnknownStorage::storageID(), LegacyUnknownStorage::storageName(), store);
    EXPECT_EQ(storage.id(), storageID);
    EXPECT_EQ(storage.name(), QStringLiteral("Legacy Service"));
    EXPECT_TRUE(storage.history().isEmpty());
    EXPECT_TRUE(storage.domains().isEmpty());
    EXPECT_TRUE(storage.tags().isEmpty());
    EXPECT_TRUE(store.keys().isEmpty());
}

TEST(ReadonlyShortenerService, ImportStoresTheConvertedItemsAndPublishesThem) {
    MemoryCloudStore store;
    const QList<LegacyHistoryItem> items = {legacyItem("https://is.gd/a", "https://example.com/a", legacyDay(9)),
                                            legacyItem("not an address", "https://example.com/b"),
                                            legacyItem("https://is.gd/c", "https://example.com/c")};
    LegacyUnknownStorage storage(storageID, "Legacy Service", items, legacyDay(2), store);

    EXPECT_EQ(legacyShortURLs(storage.history()), QStringList({"https://is.gd/a", "https://is.gd/c"}));
    EXPECT_TRUE(storage.domains().isEmpty());
    EXPECT_TRUE(storage.tags().isEmpty());
    for (const ShortLink &l : storage.history()) EXPECT_EQ(l.domain(), storage.storageDomain());
    EXPECT_EQ(storage.storageDomain(),
              Domain(storageID, "Legacy Service", DomainFeatures(0), storageID, std::nullopt, std::nullopt));
    EXPECT_EQ(storedHistory(store), storage.history());

    // The next start reads the same links back.
    const LegacyUnknownStorage reopened(storageID, "Legacy Service", store);
    EXPECT_EQ(reopened.history(), storage.history());
}

TEST(ReadonlyShortenerService, ImportKeepsWhatTheCloudHoldsAndAddsNoShortLinkTwice) {
    MemoryCloudStore store;
    // Imported earlier on another machine, with a tag set there.
    const ShortLink fromElsewhere = storedLink("ELSEWHERE", "https://short.test/", "https://example.com/x",
                                               legacyDay(5), {Tag(std::nullopt, "kept")});
    store.setData(historyKey, legacyRepresentation({fromElsewhere}, {Tag(std::nullopt, "kept")}));

    const QList<LegacyHistoryItem> items = {legacyItem("https://short.test/", "https://example.com/x", legacyDay(5)),
                                            legacyItem("https://is.gd/new", "https://example.com/new", legacyDay(7))};
    LegacyUnknownStorage storage(storageID, "Legacy Service", items, legacyDay(1), store);

    EXPECT_EQ(legacyShortURLs(storage.history()), QStringList({"https://is.gd/new", "https://short.test/"}));
    EXPECT_EQ(storage.history().at(1), fromElsewhere);
    EXPECT_EQ(historyIds(storedHistory(store)), historyIds(storage.history()));
    const QJsonObject stored = QJsonDocument::fromJson(*store.data(historyKey)).object();
    EXPECT_EQ(stored.value("tags").toArray().size(), 1);

    // The same import once more changes nothing.
    LegacyUnknownStorage again(storageID, "Legacy Service", items, legacyDay(1), store);
    EXPECT_EQ(historyIds(again.history()), historyIds(storage.history()));
    EXPECT_EQ(historyIds(storedHistory(store)), historyIds(storage.history()));
}

TEST(ReadonlyShortenerService, ImportOverAnUnreadableCloudValueFailsAndKeepsIt) {
    MemoryCloudStore store;
    const QByteArray unreadable = R"(["not an object"])";
    store.setData(historyKey, unreadable);
    EXPECT_THROW(LegacyUnknownStorage(storageID, "Legacy Service",
                                      {legacyItem("https://is.gd/a", "https://example.com/a")}, legacyDay(1), store),
                 UnreadableCloudHistoryError);
    EXPECT_EQ(store.data(historyKey), unreadable);
}

TEST(ReadonlyShortenerService, ChangesNothingAndOffersNoAnalytics) {
    MemoryCloudStore tsslneStore;
    MemoryCloudStore unknownStore;
    MemoryCloudStore plainStore;
    struct Case {
        std::unique_ptr<ReadonlyShortenerService> service;
        AnalyticsRecoverySuggestion reason;
    };
    const QList<LegacyHistoryItem> items = {legacyItem("https://is.gd/a", "https://example.com/a", legacyDay(3))};
    Case cases[] = {
        {std::make_unique<ReadonlyShortenerService>("plain", "Plain", items, legacyDay(1), plainStore),
         AnalyticsRecoverySuggestion::unavailable},
        {std::make_unique<LegacyTsslneStorage>(LegacyTsslneStorage::storageID(), LegacyTsslneStorage::storageName(),
                                               items, legacyDay(1), tsslneStore),
         AnalyticsRecoverySuggestion::legacySignUpRequired},
        {std::make_unique<LegacyUnknownStorage>(LegacyUnknownStorage::storageID(), LegacyUnknownStorage::storageName(),
                                                items, legacyDay(1), unknownStore),
         AnalyticsRecoverySuggestion::legacyUnsupported},
    };
    EXPECT_EQ(LegacyTsslneStorage::storageID(), QStringLiteral("legacy-migration-tsslne"));
    EXPECT_EQ(LegacyTsslneStorage::storageName(),
              QString::fromLatin1(legacyLinkServiceShortHost) + QStringLiteral(" (Legacy)"));

    for (Case &c : cases) {
        ReadonlyShortenerService &service = *c.service;
        SCOPED_TRACE(service.id().toStdString());
        const QList<ShortLink> before = service.history();
        ASSERT_EQ(before.size(), 1);
        const ShortLink link = before.first();

        const AnalyticsSupport support = service.analyticsSupport();
        EXPECT_TRUE(support.isUnsupported());
        EXPECT_EQ(support.recoverySuggestion(), c.reason);
        try {
            syncWait(service.loadAnalytics(link, DateInterval(legacyDay(1), legacyDay(2)), TimeUnit::day, {}));
            ADD_FAILURE() << "analytics loaded";
        } catch (const AnalyticsUnsupportedError &error) {
            EXPECT_EQ(error.service(), service.name());
        }
        EXPECT_THROW(syncWait(service.createLink(CreateLinkRequest("https://example.com/n", "", link.domain(), {}))),
                     GenericError);
        EXPECT_THROW(syncWait(service.updateLink(link.id(), "https://example.com/n", {"t"})), GenericError);
        syncWait(service.deleteLink(link.id()));
        syncWait(service.refreshDomains());
        syncWait(service.reloadHistory());
        syncWait(service.reloadTags());
        EXPECT_EQ(service.history(), before);
        EXPECT_TRUE(service.domains().isEmpty());
        EXPECT_TRUE(service.tags().isEmpty());
    }
    EXPECT_EQ(storedHistory(unknownStore).size(), 1);
}

TEST(ReadonlyShortenerService, SearchMatchesTextLiterallyAndTagsByIdentityAndName) {
    MemoryCloudStore store;
    const QList<ShortLink> links = {
        storedLink("L1", "https://is.gd/one", "https://example.com/abc", legacyDay(9), {Tag(std::nullopt, "a")}),
        storedLink("L2", "https://is.gd/two", "https://example.com/ABC", legacyDay(8), {Tag("T1", "b")}),
        storedLink("L3", "https://is.gd/abc3", "https://example.com/other", legacyDay(7)),
    };
    store.setData(historyKey, legacyRepresentation(links, {}));
    LegacyUnknownStorage storage(storageID, "Legacy Service", store);
    ASSERT_EQ(historyIds(storage.history()), QStringList({"L1", "L2", "L3"}));

    struct Case {
        QString query;
        QList<Tag> tags;
        QStringList expected;
    };
    const QList<Case> cases = {
        {"", {}, {"L1", "L2", "L3"}},
        // Destination first, else the short address; case-sensitive.
        {"abc", {}, {"L1", "L3"}},
        {"ABC", {}, {"L2"}},
        {"nothing", {}, {}},
        {"", {Tag(std::nullopt, "a")}, {"L1"}},
        {"", {Tag("X", "a")}, {}},
        {"", {Tag("T1", "b"), Tag(std::nullopt, "zzz")}, {"L2"}},
        {"abc", {Tag("T1", "b")}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        EXPECT_EQ(historyIds(syncWait(storage.searchLink(c.query, c.tags))), c.expected);
    }
    EXPECT_EQ(historyIds(storage.history()), QStringList({"L1", "L2", "L3"}));
}

}  // namespace
