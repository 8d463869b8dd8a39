/*
 * Runs the link service against a fake backend over HTTP and checks its requests, its published
 * lists, the copies it keeps in the defaults and what it logs. The fixture joins the pieces: a
 * settable sign-in repository feeds AuthState, the service reacts to that state, and the client
 * fetches its bearer token from the same repository. Time comes from a fake clock, so pauses,
 * retries and polls can be read back as durations or held open. Tests prepare the cache, scripted
 * answers and HTTP client first, then call start(), which returns when the first sign-in handling
 * is over. The service has to go before the AuthState and the HTTP client it was built on.
 */
#include "TessalineKit/model/link_service_hosts.h"
#include "TessalineKit/model/o11y.h"
#include "TessalineKit/services/backend_errors.h"
#include "TessalineKit/services/bearer_token_middleware.h"
#include "TessalineKit/services/service_errors.h"
#include "TessalineKit/services/tessaline_service.h"
#include "TessalineKit/services/tessaline_service_mapping.h"
#include "api/client/client.h"
#include "fakes/fake_link_service.h"
#include "kit/support/auth_repository_double.h"
#include "platform/defaults/memory_defaults_suite.h"
#include "platform/http/http_client.h"
#include "platform/openapi/http_client_transport.h"
#include "support/exceptions.h"
#include "support/sync_wait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>

using namespace tessa;
using namespace tessa::test;
using namespace std::chrono_literals;

namespace {

// The repository hands out this value and the backend is told in SetUp to require it, so both
// sides have to use the same constant.
const QString signInToken = QStringLiteral("session-jwt");

// Sign-in state the test sets; values reach AuthState as the real
// repository's do (signals, applied on the next loop turn).
class SignInRepository : public test::AuthRepositoryDouble {
public:
    std::optional<Account> account() const override { return account_; }
    bool hasCredentials() const override { return hasCredentials_; }
    // As this is a coroutine, the throw is kept in the task and reaches the caller when the task
    // is awaited, not at the call itself.
    QCoro::Task<QString> getToken() override {
        if (!account_) throw AuthError(AuthError::noSession);
        co_return QString(signInToken);
    }

    // Changes the state without a signal. That suits the time before AuthState exists; afterwards
    // assign() is the one that makes a change known.
    void set(bool signedIn, bool credentials) {
        if (signedIn)
            account_ = Account(QStringLiteral("user-1"), QStringLiteral("ada@example.com"),
                               QDateTime::currentDateTimeUtc(), std::nullopt, std::nullopt);
        else
            account_.reset();
        hasCredentials_ = credentials;
    }
    // Both fields are set before the first signal goes out, so a slot that reads the repository
    // finds the new account and the new credentials flag together, not a half-changed pair.
    void assign(bool signedIn, bool credentials) {
        set(signedIn, credentials);
        Q_EMIT accountChanged(account_);
        Q_EMIT hasCredentialsChanged(hasCredentials_);
    }

private:
    std::optional<Account> account_;
    bool hasCredentials_ = false;
};

struct TessalineEvent {
    QString category;
    QString message;
    QVariantMap data;
};

// Keeps what the service logs in two lists, so a test can tell an error that was reported from one
// that was merely noted as an event.
class Recorder : public o11y::Adapter {
public:
    void setUserID(const QString &) override {}
    void logEvent(const QString &category, const QString &message, const std::optional<QVariantMap> &data) override {
        // Missing data is stored as an empty map, which lets tests ask for a value without first
        // checking that there is a map.
        events.push_back({category, message, data.value_or(QVariantMap())});
    }
    void logError(const std::exception_ptr &error) override { errors.push_back(error); }

    // Matches the whole message and returns copies in the order logged, so clearing `events` later
    // leaves an earlier result intact.
    std::vector<TessalineEvent> withMessage(const QString &message) const {
        std::vector<TessalineEvent> out;
        for (const auto &event : events)
            if (event.message == message) out.push_back(event);
        return out;
    }
    std::vector<TessalineEvent> events;
    std::vector<std::exception_ptr> errors;
};


// A body that is not a JSON object comes out as an empty object, so the comparisons that follow
// fail on their values instead of crashing.
QJsonObject requestBody(const RecordedRequest &request) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
}

// Keeps the order of the list, so comparing the result checks the order as well as the members.
QStringList idsOf(const QList<Domain> &domains) {
    QStringList out;
    for (const auto &domain : domains) out.append(domain.id());
    return out;
}

QStringList idsOf(const QList<ShortLink> &links) {
    QStringList out;
    for (const auto &link : links) out.append(link.id());
    return out;
}

// The service's answer to a history request, of `count` copies of `model`
// (a LinkDTO) under ids "link-<n>": a heavy user's history without building
// one link at a time.
std::string historyAnswer(const QJsonObject &model, int count) {
    QJsonObject entry = model;
    // The entry is serialised once with a placeholder id and then cut in two around it; the copies
    // are joined as text, which avoids building a JSON object for each link.
    entry.insert(QStringLiteral("id"), QStringLiteral("@id@"));
    const QByteArray json = QJsonDocument(entry).toJson(QJsonDocument::Compact);
    // Takes the first occurrence, so no text that comes earlier in the serialised model may
    // contain the placeholder.
    const qsizetype at = json.indexOf("@id@");
    const std::string before = json.left(at).toStdString();
    // Skips the placeholder's four characters. The quotes around it stay behind in `before` and
    // `after`, so the new id lands inside them.
    const std::string after = json.mid(at + 4).toStdString();
    std::string answer = R"({"tags":[],"links":[)";
    // An entry grows by its longer id and a comma: "link-99999" has 10 characters in place of 4,
    // plus 1, which makes 7. The 8 allowed here is enough for ids of up to six digits, and the
    // final 2 is for the closing brackets.
    answer.reserve(answer.size() + size_t(count) * (json.size() + 8) + 2);
    for (int i = 0; i < count; ++i) {
        // The comma goes before every entry but the first, so a count of 0 or 1 still gives valid
        // JSON.
        if (i > 0) answer += ',';
        answer += before;
        answer += "link-" + std::to_string(i);
        answer += after;
    }
    answer += "]}";
    return answer;
}

// Tests find these events by exact text, so it has to match the service's message to the letter.
const QString undocumented = QStringLiteral("Undocumented response from Tessa Line Service");

// Owns everything a service instance needs. The service is not built in SetUp but in start(),
// which leaves a test room to fill the cache, script answers or choose an HTTP client beforehand.
class TessalineServiceTest : public testing::Test {
protected:
    void SetUp() override {
        // The suite has to be in place before a service is built, because the service takes its
        // first lists from there.
        setSharedDefaults(&suite);
        o11y::resetForTesting();
        o11y::registerAdapter(log);
        backend.requireBearerToken(signInToken);
        shared = backend.addDomain(QStringLiteral("tslne.example"));
        custom = backend.addDomain(QStringLiteral("go.ada.example"), true);
        first = backend.addLink(QStringLiteral("https://example.com/a"), shared.id, QStringLiteral("a"),
                                {QStringLiteral("work")}, 3);
        // The count is fractional on purpose: it shows up as 12 in the history and so reveals how
        // the service converts it.
        second = backend.addLink(QStringLiteral("https://example.com/b"), custom.id, QStringLiteral("b"), {}, 12.9);
    }
    void TearDown() override {
        // The service goes first because it holds a plain pointer to the AuthState, which in turn
        // was given a pointer to the repository. Logging and the shared defaults are detached
        // last, while the members they refer to still exist.
        service.reset();
        authState.reset();
        o11y::resetForTesting();
        setSharedDefaults(nullptr);
    }

    // Reads `transportClient` at the moment of the call, so a test that wants its own HTTP client
    // has to set the pointer before the service is built.
    api::Client client() {
        return api::Client(backend.baseUrl(), {},
                           std::make_shared<platform::openapi::HttpClientTransport>(transportClient),
                           {std::make_shared<BearerTokenMiddleware>(proxy)});
    }

    // Builds the service and lets its first sign-in handling finish.
    TessalineService &start(bool signedIn, bool credentials) {
        // No signal is needed here: the AuthState made on the next line starts from the
        // repository's current values.
        repository.set(signedIn, credentials);
        authState = std::make_unique<AuthState>(&repository);
        service = std::make_unique<TessalineService>(authState.get(), client(), &clock);
        // Subscribes before settle() takes its starting count, so a list handed over on
        // subscribing is not mistaken for the end of the sign-in handling.
        service->tagsPublisher().subscribe(nullptr, [this](const QList<Tag> &) { ++tagDeliveries; });
        // The tags are assigned after a signed-in refresh and also when missing credentials clear
        // the lists, so a tag delivery marks the end of both. Credentials without an account leave
        // the lists alone and deliver nothing; there the end shows as a clock with no sleeper
        // left.
        if (signedIn || !credentials)
            settle(1);
        else
            EXPECT_TRUE(waitUntil([&] { return clock.pendingCount() == 0; }));
        return *service;
    }

    // Waits until the sign-in handling has assigned the tags `count` more times.
    void settle(int count) {
        // The target is relative because the counter is not set back between steps: with 2
        // deliveries so far and a count of 1, this waits for the third. Call it right after the
        // change, before the event loop has run; a delivery that came earlier would not be
        // counted.
        const int target = tagDeliveries + count;
        // A failed ASSERT leaves only this helper; the test that called it carries on.
        ASSERT_TRUE(waitUntil([&] { return tagDeliveries >= target; }));
    }

    // Tells a list that was never stored (nullopt) from one stored as empty (an empty array), a
    // difference the sign-out tests rely on.
    std::optional<QJsonValue> cached(const QString &list) const {
        const auto data = suite.data(QStringLiteral("service.tessaline.") + list);
        if (!data) return std::nullopt;
        return json::parse(*data);
    }

    std::size_t callCount() const { return backend.calls().size(); }
    // Takes an earlier callCount() as its starting index, which leaves out the requests of the
    // sign-in handling. The calls are copied once, so the loop walks a fixed list even if more
    // arrive.
    QStringList operationsSince(std::size_t from) const {
        QStringList out;
        const auto calls = backend.calls();
        for (std::size_t i = from; i < calls.size(); ++i) out.append(calls[i].operationId);
        return out;
    }

    platform::MemoryDefaultsSuite suite;
    std::shared_ptr<Recorder> log = std::make_shared<Recorder>();
    FakeLinkService backend;
    FakeDomain shared;
    FakeDomain custom;
    FakeLink first;
    FakeLink second;
    SignInRepository repository;
    std::shared_ptr<AuthProxy> proxy = std::make_shared<AuthProxy>(&repository);
    // Starts in the advancing mode, where sleeps end without help. Tests that need a sleeper to
    // stay asleep switch this off before they build the service.
    FakeClock clock{true};
    // Declared after the repository and before the service: members are destroyed in reverse
    // order, so each goes before what it points to.
    std::unique_ptr<AuthState> authState;
    std::unique_ptr<TessalineService> service;
    // Counts upwards for the whole test, across service instances too; settle() works with
    // differences for that reason.
    int tagDeliveries = 0;
    platform::HttpClient *transportClient = nullptr;  // none: the process's client
};

}  // namespace

TEST_F(TessalineServiceTest, StartsFromTheDefaultDomainAndResetsWithoutCredentials) {
    auto &s = start(false, false);
    EXPECT_EQ(s.id(), "tessaline");
    EXPECT_EQ(s.name(), "Tessa Line");
    EXPECT_EQ(s.analyticsSupport().kind(), AnalyticsSupport::Kind::timelineSelection);
    EXPECT_EQ(s.analyticsSupport().contentTypes(), allAnalyticsContentTypes());

    ASSERT_EQ(s.domains().size(), 1);
    const Domain domain = s.domains().first();
    EXPECT_EQ(domain.id(), "");
    EXPECT_EQ(domain.name(), QString::fromLatin1(linkServiceShortLinkHost));
    EXPECT_EQ(domain.features().rawValue(), 15);
    EXPECT_EQ(domain.serviceID(), "tessaline");
    EXPECT_FALSE(domain.displayName());
    EXPECT_FALSE(domain.customMetadata());
    EXPECT_TRUE(s.history().isEmpty());
    EXPECT_TRUE(s.tags().isEmpty());

    // The clock begins at zero and moves only by what is slept, so its time is the sum of the
    // pauses taken so far.
    EXPECT_EQ(clock.now(), Clock::TimePoint(100ms)) << "the sign-in handling waits 0.1 s";
    EXPECT_TRUE(backend.calls().empty()) << "nothing is asked without credentials";
    EXPECT_EQ(log->withMessage("No credentials for Tessa Line, using default domain").size(), 1u);
    EXPECT_EQ(log->withMessage("No credentials for Tessa Line, clearing history").size(), 1u);

    // The sign-in handling empties the tags along with the history under the history's message;
    // the message about tags belongs to this explicit reload, hence exactly one.
    syncWait(s.reloadTags());
    EXPECT_EQ(log->withMessage("No credentials for Tessa Line, clearing tags").size(), 1u);
    EXPECT_TRUE(log->errors.empty());
}

TEST_F(TessalineServiceTest, StartsFromTheCacheWithoutWritingItBack) {
    // An account known on this device but not loaded yet: the lists stay as cached.
    const ShortLink link =
        tessaline::shortLinkFromDTO(api::schemas::LinkDTO{"L9",
                                                          QDateTime(QDate(2024, 3, 5), QTime(14, 0), QTimeZone::utc()),
                                                          "https://example.com/cached",
                                                          std::nullopt,
                                                          "c",
                                                          {"d9", "cached.example", std::nullopt},
                                                          "https://cached.example/c",
                                                          2.0,
                                                          {}});
    const Domain domain = tessaline::domainFromDTO({"d9", "cached.example", std::nullopt});
    const QByteArray history = json::toBytes(QList<ShortLink>{link});
    // Stored before start(), as the service reads its cache while it is being built.
    suite.setData("service.tessaline.history", history);
    suite.setData("service.tessaline.domains", json::toBytes(QList<Domain>{domain}));
    suite.setData("service.tessaline.tags", R"([{"id":"t9","name":"old"}])");

    // Credentials without an account is the state between app start and the account being loaded.
    // Clearing the lists here would make a signed-in user's links vanish for a moment.
    auto &s = start(false, true);
    EXPECT_EQ(s.history(), QList<ShortLink>{link});
    EXPECT_EQ(s.domains(), QList<Domain>{domain});
    EXPECT_EQ(s.tags(), QList<Tag>{Tag(QStringLiteral("t9"), QStringLiteral("old"))});
    // Compares the raw bytes, so a write that changed the form but not the meaning would show as
    // well.
    EXPECT_EQ(suite.data("service.tessaline.history"), history);

    // Credentials without an account: refreshes keep everything and ask nothing.
    syncWait(s.refreshDomains());
    syncWait(s.reloadHistory());
    syncWait(s.reloadTags());
    EXPECT_EQ(s.domains(), QList<Domain>{domain});
    EXPECT_EQ(s.history().size(), 1);
    EXPECT_EQ(s.tags().size(), 1);
    EXPECT_TRUE(backend.calls().empty());
}

TEST_F(TessalineServiceTest, AStoredButEmptyDomainListStartsAsTheDefaultList) {
    suite.setData("service.tessaline.domains", "[]");
    // Started with credentials but no account, so no refresh replaces the list; the default shown
    // can only come from how the stored "[]" was read.
    auto &s = start(false, true);
    EXPECT_EQ(s.domains(), tessaline::defaultDomains());
}

TEST_F(TessalineServiceTest, EveryOperationButCreateNeedsTheSignedInState) {
    struct Operation {
        const char *name;
        // Hands back the failure instead of throwing it, so one loop can run operations with
        // different result types.
        std::function<std::exception_ptr(TessalineService &)> run;
        bool credentialsSuffice;
    };
    // The lambdas below hold this domain, the request and the interval by reference, so they are
    // declared first and outlive the table.
    const Domain domain = tessaline::domainFromDTO({custom.id, custom.name, std::nullopt});
    const CreateLinkRequest request(QStringLiteral("https://example.com/new"), QString(), domain, {});
    const DateInterval interval(QDateTime::currentDateTimeUtc().addDays(-1), QDateTime::currentDateTimeUtc());
    const std::vector<Operation> operations{
        {"searchLink", [](TessalineService &s) { return failureOf(s.searchLink("a", {})); }, false},
        {"createLink", [&](TessalineService &s) { return failureOf(s.createLink(request)); }, true},
        {"updateLink", [](TessalineService &s) { return failureOf(s.updateLink("link-1", "https://x.example", {})); },
         false},
        {"loadAnalytics",
         [&](TessalineService &s) {
             return failureOf(s.loadAnalytics(ShortLink::stub(), interval, TimeUnit::day, allAnalyticsContentTypes()));
         },
         false},
        {"deleteLink", [](TessalineService &s) { return failureOf(s.deleteLink("link-1")); }, false},
        {"createDomain", [](TessalineService &s) { return failureOf(s.createDomain("x.example")); }, false},
        {"updateDomain", [&](TessalineService &s) { return failureOf(s.updateDomain(domain, "https://x.example")); },
         false},
        {"deleteDomain", [&](TessalineService &s) { return failureOf(s.deleteDomain(domain)); }, false},
    };
    for (const bool credentials : {false, true}) {
        // start() replaces the AuthState before it replaces the service. Without this reset the
        // instance from the previous pass would be left pointing at a destroyed AuthState.
        service.reset();
        auto &s = start(false, credentials);
        for (const auto &operation : operations) {
            SCOPED_TRACE(std::string(operation.name) + (credentials ? " with credentials" : " without credentials"));
            const auto before = callCount();
            const auto error = operation.run(s);
            // Only the arrival of the request is checked, not its result: with no account,
            // getToken() throws, so the repository has no token to give for it.
            if (credentials && operation.credentialsSuffice) {
                EXPECT_EQ(operationsSince(before), QStringList{"createLink"}) << "creation only needs credentials";
            } else {
                // The error alone would not be enough, as a failed answer could also end in a
                // GenericError; the unchanged call count shows that the operation was stopped
                // before anything was sent.
                EXPECT_TRUE(holds<GenericError>(error));
                EXPECT_EQ(callCount(), before) << "no backend call";
            }
        }
    }
}

TEST_F(TessalineServiceTest, SignInRefreshesDomainsThenHistoryAndWritesThrough) {
    auto &s = start(true, true);
    // Exactly two requests, in this order. The tags are not asked for separately, because the
    // history's answer brings them along.
    EXPECT_EQ(backend.operationLog(), (QStringList{"getDomains", "getLinkHistory"}));
    EXPECT_EQ(backend.lastRequestFor("getLinkHistory")->target, "/links") << "no query and no tags";

    EXPECT_EQ(idsOf(s.domains()), (QStringList{shared.id, custom.id}));
    for (const auto &domain : s.domains()) {
        EXPECT_EQ(domain.serviceID(), "tessaline");
        EXPECT_EQ(domain.features().rawValue(), 15);
    }
    // A domain that belongs to the service itself has no custom metadata. Its presence is what
    // separates custom domains from shared ones in the tests further down.
    EXPECT_FALSE(s.domains().at(0).customMetadata());
    ASSERT_TRUE(s.domains().at(1).customMetadata());
    EXPECT_EQ(s.domains().at(1).customMetadata()->status(), CustomDomainMetadata::Status::active);

    ASSERT_EQ(idsOf(s.history()), (QStringList{first.id, second.id}));
    const ShortLink link = s.history().at(1);
    EXPECT_EQ(link.shortURLText(), "https://go.ada.example/b");
    EXPECT_EQ(link.destinationURLText(), "https://example.com/b");
    EXPECT_EQ(link.slug(), "b");
    EXPECT_EQ(link.domain().id(), custom.id);
    EXPECT_EQ(link.clickCount(), 12) << "12.9 is truncated";
    EXPECT_EQ(link.date(), second.createdAt);
    // The tag's id is given out by the backend, so it is read back from there instead of being
    // written into the test.
    EXPECT_EQ(s.history().at(0).tags(), (QList<Tag>{Tag(backend.tags().at(0).id, "work")}));
    EXPECT_EQ(s.tags(), (QList<Tag>{Tag(backend.tags().at(0).id, "work")}));

    // Written through, whole, under the service's keys; refresh times are never kept.
    EXPECT_EQ(cached("domains"), json::encode(s.domains()));
    EXPECT_EQ(cached("history"), json::encode(s.history()));
    EXPECT_EQ(cached("tags"), json::encode(s.tags()));
    EXPECT_FALSE(suite.data("service.tessaline.domainRefresh.date"));
    EXPECT_FALSE(suite.data("service.tessaline.historyRefresh.date"));

    const auto before = callCount();
    syncWait(s.reloadTags());
    // An explicit reload does use the tags' own operation, unlike the sign-in handling; the single
    // log message below confirms that sign-in did not go this way.
    EXPECT_EQ(operationsSince(before), QStringList{"getTags"});
    EXPECT_EQ(log->withMessage("Reloading tags for Tessa Line").size(), 1u);
}

TEST_F(TessalineServiceTest, SignOutClearsDomainsHistoryAndTagsAndTheirCache) {
    auto &s = start(false, false);
    // Goes through assign(), so the running service learns of the sign-in by signal, the route a
    // user's sign-in takes after launch.
    repository.assign(true, true);
    settle(1);
    EXPECT_EQ(s.history().size(), 2);
    EXPECT_FALSE(s.tags().isEmpty());

    repository.assign(false, false);
    settle(1);
    EXPECT_EQ(s.domains(), tessaline::defaultDomains());
    EXPECT_TRUE(s.history().isEmpty());
    EXPECT_TRUE(s.tags().isEmpty()) << "the previous account's tags go with its history";
    // The lists are overwritten with empty arrays, not removed: a missing key would make cached()
    // return nullopt.
    EXPECT_EQ(cached("history"), QJsonValue(QJsonArray()));
    EXPECT_EQ(cached("tags"), QJsonValue(QJsonArray()));
    EXPECT_EQ(cached("domains"), json::encode(tessaline::defaultDomains()));
}

TEST_F(TessalineServiceTest, CreateSendsTheDomainNameAndAnEmptySlugAndPutsTheLinkFirst) {
    auto &s = start(true, true);
    const Domain domain = s.domains().at(1);
    // The empty slug leaves the choice to the backend.
    const ShortLink created =
        syncWait(s.createLink(CreateLinkRequest("https://example.com/new?x=1", QString(), domain, {"work", "home"})));

    const QJsonObject body = requestBody(*backend.lastRequestFor("createLink"));
    EXPECT_EQ(body.value("domain"), custom.name) << "the backend knows domains by name";
    EXPECT_EQ(body.value("slug"), QString("")) << "an empty slug is sent, not left out";
    EXPECT_EQ(body.value("destinationUrl"), "https://example.com/new?x=1");
    EXPECT_EQ(body.value("tags"), QJsonArray({QJsonObject{{"name", "work"}}, QJsonObject{{"name", "home"}}}));

    EXPECT_EQ(created.destinationURLText(), "https://example.com/new?x=1");
    EXPECT_EQ(created.domain().id(), custom.id);
    EXPECT_EQ(s.history().first(), created);
    // Two links from SetUp plus the new one. It is put into the list from the answer, without
    // another history request.
    EXPECT_EQ(s.history().size(), 3);
    EXPECT_EQ(cached("history"), json::encode(s.history()));
    const auto events = log->withMessage("Creating link with Tessa Line");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].category, "tessa-line-service");
    EXPECT_EQ(events[0].data.value("domain"), custom.name);
    EXPECT_EQ(events[0].data.value("tags").toStringList(), (QStringList{"work", "home"}));
}

TEST_F(TessalineServiceTest, UpdateAlwaysSendsTagsAndNeverATitle) {
    auto &s = start(true, true);
    // Passing no tags means "remove them": the link had "work" before and has none afterwards.
    // Leaving the field out of the body could not express that.
    const ShortLink updated = syncWait(s.updateLink(first.id, "https://example.com/changed", {}));
    const QJsonObject body = requestBody(*backend.lastRequestFor("updateLink"));
    EXPECT_EQ(body.value("tags"), QJsonArray()) << "an empty list is sent";
    EXPECT_FALSE(body.contains("title"));
    EXPECT_EQ(body.value("destinationUrl"), "https://example.com/changed");
    EXPECT_EQ(backend.lastRequestFor("updateLink")->path, "/links/" + first.id.toStdString());

    EXPECT_EQ(updated.destinationURLText(), "https://example.com/changed");
    EXPECT_TRUE(updated.tags().isEmpty());
    EXPECT_EQ(s.history().at(0), updated) << "replaced in place";
    EXPECT_EQ(s.history().size(), 2);
    EXPECT_EQ(cached("history"), json::encode(s.history()));
}

TEST_F(TessalineServiceTest, SearchSendsTextAndTagsAndLeavesTheHistory) {
    auto &s = start(true, true);
    // The tag's id "t" is unknown to the backend; the request carries the tag's name, so the link
    // is found all the same.
    const auto found = syncWait(s.searchLink("example.com", {Tag("t", "work")}));
    EXPECT_EQ(idsOf(found), QStringList{first.id});
    EXPECT_EQ(backend.lastRequestFor("getLinkHistory")->target, "/links?query=example.com&tags=work");
    // Search results go to the caller alone. Were they stored, the one match would replace the two
    // links of the history.
    EXPECT_EQ(s.history().size(), 2);
    const auto events = log->withMessage("Searching for links in Tessa Line");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].data.value("tags").toStringList(), QStringList{"work"});

    // An empty text and an empty tag list are still handed to the client.
    const auto all = syncWait(s.searchLink("", {}));
    EXPECT_EQ(all.size(), 2);
}

TEST_F(TessalineServiceTest, DeleteRemovesTheLinkFromTheHistory) {
    auto &s = start(true, true);
    syncWait(s.deleteLink(first.id));
    EXPECT_EQ(backend.lastRequestFor("deleteLink")->method, "DELETE");
    EXPECT_EQ(idsOf(s.history()), QStringList{second.id});
    EXPECT_EQ(cached("history"), json::encode(s.history()));

    // The failed delete has to leave the list as it was, so the link is dropped after the backend
    // has agreed, not before.
    EXPECT_TRUE(holds<RemoteError>(failureOf(s.deleteLink("missing")))) << "a code-less 404";
    EXPECT_EQ(s.history().size(), 1);
}

TEST_F(TessalineServiceTest, AnalyticsRequestAndMapping) {
    auto &s = start(true, true);
    // A Friday that tells two ways of numbering apart: by ISO rules it lies in week 53 of 2020,
    // while its calendar year is 2021.
    const QDateTime entryDate(QDate(2021, 1, 1), QTime(12, 0), QTimeZone::utc());
    // The counts are fractional so that cutting can be told from rounding: 12.9 becomes 12, 4.99
    // becomes 4 and 1.5 becomes 1.
    backend.setAnalytics(
        second.id,
        QJsonObject{{"linkId", second.id},
                    {"clickCount", 12.9},
                    {"timeline", QJsonObject{{"unit", "week"},
                                             {"entries", QJsonArray{QJsonObject{{"date", "2021-01-01T12:00:00.000Z"},
                                                                                {"clickCount", 4.99}}}}}},
                    {"countries", QJsonArray{QJsonObject{{"countryCode", "DE"}, {"clickCount", 3}}}},
                    {"regions", QJsonArray{QJsonObject{{"region", "Berlin"}, {"clickCount", 2}}}},
                    {"devices", QJsonArray{QJsonObject{{"device", "desktop"}, {"clickCount", 1.5}}}},
                    {"referrers", QJsonArray{QJsonObject{{"referrer", "news.example"}, {"clickCount", 7}}}}});
    const DateInterval interval(QDateTime(QDate(2024, 3, 1), QTime(0, 0), QTimeZone::utc()),
                                QDateTime(QDate(2024, 3, 8), QTime(0, 0), QTimeZone::utc()));
    // The content types are given out of their usual order; the request and the log event both
    // have to keep the caller's order.
    const auto analytics = syncWait(s.loadAnalytics(s.history().at(1), interval, TimeUnit::week,
                                                    {AnalyticsContentType::referrers, AnalyticsContentType::timeline}));

    const RecordedRequest request = *backend.lastRequestFor("getLinkAnalytics");
    EXPECT_EQ(request.path, "/analytics/link/" + second.id.toStdString());
    const QString target = QString::fromStdString(request.target);
    EXPECT_TRUE(target.contains("unit=week")) << target.toStdString();
    EXPECT_TRUE(target.contains("content=referrers&content=timeline")) << target.toStdString();
    // A colon may stand in a query either plain or percent-encoded, so both forms are accepted.
    EXPECT_TRUE(target.contains("startDate=2024-03-01T00%3A00%3A00.000Z") ||
                target.contains("startDate=2024-03-01T00:00:00.000Z"))
        << target.toStdString();

    EXPECT_EQ(analytics.clickCount(), 12);
    EXPECT_EQ(analytics.timeline().unit(), TimeUnit::week);
    ASSERT_EQ(analytics.timeline().entries().size(), 1);
    // The id joins the calendar year 2021 with ISO week 53, although by ISO rules that week counts
    // towards 2020.
    EXPECT_EQ(analytics.timeline().entries()[0].id(), "w-2021-53") << "calendar year, ISO week";
    EXPECT_EQ(analytics.timeline().entries()[0].date(), entryDate);
    EXPECT_EQ(analytics.timeline().entries()[0].clickCount(), 4);
    EXPECT_EQ(analytics.countries(), (QList<ShortLinkAnalytics::Country>{{"DE", 3}}));
    EXPECT_EQ(analytics.regions(), (QList<ShortLinkAnalytics::Region>{{"Berlin", 2}}));
    EXPECT_EQ(analytics.devices(), (QList<ShortLinkAnalytics::Device>{{"desktop", 1}}));
    EXPECT_EQ(analytics.referers(), (QList<ShortLinkAnalytics::Referer>{{"news.example", 7}}));

    const auto events = log->withMessage("Loading analytics for link in Tessa Line");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].data.value("unit"), "week");
    EXPECT_EQ(events[0].data.value("contentTypes").toStringList(), (QStringList{"referrers", "timeline"}));
}

TEST_F(TessalineServiceTest, ErrorAnswersBecomeTheirErrors) {
    // Each row pairs one scripted answer with the error the caller gets and with the trace it
    // leaves in the log, as the two vary separately.
    struct Case {
        const char *name;
        ScriptedResponse answer;
        std::function<bool(const std::exception_ptr &)> isExpected;
        std::size_t reported;  // o11y errors
        std::size_t undocumentedEvents;
    };
    // A coded limit is an expected outcome and is not reported. A code-less answer is reported as
    // an error, and an undocumented status leaves an event with its code and payload instead.
    const std::vector<Case> cases{
        {"coded limit",
         {400, R"({"errorDescription":"Upgrade for more","code":"LINK_LIMIT_REACHED"})"},
         holds<LinkLimitReachedError>,
         0,
         0},
        {"code-less", {401, R"({"errorDescription":"Who are you?"})"}, holds<RemoteError>, 1, 0},
        {"not found", {404, R"({"errorDescription":"No such domain"})"}, holds<RemoteError>, 1, 0},
        {"undocumented", {500, "boom", "text/plain"}, holds<GenericError>, 0, 1},
        // The answer does not decode: the client error's underlying error is reported and thrown.
        {"malformed",
         {201, R"({"id":1})"},
         [](const std::exception_ptr &e) {
             // Checks for a real error that is neither one of the user-facing kinds nor the
             // client's wrapper; the leading `e` rules out a call that succeeded.
             return e && !holds<LocalizedError>(e) && !holds<platform::openapi::ClientError>(e);
         },
         1,
         0},
    };
    auto &s = start(true, true);
    const Domain domain = s.domains().at(0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what sign-in and the previous row have logged, so the counts below belong to this
        // row alone.
        log->errors.clear();
        log->events.clear();
        backend.scriptNext("createLink", c.answer);
        const auto error = failureOf(s.createLink(CreateLinkRequest("https://example.com/x", {}, domain, {})));
        EXPECT_TRUE(c.isExpected(error));
        EXPECT_EQ(log->errors.size(), c.reported);
        const auto events = log->withMessage(undocumented);
        ASSERT_EQ(events.size(), c.undocumentedEvents);
        if (!events.empty()) {
            EXPECT_EQ(events[0].data.value("statusCode"), 500);
            EXPECT_EQ(events[0].data.value("payload"), "boom");
        }
        EXPECT_EQ(s.history().size(), 2) << "the history is unchanged";
    }
    // The lambda scripts the answer and then starts the request in one expression, so the answer
    // is in place before the call goes out.
    EXPECT_EQ(localizedDescription(failureOf([&] {
                  backend.scriptNext("createLink",
                                     {400, R"({"errorDescription":"Upgrade for more","code":"LINK_LIMIT_REACHED"})"});
                  return s.createLink(CreateLinkRequest("https://example.com/x", {}, domain, {}));
              }())),
              "Upgrade for more")
        << "the backend's message is shown as sent";
}

TEST_F(TessalineServiceTest, RefreshRetriesOnTheClockAndReportsOnlyTheLastFailure) {
    auto &s = start(true, true);
    // The sign-in pause has already been slept on this clock; remembering the count keeps it out
    // of the comparison.
    const auto sleepsBefore = clock.sleeps().size();
    // Three failures use up three of the four attempts, and the fourth gets the backend's real
    // answer, which by then includes the added domain.
    for (int i = 0; i < 3; ++i) backend.scriptNext("getDomains", {500, "busy", "text/plain"});
    backend.addDomain("late.example");
    syncWait(s.refreshDomains());
    // The pause starts at 2.5 s and grows by 1.5 s with each retry. Three pauses for four attempts
    // also show that nothing is slept before the first attempt.
    EXPECT_EQ(std::vector<Clock::Duration>(clock.sleeps().begin() + sleepsBefore, clock.sleeps().end()),
              (std::vector<Clock::Duration>{2500ms, 4000ms, 5500ms}));
    EXPECT_EQ(s.domains().size(), 3);
    EXPECT_EQ(log->withMessage("Refreshing domains for Tessa Line").size(), 5u) << "one per attempt, with sign-in";
    EXPECT_EQ(log->withMessage(undocumented).size(), 3u);
    // A refresh that succeeds in the end reports no error, although each failed attempt has left
    // its event.
    EXPECT_TRUE(log->errors.empty());

    log->events.clear();
    const QList<Domain> before = s.domains();
    // Four scripted failures cover every attempt; with three, the last one would succeed, as it
    // did above.
    for (int i = 0; i < 4; ++i) backend.scriptNext("getDomains", {500, "down", "text/plain"});
    EXPECT_TRUE(holds<GenericError>(failureOf(s.refreshDomains())));
    EXPECT_EQ(log->withMessage(undocumented).size(), 4u) << "four attempts";
    ASSERT_EQ(log->errors.size(), 1u) << "the final error is reported once";
    EXPECT_TRUE(holds<GenericError>(log->errors[0]));
    EXPECT_EQ(s.domains(), before);

    // Unauthorised answers are retried like any other and reported once at the end.
    log->errors.clear();
    // A code-less answer is reported straight away when creating a link, but here that would mean
    // four reports for one reload. The retry holds them back and reports the last.
    for (int i = 0; i < 4; ++i) backend.scriptNext("getTags", {401, R"({"errorDescription":"expired"})"});
    EXPECT_TRUE(holds<RemoteError>(failureOf(s.reloadTags())));
    EXPECT_EQ(log->errors.size(), 1u);
}

TEST_F(TessalineServiceTest, ASignedInEmptyDomainListIsPublishedAndHarmless) {
    // Scripted before start(), because the request it answers is the one the sign-in handling
    // makes.
    backend.scriptNext("getDomains", {200, R"({"domains":[]})"});
    auto &s = start(true, true);
    EXPECT_TRUE(s.domains().isEmpty()) << "the default list is only for signed-out refreshes";
    EXPECT_TRUE(s.customDomains().isEmpty());
    EXPECT_EQ(cached("domains"), QJsonValue(QJsonArray()));
    // The backend still knows this domain while the service's list is empty, so the delete
    // succeeds and then finds nothing to take out.
    syncWait(s.deleteDomain(tessaline::domainFromDTO({custom.id, custom.name, std::nullopt})));
    EXPECT_TRUE(s.domains().isEmpty());

    // The next instance starts from the default list, not from nothing.
    service.reset();
    auto &next = start(false, true);
    EXPECT_EQ(next.domains(), tessaline::defaultDomains());
}

TEST_F(TessalineServiceTest, CustomDomainsAreFilteredButThePublisherIsNot) {
    auto &s = start(true, true);
    EXPECT_EQ(idsOf(s.customDomains()), QStringList{custom.id});
    QList<Domain> delivered;
    // A subscriber is handed the current list at once, so the result can be checked on the next
    // line without running the event loop.
    s.customDomainsPublisher().subscribe(nullptr, [&](const QList<Domain> &list) { delivered = list; });
    EXPECT_EQ(idsOf(delivered), (QStringList{shared.id, custom.id}));
}

TEST_F(TessalineServiceTest, ACreatedDomainThatIsReadyIsAddedAtOnce) {
    auto &s = start(true, true);
    backend.scriptNext("createDomain",
                       {201, R"({"ready":true,"domain":{"id":"d-new","name":"links.ada.example",)"
                             R"("customDomainMetadata":{"status":"ACTIVE","redirectUrl":"https://ada.example",)"
                             R"("dnsRecords":[{"name":{"name":"links.ada.example","subdomain":"links"},)"
                             R"("type":"CNAME","value":"cname.example"}],"verificationErrors":["none yet"]}}})"});
    // Compared after the creation to show that a domain that is ready at once costs no pause, and
    // therefore no poll.
    const auto sleeps = clock.sleeps().size();
    const Domain domain = syncWait(s.createDomain("links.ada.example"));
    EXPECT_EQ(requestBody(*backend.lastRequestFor("createDomain")), (QJsonObject{{"name", "links.ada.example"}}));
    EXPECT_EQ(clock.sleeps().size(), sleeps);
    EXPECT_FALSE(backend.lastRequestFor("getDomain"));
    EXPECT_TRUE(log->withMessage("Domain not ready, retrying").empty());

    ASSERT_TRUE(domain.customMetadata());
    // Bound by reference to the metadata inside `domain`, which lives until the end of the test.
    const auto &metadata = *domain.customMetadata();
    EXPECT_EQ(metadata.redirectURL(), "https://ada.example");
    EXPECT_EQ(metadata.status(), CustomDomainMetadata::Status::active);
    ASSERT_EQ(metadata.dnsRecords().size(), 1);
    EXPECT_EQ(metadata.dnsRecords()[0].name().subdomain(), "links");
    EXPECT_EQ(metadata.dnsRecords()[0].type(), "CNAME");
    EXPECT_EQ(metadata.dnsRecords()[0].value(), "cname.example");
    EXPECT_EQ(metadata.verificationErrors(), QStringList{"none yet"});
    // The domain goes to the end of the list, while a new link goes to the front of the history.
    EXPECT_EQ(s.domains().last(), domain);
    EXPECT_EQ(cached("domains"), json::encode(s.domains()));
}

TEST_F(TessalineServiceTest, ADomainThatNeverBecomesReadyIsPolledFiveTimesThenAdded) {
    auto &s = start(true, true);
    const auto sleeps = clock.sleeps().size();
    // The fake backend goes on reporting this domain as not ready, so the creation runs through
    // every poll and ends with the domain instead of an error.
    const Domain domain = syncWait(s.createDomain("slow.ada.example"));

    // Each poll is preceded by its pause, from 2 s upwards in steps of 1.5 s, so giving up takes 2
    // + 3.5 + 5 + 6.5 + 8 = 25 s.
    EXPECT_EQ(std::vector<Clock::Duration>(clock.sleeps().begin() + sleeps, clock.sleeps().end()),
              (std::vector<Clock::Duration>{2000ms, 3500ms, 5000ms, 6500ms, 8000ms}));
    const auto events = log->withMessage("Domain not ready, retrying");
    ASSERT_EQ(events.size(), 5u);
    // The count in the event starts at 0, so the fifth and last entry carries 4.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(events[i].data.value("retryCount"), i);
    EXPECT_EQ(backend.operationLog().count("getDomain"), 5);
    EXPECT_EQ(domain.customMetadata()->status(), CustomDomainMetadata::Status::pending) << "as last reported";
    EXPECT_EQ(s.domains().count(domain), 1);
    EXPECT_EQ(s.customDomains().size(), 2);
}

TEST_F(TessalineServiceTest, PollFailuresAreReportedAndCounted) {
    auto &s = start(true, true);
    // Three different failures, after which the backend's own "not ready" answers take over.
    // Failed polls use up attempts like any other, so the total stays at five.
    backend.scriptNext("getDomain", {404, R"({"errorDescription":"not yet"})"});
    backend.scriptNext("getDomain", {400, R"({"errorDescription":"slow down"})"});
    backend.scriptNext("getDomain", {503, "", "text/plain"});
    const Domain domain = syncWait(s.createDomain("flaky.ada.example"));
    const auto polls = backend.calls();
    QStringList polledTargets;
    for (const auto &call : polls)
        if (call.operationId == "getDomain") polledTargets.append(QString::fromStdString(call.request.target));
    EXPECT_EQ(polledTargets.size(), 5);
    // removeDuplicates() returns how many entries it took out: 4 out of 5 leaves a single target,
    // the same for all polls.
    EXPECT_EQ(polledTargets.removeDuplicates(), 4) << "every poll asks for the created domain";
    // The 404 is reported by the error mapping and by the wait; nothing else is.
    EXPECT_EQ(log->errors.size(), 2u);
    EXPECT_EQ(log->withMessage(undocumented).size(), 0u);
    EXPECT_EQ(s.domains().count(domain), 1);
}

TEST_F(TessalineServiceTest, ARefreshDuringTheReadinessWaitDoesNotDuplicateTheDomain) {
    // The service is built by hand below because start() waits for the sign-in handling to end,
    // and on a clock that stands still its 0.1 s pause would not pass until advance() is called.
    clock.setAutoAdvance(false);
    repository.set(true, true);
    authState = std::make_unique<AuthState>(&repository);
    service = std::make_unique<TessalineService>(authState.get(), client(), &clock);
    service->tagsPublisher().subscribe(nullptr, [this](const QList<Tag> &) { ++tagDeliveries; });
    // The service is already asleep on the clock when its constructor returns, so this one step
    // releases the sign-in pause.
    clock.advance(100ms);
    settle(1);

    // The task is kept instead of awaited: the creation runs on until its first pause and stays
    // there while the test does other things.
    auto creation = service->createDomain("race.ada.example");
    ASSERT_TRUE(waitUntil([&] { return clock.pendingCount() == 1; })) << "waiting before the first poll";
    // By now the backend has accepted the domain, so this refresh brings it into the list before
    // the creation has added it.
    syncWait(service->refreshDomains());
    const QString id = backend.domains().last().id;
    EXPECT_EQ(idsOf(service->domains()).count(id), 1) << "the refresh brought it in";

    // The next poll has to say "ready". Any other answer would send the creation into another
    // pause that nobody advances, and the wait below would not end.
    backend.scriptNext("getDomain",
                       {200, QJsonDocument(QJsonObject{
                                               {"ready", true},
                                               {"domain", QJsonObject{{"id", id}, {"name", "race.ada.example"}}},
                                           })
                                 .toJson(QJsonDocument::Compact)
                                 .toStdString()});
    // Exactly the length of the first readiness pause.
    clock.advance(2000ms);
    const Domain domain = syncWait(std::move(creation));
    EXPECT_EQ(domain.id(), id);
    EXPECT_EQ(idsOf(service->domains()).count(id), 1) << "replaced, not appended a second time";
    // The entry has to be the one from the poll's answer, not the version the refresh brought in
    // earlier.
    EXPECT_EQ(service->domains().last(), domain);
}

TEST_F(TessalineServiceTest, DomainCreationErrors) {
    auto &s = start(true, true);
    const auto before = s.domains();
    // The fixture has already added a domain of this name to the backend.
    EXPECT_TRUE(holds<DomainTakenError>(failureOf(s.createDomain(custom.name))));
    // The custom domain from SetUp fills a limit of 1, so the next creation is refused with a code
    // of its own.
    backend.setCustomDomainLimit(1);
    const auto limit = failureOf(s.createDomain("another.ada.example"));
    EXPECT_TRUE(holds<CustomDomainLimitReachedError>(limit)) << "a coded conflict keeps its meaning";
    EXPECT_EQ(localizedDescription(limit), "Custom domain limit reached");
    backend.scriptNext("createDomain", {400, R"({"errorDescription":"bad name"})"});
    EXPECT_TRUE(holds<RemoteError>(failureOf(s.createDomain("??"))));
    backend.scriptNext("createDomain", {502, "", "text/plain"});
    EXPECT_TRUE(holds<GenericError>(failureOf(s.createDomain("x.ada.example"))));
    // Checked once after all four failures: none of them may leave a half-created domain in the
    // list.
    EXPECT_EQ(s.domains(), before);
}

TEST_F(TessalineServiceTest, UpdateAndDeleteDomains) {
    auto &s = start(true, true);
    const Domain domain = s.domains().at(1);

    const Domain updated = syncWait(s.updateDomain(domain, ""));
    EXPECT_EQ(requestBody(*backend.lastRequestFor("updateDomain")), (QJsonObject{{"redirectUrl", ""}}))
        << "always sent, also empty";
    EXPECT_EQ(backend.lastRequestFor("updateDomain")->path, "/domains/" + custom.id.toStdString());
    EXPECT_EQ(updated.customMetadata()->redirectURL(), "");
    EXPECT_EQ(s.domains().at(1), updated);
    EXPECT_EQ(cached("domains"), json::encode(s.domains()));

    // Neither the backend nor the service's list has this domain, so the refusal has to come back
    // as the "not found" error for updates and deletes alike.
    const Domain unknown = tessaline::domainFromDTO({"nope", "nope.example", std::nullopt});
    EXPECT_TRUE(holds<DomainNotFoundError>(failureOf(s.updateDomain(unknown, "https://x.example"))));
    // The shared domain exists but has no custom settings to change, which is a different error
    // from a domain that is not found.
    EXPECT_TRUE(holds<DomainSettingsNotAvailableError>(failureOf(s.updateDomain(s.domains().at(0), "https://x"))));
    EXPECT_TRUE(holds<DomainNotFoundError>(failureOf(s.deleteDomain(unknown))));
    EXPECT_EQ(s.domains().size(), 2);

    syncWait(s.deleteDomain(domain));
    EXPECT_EQ(idsOf(s.domains()), QStringList{shared.id});
    EXPECT_EQ(cached("domains"), json::encode(s.domains()));
    const auto events = log->withMessage("Deleting domain in Tessa Line");
    ASSERT_FALSE(events.empty());
    // Looks at the last event, since the refused delete of "nope" above may have logged one before
    // it.
    EXPECT_EQ(events.back().data.value("domain"), custom.id);
}

TEST_F(TessalineServiceTest, AServiceGoneDuringAWaitStopsWithoutTouchingIt) {
    clock.setAutoAdvance(false);
    repository.set(true, true);
    authState = std::make_unique<AuthState>(&repository);
    service = std::make_unique<TessalineService>(authState.get(), client(), &clock);
    service->tagsPublisher().subscribe(nullptr, [this](const QList<Tag> &) { ++tagDeliveries; });
    clock.advance(100ms);
    settle(1);

    // A refresh waiting to retry, and a creation waiting for readiness.
    backend.scriptNext("getTags", {500, "", "text/plain"});
    auto refresh = service->reloadTags();
    auto creation = service->createDomain("gone.ada.example");
    // Both coroutines have to be asleep before the service goes; otherwise the test would not
    // reach the code that runs after a pause.
    ASSERT_TRUE(waitUntil([&] { return clock.pendingCount() == 2; }));
    service.reset();
    // Taken after the service is gone, so the comparison below catches just the writes made by the
    // coroutines that wake later.
    const auto suiteDomains = suite.data("service.tessaline.domains");

    // Longer than both pending pauses, the reload's 2.5 s and the creation's 2 s, so both wake in
    // this step.
    clock.advance(10s);
    // The two waits end differently on purpose. A reload has no result without its service and
    // ends with an error, while a creation has already taken effect on the backend and returns its
    // domain.
    EXPECT_TRUE(holds<RetryCancelledError>(failureOf(std::move(refresh))));
    const Domain domain = syncWait(std::move(creation));
    EXPECT_EQ(domain.name(), "gone.ada.example") << "the backend has it; the caller learns of it";
    EXPECT_EQ(suite.data("service.tessaline.domains"), suiteDomains) << "nothing written after the service went";
    EXPECT_EQ(backend.operationLog().count("getDomain"), 0) << "no polling for a service that is gone";
}

TEST_F(TessalineServiceTest, AServiceGoneWithinTheSignInPauseLeavesNothingWaiting) {
    clock.setAutoAdvance(false);
    repository.set(true, true);
    authState = std::make_unique<AuthState>(&repository);
    service = std::make_unique<TessalineService>(authState.get(), client(), &clock);
    // Holds without any turn of the event loop, so the pause begins inside the constructor.
    ASSERT_EQ(clock.pendingCount(), 1);
    service.reset();
    // A coroutine asleep on the clock would wait on, never freed if the app
    // ended first.
    EXPECT_EQ(clock.pendingCount(), 0);
    clock.advance(1s);
    // Gives a coroutine that was left behind several turns to run and send a request, which the
    // next line would then find.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(backend.calls().empty());
}

TEST_F(TessalineServiceTest, AFailedDomainRefreshAtSignInSkipsTheHistory) {
    // Starts signed out, so the default list is in place and the later sign-in has something to
    // keep.
    start(false, false);
    for (int i = 0; i < 4; ++i) backend.scriptNext("getDomains", {503, "", "text/plain"});
    repository.assign(true, true);
    // settle() is of no use here: the history is skipped, so no tags are delivered. The one error
    // reported after the last attempt marks the end instead.
    ASSERT_TRUE(waitUntil([&] { return log->errors.size() == 1u; }));
    // The error is reported before a history request could follow, so a few more turns are run to
    // let such a request show itself.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(backend.operationLog(), (QStringList(4, "getDomains")));
    EXPECT_EQ(service->domains(), tessaline::defaultDomains()) << "kept as it was";
}

TEST_F(TessalineServiceTest, ADeadServerGivesTheTransportErrorReportedOnce) {
    auto &s = start(true, true);
    const Domain domain = s.domains().at(0);
    // Stopped after the sign-in handling, so the only request to meet a dead server is the
    // creation.
    backend.stop();
    const auto error = failureOf(s.createLink(CreateLinkRequest("https://example.com/x", {}, domain, {})));
    EXPECT_TRUE(holds<platform::HttpTransportError>(error)) << "the client error is unwrapped";
    // A creation is not retried, and the same unwrapped error goes to both the log and the caller.
    ASSERT_EQ(log->errors.size(), 1u);
    EXPECT_TRUE(holds<platform::HttpTransportError>(log->errors[0]));
    EXPECT_EQ(s.history().size(), 2);
}

// The history comes whole, in one answer: it may be as large as a heavy
// user's (250,000 links of 1,511 bytes, a link on a custom domain with every
// member the service sends); a shortening's or an edit's answer is one link.
TEST_F(TessalineServiceTest, TheHistoryMayBeAWholeHeavyOneAndAShorteningOneLink) {
    // Sends through the process's client and remembers each request's limit.
    struct LimitRecordingClient : platform::HttpClient {
        QCoro::Task<platform::HttpResponse> send(platform::HttpRequest request) override {
            // The limit is noted before the request is moved into the inner client; after the move
            // its fields could no longer be relied on.
            limits.append({request.method, request.maxResponseBytes});
            return inner.send(std::move(request));
        }
        platform::NetworkHttpClient inner;
        QList<QPair<QByteArray, qint64>> limits;
    } http;
    // Has to come before start(), which reads the pointer while building the client.
    transportClient = &http;
    auto &s = start(true, true);
    // Drops the limits recorded during sign-in, so the list holds just the two requests made
    // below.
    http.limits.clear();
    syncWait(s.reloadHistory());
    syncWait(
        s.createLink(CreateLinkRequest(QStringLiteral("https://example.com/new"), QString(), s.domains().first(), {})));
    ASSERT_EQ(http.limits.size(), 2);
    EXPECT_EQ(http.limits[0].first, "GET");
    // The bound works out at 250,000 × 1,511 = 377,750,000 bytes.
    EXPECT_GE(http.limits[0].second, qint64(250'000) * 1'511);
    EXPECT_EQ(http.limits[1].first, "POST");
    EXPECT_LE(http.limits[1].second, 1024 * 1024);
    // Nothing reaches the recording client once it is gone.
    service.reset();
    authState.reset();
}

// A link on a custom domain with a tag, a title and a long destination: an
// entry of a heavy user's history as the service sends it.
class HeavyHistoryTest : public TessalineServiceTest {
protected:
    // A type the stand-in sends as it is: compressing tens of MB would add
    // seconds to the test.
    static constexpr const char *plainJson = "application/json; charset=utf-8";

    // Adds a third link to the backend as a side effect, so it is called after start(); earlier,
    // the sign-in handling would fetch that link too. The title is set on the local value just
    // before it is turned into JSON.
    QJsonObject heavyEntry() {
        FakeLink link = backend.addLink(QStringLiteral("https://shop.example.com/catalogue/summer-2024/linen-shirts"
                                                       "?utm_source=newsletter&utm_medium=email&utm_campaign=summer"),
                                        custom.id, QStringLiteral("summer-sale-2024"), {QStringLiteral("campaigns")},
                                        42);
        link.title = QStringLiteral("Summer sale: everything in the catalogue at half price");
        return backend.linkJson(link);
    }
};

TEST_F(HeavyHistoryTest, AHundredThousandLinkHistoryLoads) {
    auto &s = start(true, true);
    std::string answer = historyAnswer(heavyEntry(), 100'000);
    // Past the limit every other kind of answer has.
    ASSERT_GT(qint64(answer.size()), platform::HttpRequest::defaultMaxResponseBytes);
    // The answer is tens of megabytes long, so it is moved instead of copied. That is why its size
    // is checked before this line.
    backend.scriptNext(QStringLiteral("getLinkHistory"), ScriptedResponse{200, std::move(answer), plainJson});
    syncWait(s.reloadHistory());
    EXPECT_EQ(s.history().size(), 100'000);
    EXPECT_EQ(s.history().first().id(), "link-0");
    EXPECT_EQ(s.history().last().id(), "link-99999");
    EXPECT_EQ(s.history().last().title(), "Summer sale: everything in the catalogue at half price");
    EXPECT_TRUE(log->errors.empty());
}

// An answer past the history's limit (brought down here, through the HTTP
// client the service is given, so that passing it is cheap) ends the
// refresh with the size error; the history and its store stay as they were.
TEST_F(HeavyHistoryTest, AHistoryPastItsLimitEndsWithTheSizeErrorAndLeavesTheStore) {
    // constexpr lets the local class below use the value, as a local class cannot capture ordinary
    // variables of its function.
    constexpr qint64 limit = 1024 * 1024;
    struct LoweringClient : platform::HttpClient {
        QCoro::Task<platform::HttpResponse> send(platform::HttpRequest request) override {
            // Picks out the history by the limit its request carries and leaves other requests
            // alone. A history request with a different limit would pass through unlowered, and
            // the size error expected below would not come.
            if (request.maxResponseBytes == platform::HttpRequest::historyMaxResponseBytes)
                request.maxResponseBytes = limit;
            return inner.send(std::move(request));
        }
        platform::NetworkHttpClient inner;
    } http;
    transportClient = &http;
    auto &s = start(true, true);
    const QList<ShortLink> before = s.history();
    const std::optional<QJsonValue> stored = cached(QStringLiteral("history"));
    ASSERT_EQ(before.size(), 2);
    // Makes sure there is something stored; otherwise the final comparison could pass with nothing
    // on either side.
    ASSERT_TRUE(stored);

    // The 4,000 entries pass 1,048,576 bytes as soon as each is longer than about 262 bytes; the
    // next line checks that they do.
    const std::string answer = historyAnswer(heavyEntry(), 4'000);
    ASSERT_GT(qint64(answer.size()), limit);
    // Scripts the large answer for every attempt a refresh may make. Were one left over, the
    // backend's own short history would answer it and the reload would succeed.
    for (int attempt = 0; attempt < refreshMaxAttempts; ++attempt)
        backend.scriptNext(QStringLiteral("getLinkHistory"), ScriptedResponse{200, answer, plainJson});
    const auto error = failureOf(s.reloadHistory());
    // An ASSERT, because rethrowing a null pointer on the next lines is undefined and an exception
    // of another type would escape the catch.
    ASSERT_TRUE(holds<platform::HttpTransportError>(error));
    try {
        std::rethrow_exception(error);
    } catch (const platform::HttpTransportError &transport) {
        EXPECT_EQ(transport.kind(), platform::HttpTransportError::Kind::AnswerTooLarge);
        // The message has to name the limit that was in force, here "larger than 1048576 bytes".
        EXPECT_TRUE(QString::fromUtf8(transport.what()).contains(QStringLiteral("larger than %1 bytes").arg(limit)))
            << transport.what();
    }
    EXPECT_EQ(s.history(), before);
    EXPECT_EQ(cached(QStringLiteral("history")), stored);
    // The client `http` is local and is destroyed before TearDown runs, so the service that sends
    // through it has to go here.
    service.reset();
    authState.reset();
}
