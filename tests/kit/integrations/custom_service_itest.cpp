#include "TessalineKit/integrations/custom_service.h"
#include "TessalineKit/services/shortening_failure.h"
#include "fakes/fake_http_server.h"
#include "platform/cloud/file_cloud_store.h"
#include "platform/cloud/memory_cloud_store.h"
#include "platform/http/http_client.h"
#include "platform/keychain/memory_keychain.h"
#include "support/sync_wait.h"
#include "support/test_environment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace tessa;
using namespace tessa::test;
using tessa::platform::FileCloudStore;
using tessa::platform::MemoryCloudStore;
using tessa::platform::MemoryKeychain;
using tessa::platform::NetworkHttpClient;

namespace {

QStringList names(const QList<Tag> &tags) {
    QStringList out;
    for (const Tag &t : tags) out << t.name();
    return out;
}

QStringList shortURLs(const QList<ShortLink> &links) {
    QStringList out;
    for (const ShortLink &l : links) out << l.shortURLText();
    return out;
}

class CustomServices : public ::testing::Test {
protected:
    CustomServices() {
        // Every call gets the next numbered short link.
        server.on("GET", "/shorten", [this](const RecordedRequest &) {
            return ScriptedResponse{200, "{\"shorturl\":\"https://s.example/" + std::to_string(++made) + "\"}"};
        });
    }

    IntegrationHTTPRequest request(const QString &slugKey = "alias") const {
        IntegrationHTTPRequest r;
        r.endpointURL = server.url("/shorten?key=1");
        r.urlParameterKey = "url";
        r.slugParameterKey = slugKey;
        return r;
    }
    CustomServiceConfiguration configuration(const QString &slugKey = "alias") const {
        return CustomServiceConfiguration("custom-service-127.0.0.1", "custom-service", "127.0.0.1", request(slugKey));
    }
    ShortLink create(CustomService &service, const QString &destination, QStringList tags = {}) {
        return syncWait(service.createLink(CreateLinkRequest(destination, "", service.domains().first(), tags)));
    }
    // What the cloud store holds for the service.
    QJsonObject stored() const {
        return QJsonDocument::fromJson(store.data("custom-service-127.0.0.1-history").value_or("{}")).object();
    }

    FakeHttpServer server;
    NetworkHttpClient http;
    MemoryCloudStore store;
    MemoryKeychain keychain;
    int made = 0;
};

}  // namespace

TEST_F(CustomServices, OneDomainWithSlugsOnlyWhenTheRequestTakesOne) {
    CustomService withSlug(configuration("alias"), store, http);
    ASSERT_EQ(withSlug.domains().size(), 1);
    const Domain d = withSlug.domains().first();
    EXPECT_EQ(d.id(), "custom-service-127.0.0.1");
    EXPECT_EQ(d.serviceID(), "custom-service-127.0.0.1");
    EXPECT_EQ(d.name(), "127.0.0.1");
    EXPECT_EQ(d.displayName(), "127.0.0.1");
    EXPECT_EQ(d.features(), DomainFeatures::fromList({DomainFeatures::customSlug, DomainFeatures::tags}));
    EXPECT_EQ(withSlug.name(), "127.0.0.1");
    EXPECT_TRUE(withSlug.analyticsSupport().isUnsupported());

    CustomService withoutSlug(configuration(""), store, http);
    EXPECT_EQ(withoutSlug.domains().first().features(), DomainFeatures::tags);
    EXPECT_TRUE(withoutSlug.history().isEmpty());
    EXPECT_TRUE(withoutSlug.tags().isEmpty());
}

TEST_F(CustomServices, CreatedLinksAndTagsAreStoredInTheCloud) {
    CustomService service(configuration(), store, http);
    QList<QList<ShortLink>> published;
    service.historyPublisher().subscribe(&service, [&published](const QList<ShortLink> &h) { published << h; });

    const ShortLink first = create(service, "https://x.example/1", {"work"});
    const ShortLink second = create(service, "https://x.example/2", {"work", "Work", "new", "new"});
    EXPECT_EQ(names(second.tags()), QStringList({"work", "Work", "new", "new"}));
    EXPECT_EQ(second.tags()[0], first.tags()[0]);  // reused with its id
    EXPECT_EQ(second.tags()[2], second.tags()[3]);
    EXPECT_EQ(names(service.tags()), QStringList({"work", "Work", "new"}));
    EXPECT_EQ(shortURLs(service.history()), QStringList({"https://s.example/2", "https://s.example/1"}));
    EXPECT_EQ(published.size(), 3);  // initial list, then one per link

    // A new service over the same store finds both.
    CustomService again(configuration(), store, http);
    EXPECT_EQ(again.history(), service.history());
    EXPECT_EQ(again.tags(), service.tags());
    EXPECT_EQ(stored().value("history").toArray().size(), 2);
}

TEST_F(CustomServices, FailedShorteningStoresNothing) {
    CustomService service(configuration(), store, http);
    server.on("GET", "/shorten", ScriptedResponse{200, R"({"message":"quota"})"});
    EXPECT_THROW(create(service, "https://x.example/1", {"t"}), InvalidShortURLError);
    EXPECT_TRUE(service.history().isEmpty());
    EXPECT_TRUE(service.tags().isEmpty());
    EXPECT_FALSE(store.data("custom-service-127.0.0.1-history").has_value());
}

// The service shortened the address, but the stored history is in a form
// this edition cannot read: the caller gets the link with the storage
// problem, and the stored bytes stay.
TEST_F(CustomServices, ALinkMadeOverAnUnreadableHistoryComesBackWithTheStorageProblem) {
    const QByteArray unreadable = R"(["from a newer version"])";
    store.setData("custom-service-127.0.0.1-history", unreadable);
    CustomService service(configuration(), store, http);
    for (const QStringList &tags : {QStringList(), QStringList{"work"}}) {
        SCOPED_TRACE(tags.isEmpty() ? "without tags" : "with a new tag");
        try {
            create(service, "https://x.example/1", tags);
            ADD_FAILURE() << "the storage problem is not told";
        } catch (const LinkNotStoredError &notStored) {
            EXPECT_EQ(notStored.link().shortURLText(), "https://s.example/" + QString::number(made));
            EXPECT_EQ(notStored.link().destinationURLText(), "https://x.example/1");
            EXPECT_EQ(notStored.localizedDescription(),
                      UnreadableCloudHistoryError("custom-service-127.0.0.1-history").localizedDescription());
        }
    }
    EXPECT_EQ(store.data("custom-service-127.0.0.1-history"), unreadable);
}

TEST_F(CustomServices, UpdateChangesTagsOnly) {
    CustomService service(configuration(), store, http);
    const ShortLink link = create(service, "https://x.example/1", {"a"});
    const ShortLink changed = syncWait(service.updateLink(link.id(), "https://elsewhere.example/", {"b"}));
    EXPECT_EQ(names(changed.tags()), QStringList({"b"}));
    EXPECT_EQ(changed.destinationURLText(), "https://x.example/1");
    EXPECT_EQ(service.history(), QList<ShortLink>({changed}));
    const ShortLink cleared = syncWait(service.updateLink(link.id(), "", {}));
    EXPECT_TRUE(cleared.tags().isEmpty());
    EXPECT_THROW(syncWait(service.updateLink("missing", "", {"c"})), GenericError);
    EXPECT_EQ(names(service.tags()), QStringList({"a", "b"}));
}

// A large history taken in from another machine is read aside; the edit
// opened on the list shown before it came. Saving it with a tag new to the
// service keeps the tag the other machine added meanwhile.
TEST_F(CustomServices, AnEditOpenedBeforeALargeOutsideChangeCameKeepsTheTagItAdded) {
    CustomService service(configuration(), store, http);
    const ShortLink link = create(service, "https://x.example/edited", {"old"});
    // Enough links that the service reads the value off its thread.
    QJsonObject value = stored();
    QJsonArray history = value.value("history").toArray();
    for (int i = 0; i < 800; ++i)
        history.append(ShortLink(QStringLiteral("filler-%1").arg(i),
                                 QUrl(QStringLiteral("https://s.example/f%1").arg(i)),
                                 QUrl(QStringLiteral("https://x.example/a-long-enough-destination/%1").arg(i)),
                                 service.domains().first(), QString(), QDateTime::currentDateTimeUtc().addDays(-1), {},
                                 std::nullopt, std::nullopt)
                           .toJson());
    value.insert("history", history);
    store.simulateExternalChange(
        {{"custom-service-127.0.0.1-history", QJsonDocument(value).toJson(QJsonDocument::Compact)}});
    ASSERT_TRUE(waitUntil([&] { return service.history().size() == 801; }));
    const ShortLink opened = service.history().first();
    ASSERT_EQ(opened.id(), link.id());

    // The other machine tags it; the edit saves before that is published.
    QJsonObject theirs = stored();
    QJsonArray links = theirs.value("history").toArray();
    QJsonObject tagged = links.at(0).toObject();
    QJsonArray tags = tagged.value("tags").toArray();
    tags.append(Tag(QString("T9"), "theirs").toJson());
    tagged.insert("tags", tags);
    links.replace(0, tagged);
    theirs.insert("history", links);
    store.simulateExternalChange(
        {{"custom-service-127.0.0.1-history", QJsonDocument(theirs).toJson(QJsonDocument::Compact)}});
    ASSERT_EQ(names(service.history().first().tags()), QStringList({"old"})) << "published before the edit";
    const ShortLink saved = syncWait(service.updateLink(opened.id(), "", names(opened.tags()) << "mine"));
    EXPECT_EQ(names(saved.tags()), QStringList({"old", "theirs", "mine"}));
    QCoreApplication::processEvents();
    EXPECT_EQ(names(service.history().first().tags()), QStringList({"old", "theirs", "mine"}));
}

TEST_F(CustomServices, SearchIsLocalAndCaseSensitive) {
    CustomService service(configuration(), store, http);
    create(service, "https://x.example/Alpha", {"one"});
    create(service, "https://x.example/beta", {"two"});
    create(service, "https://x.example/gamma", {});
    const Tag one = service.tags()[0], two = service.tags()[1];
    const auto search = [&service](const QString &q, QList<Tag> tags) {
        return shortURLs(syncWait(service.searchLink(q, tags)));
    };
    EXPECT_EQ(search("", {}).size(), 3);
    EXPECT_EQ(search("Alpha", {}), QStringList({"https://s.example/1"}));
    EXPECT_TRUE(search("alpha", {}).isEmpty());
    EXPECT_EQ(search("s.example/2", {}), QStringList({"https://s.example/2"}));
    EXPECT_EQ(search("", {one, two}), QStringList({"https://s.example/2", "https://s.example/1"}));
    EXPECT_TRUE(search("gamma", {one}).isEmpty());
    EXPECT_EQ(server.requestCount(), 3u);
}

TEST_F(CustomServices, UnsupportedOperations) {
    CustomService service(configuration(), store, http);
    const ShortLink link = create(service, "https://x.example/1");
    syncWait(service.deleteLink(link.id()));
    syncWait(service.refreshDomains());
    syncWait(service.reloadHistory());
    syncWait(service.reloadTags());
    EXPECT_EQ(service.history().size(), 1);
    try {
        syncWait(service.loadAnalytics(link, DateInterval(link.date(), link.date()), TimeUnit::day, {}));
        ADD_FAILURE();
    } catch (const AnalyticsUnsupportedError &e) {
        EXPECT_EQ(e.service(), "127.0.0.1");
    }
}

// With the app's store, which writes in the background, the longer list is
// made after the link is handed back: a read right after has the link all
// the same, and subscribers get each new list once.
TEST_F(CustomServices, ALinkMadeIsInTheHistoryAtOnceAndPublishedOnce) {
    QTemporaryDir dir(testHome() + "/custom-XXXXXX");
    for (const bool readAtOnce : {true, false}) {
        SCOPED_TRACE(readAtOnce ? "read right after" : "not read");
        const QString path = dir.filePath(QStringLiteral("store-%1.json").arg(readAtOnce));
        FileCloudStore background(path);
        CustomService service(configuration(), background, http);
        QList<QStringList> published;
        service.historyPublisher().subscribe(&service,
                                             [&published](const QList<ShortLink> &h) { published << shortURLs(h); });
        QStringList expected;
        for (int i = 0; i < 2; ++i) {
            const ShortLink made = create(service, QStringLiteral("https://x.example/%1").arg(i));
            expected.prepend(made.shortURLText());
            if (readAtOnce) EXPECT_EQ(shortURLs(service.history()), expected);
            QCoreApplication::processEvents();
            EXPECT_EQ(published.last(), expected);
        }
        EXPECT_EQ(published.size(), 3);  // the first list, then one per link
        ASSERT_TRUE(background.synchronize());
        FileCloudStore reread(path);
        EXPECT_EQ(shortURLs(CustomService(configuration(), reread, http).history()), expected);
    }
}

TEST_F(CustomServices, OutsideChangesArePublishedAndSurviveTheNextWrite) {
    CustomService service(configuration(), store, http);
    create(service, "https://x.example/mine", {"mine"});

    // Another machine adds a link and a tag to the shared value.
    QJsonObject value = stored();
    const ShortLink theirs(QStringLiteral("THEIRS"), QUrl("https://s.example/theirs"), QUrl("https://x.example/theirs"),
                           service.domains().first(), "theirs", QDateTime::currentDateTimeUtc().addSecs(-3600),
                           {Tag(QString("T1"), "theirs")}, std::nullopt, std::nullopt);
    QJsonArray history = value.value("history").toArray();
    history.append(theirs.toJson());
    value.insert("history", history);
    QJsonArray tags = value.value("tags").toArray();
    tags.append(Tag(QString("T1"), "theirs").toJson());
    value.insert("tags", tags);
    int deliveries = 0;
    service.historyPublisher().subscribe(&service, [&deliveries](const QList<ShortLink> &) { ++deliveries; });
    store.simulateExternalChange(
        {{"custom-service-127.0.0.1-history", QJsonDocument(value).toJson(QJsonDocument::Compact)}});

    EXPECT_EQ(deliveries, 2);  // on subscribing, then the outside change
    EXPECT_EQ(shortURLs(service.history()), QStringList({"https://s.example/1", "https://s.example/theirs"}));
    EXPECT_EQ(names(service.tags()), QStringList({"mine", "theirs"}));

    // Their tag is reused by name; their link stays on our next write.
    const ShortLink next = create(service, "https://x.example/next", {"theirs"});
    EXPECT_EQ(next.tags()[0].id(), "T1");
    CustomService reread(configuration(), store, http);
    EXPECT_EQ(shortURLs(reread.history()),
              QStringList({"https://s.example/2", "https://s.example/1", "https://s.example/theirs"}));
}

TEST_F(CustomServices, IntegrationProvesTheRequestBeforeMakingAConfiguration) {
    CustomServiceIntegration integration(store, http, keychain);
    EXPECT_EQ(integration.id(), "custom-service");
    EXPECT_EQ(integration.logo(), IntegrationLogoResource::bundle("icon.custom"));
    EXPECT_EQ(integration.configurationType().kind(), IntegrationConfigurationType::Kind::httpRequest);

    const IntegrationConfigurationPtr created = syncWait(integration.createConfiguration(request()));
    EXPECT_EQ(created->id(), "custom-service-127.0.0.1");
    EXPECT_EQ(created->displayName(), "127.0.0.1");
    EXPECT_EQ(created->integrationID(), "custom-service");
    EXPECT_EQ(created->metatype(), IntegrationConfigurationMetatype::customService);
    EXPECT_EQ(dynamic_cast<const CustomServiceConfiguration &>(*created).httpRequest(), request());
    EXPECT_EQ(
        server.lastRequest().target,
        "/shorten?key=1&url=" +
            IntegrationHTTPRequest::queryComponentEncoded(CustomServiceIntegration::testDestination()).toStdString());

    // Editing to another host keeps the id and renames.
    IntegrationHTTPRequest moved = request();
    moved.endpointURL = QUrl(server.url("/shorten").toString().replace("127.0.0.1", "localhost"));
    const IntegrationConfigurationPtr edited = syncWait(integration.updateConfiguration(created->id(), moved));
    EXPECT_EQ(edited->id(), "custom-service-127.0.0.1");
    EXPECT_EQ(edited->displayName(), "localhost");

    // The test link enters no history.
    const auto service = integration.makeService(*created, true);
    EXPECT_EQ(service->id(), "custom-service-127.0.0.1");
    EXPECT_TRUE(service->history().isEmpty());

    server.on("GET", "/shorten", ScriptedResponse{200, R"({"shorturl":"not an address"})"});
    try {
        syncWait(integration.createConfiguration(request()));
        ADD_FAILURE();
    } catch (const InvalidShortURLError &e) {
        EXPECT_EQ(e.errorDescription(), "integrations.error.invalid-short-url");
    }
}
