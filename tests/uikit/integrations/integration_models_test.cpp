// The integration and affiliate view models without a display: the header
// and parameter editor's rows, the web sign-in's callback checks, the runs of
// the configuration model, the list models' mirroring and sheets, and the
// affiliate form's rules.
#include "support/sync_wait.h"
#include "uikit/integrations/integrations_fixture.h"

#include "TessalineKit/model/localization.h"
#include "TessalineUIKit/affiliate/affiliate_account_configuration_view_model.h"
#include "TessalineUIKit/affiliate/affiliate_accounts_list_view_model.h"
#include "TessalineUIKit/design/icons.h"
#include "TessalineUIKit/integrations/auth_session_model.h"
#include "TessalineUIKit/integrations/integration_configuration_view_model.h"
#include "TessalineUIKit/integrations/integrations_list_view_model.h"
#include "TessalineUIKit/integrations/key_value_pair_collection.h"

#include "platform/cloud/memory_cloud_store.h"
#include "platform/http/http_client.h"
#include "platform/keychain/memory_keychain.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tessa::test {
namespace {

using ui::AffiliateAccountConfigurationViewModel;
using ui::AffiliateAccountsListViewModel;
using ui::AuthSessionModel;
using ui::IntegrationConfigurationViewModel;
using ui::IntegrationsListViewModel;
using ui::KeyValuePairCollection;

using Rows = QList<std::pair<QString, QString>>;

// The view models are driven here directly, with a fixture of fakes in place of the repositories,
// integrations, analytics and browser. Table tests run many cases through one fixture and reset
// what the cases share, while the other tests follow one form or list through a sequence of steps.
// Much of the work finishes on a later event turn, so the tests wait with syncWait, waitUntil or
// settleEvents before they read the logs and counters the fakes keep. Several tests destroy a form
// or its list early, to check that late callbacks do no harm and that results are still stored.
Rows rowsOf(const KeyValuePairCollection &c) {
    Rows out;
    for (const auto &p : c.pairs()) out << std::pair{p.key, p.value};
    return out;
}

// ---- Header and parameter editor

struct EditStep {
    // The row must exist when the step runs; a step may use a row that an earlier step caused to
    // be added.
    int row;
    // True edits the row's key, false its value.
    bool key;
    QString text;
};

// One starting dictionary, the edits made to it, and the three views of the result that have to
// agree.
struct CollectionCase {
    const char *name;
    QMap<QString, QString> initial;
    QList<EditStep> edits;
    // What the editor shows, the empty row at the end included.
    Rows rows;
    QMap<QString, QString> dictionary;
    // True when some row has a value but no key.
    bool incomplete;
};

// The rule behind the cases is that the list ends in exactly one empty row. From A=1, clearing the
// key leaves a row with the value 1 and the spare one; clearing the value then makes two empty
// rows at the end, and they shrink to one. An empty row with a filled one behind it stays where it
// is.
TEST(KeyValuePairCollectionTest, RowsAndDictionaryFollowTheEdits) {
    const QList<CollectionCase> cases = {
        {"empty dictionary: one empty row, no pair", {}, {}, {{"", ""}}, {}, false},
        {"one entry then the empty row", {{"A", "1"}}, {}, {{"A", "1"}, {"", ""}}, {{"A", "1"}}, false},
        {"typing into the last row adds one", {}, {{0, true, "X"}}, {{"X", ""}, {"", ""}}, {{"X", ""}}, false},
        {"clearing it again removes the spare row", {}, {{0, true, "X"}, {0, true, ""}}, {{"", ""}}, {}, false},
        {"a later row with the same key wins",
         {},
         {{0, true, "A"}, {0, false, "1"}, {1, true, "A"}, {1, false, "2"}},
         {{"A", "1"}, {"A", "2"}, {"", ""}},
         {{"A", "2"}},
         false},
        {"a value without a key is kept, marked and never sent",
         {},
         {{0, false, "orphan"}},
         {{"", "orphan"}, {"", ""}},
         {},
         true},
        {"a row cleared in the middle stays",
         {{"A", "1"}, {"B", "2"}},
         {{0, true, ""}, {0, false, ""}},
         {{"", ""}, {"B", "2"}, {"", ""}},
         {{"B", "2"}},
         false},
        {"clearing the last filled row drops every spare row behind it",
         {{"A", "1"}},
         {{0, true, ""}, {0, false, ""}},
         {{"", ""}},
         {},
         false},
    };
    for (const CollectionCase &c : cases) {
        SCOPED_TRACE(c.name);
        KeyValuePairCollection collection(c.initial);
        // Checks the row signals against the model's contents during every edit, and aborts on a
        // mismatch that the final comparison would not see.
        QAbstractItemModelTester tester(&collection, QAbstractItemModelTester::FailureReportingMode::Fatal);
        const QString firstId = collection.pairs().first().id.toString();
        for (const EditStep &e : c.edits) e.key ? collection.setKey(e.row, e.text) : collection.setValue(e.row, e.text);
        EXPECT_EQ(rowsOf(collection), c.rows);
        EXPECT_EQ(collection.dictionary(), c.dictionary);
        EXPECT_EQ(collection.hasIncompleteRow(), c.incomplete);
        // Rows keep their identity while rows after them come and go.
        EXPECT_EQ(collection.pairs().first().id.toString(), firstId);
    }
}

// ---- Web sign-in callback

TEST(AuthSessionModelTest, TakesOnlyThisAttemptsCallbackAndOnlyOnce) {
    Router router;
    // The session takes the state it will wait for, S-1, from the authorisation address.
    AuthSessionModel session("bitly", QUrl("https://provider.example/authorize?state=S-1"), router);
    QSignalSpy received(&session, &AuthSessionModel::callbackReceived);

    struct Case {
        const char *url;
        bool taken;
    };
    // The order matters. The refused addresses come first, so the good one also proves that none
    // of them ended the wait, and the replay has to follow the good one. Two states are refused
    // even though the first of them matches.
    const QList<Case> cases = {
        {"https://evil.example/bitly/?code=x&state=S-1", false},  // another scheme
        {"tessa-line://bitly/?code=x", false},                    // no state
        {"tessa-line://bitly/?code=x&state=wrong", false},        // forged
        {"tessa-line://bitly/?code=x&state=S-1&state=S-2", false},
        {"tessa-line://rebrandly/?code=x&state=S-1", false},  // another route
        {"tessa-line://bitly/?code=x&state=S-1", true},
        {"tessa-line://bitly/?code=x&state=S-1", false},  // replayed
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        // The spy counts over the whole loop, so each case compares with the count before it.
        const qsizetype before = received.size();
        router.route(QString::fromLatin1(c.url));
        EXPECT_EQ(received.size() - before, c.taken ? 1 : 0);
    }
    // The accepted address is kept; the replay after it changed nothing.
    EXPECT_EQ(session.callbackURL(), QUrl("tessa-line://bitly/?code=x&state=S-1"));
    EXPECT_FALSE(session.isWaiting());
}

// The state is percent-decoded, so S%2B1 gives S+1. The same state in query and fragment counts as
// one, but two different ones give no state at all, since neither can be preferred.
TEST(AuthSessionModelTest, FindsTheStateInAFragmentAndRefusesTwoStates) {
    EXPECT_EQ(AuthSessionModel::callbackState("tessa-line://rebrandly#code=c&state=S%2B1"), QString("S+1"));
    EXPECT_EQ(AuthSessionModel::callbackState("tessa-line://bitly/?state=A#state=A"), QString("A"));
    EXPECT_EQ(AuthSessionModel::callbackState("tessa-line://bitly/?state=A#state=B"), std::nullopt);
    // An authorisation page without a state: nothing can answer it.
    Router router;
    // With no state to wait for, the session is not waiting from the start. An empty state in a
    // callback must not pass as equal to the absent one.
    AuthSessionModel session("bitly", QUrl("https://provider.example/authorize?client_id=c"), router);
    EXPECT_FALSE(router.route(QStringLiteral("tessa-line://bitly/?code=x&state=")));
    EXPECT_FALSE(session.isWaiting());
}

// Both sessions register for the same route name, so the router has to tell them apart by more
// than that name when one of them goes.
TEST(AuthSessionModelTest, ClosingOneFormRemovesOnlyItsOwnRoute) {
    Router router;
    auto first = std::make_unique<AuthSessionModel>("bitly", QUrl("https://p.example/a?state=ONE"), router);
    AuthSessionModel second("bitly", QUrl("https://p.example/a?state=TWO"), router);
    QSignalSpy secondReceived(&second, &AuthSessionModel::callbackReceived);
    first.reset();
    EXPECT_TRUE(router.route(QStringLiteral("tessa-line://bitly/?code=x&state=TWO")));
    EXPECT_EQ(secondReceived.size(), 1);
    // The closed session's state has no taker left, and the other session does not answer for it.
    EXPECT_FALSE(router.route(QStringLiteral("tessa-line://bitly/?code=x&state=ONE")));
}

// ---- Configuration model

struct ConfigurationModelTest : ::testing::Test {
    // Builds a form as a sheet would, on a new configuration when editing is null. Its callbacks
    // capture the fixture and count, so completions tells whether a run asked for the form to
    // close.
    std::unique_ptr<IntegrationConfigurationViewModel> make(const std::shared_ptr<FakeIntegration> &integration,
                                                            IntegrationConfigurationPtr editing = nullptr) {
        return std::make_unique<IntegrationConfigurationViewModel>(
            f.container, integration, std::move(editing), [this] { ++cancels; }, [this] { ++completions; }, &f.router);
    }
    // Gives an empty string when there is no error, so that tables can write success as an empty
    // text.
    QString errorText(const IntegrationConfigurationViewModel &m) const {
        return m.errorTexts() ? m.errorTexts()->errorDescription() : QString();
    }

    IntegrationsFixture f;
    int cancels = 0;
    int completions = 0;
};

// A new configuration is stored only if its id is not there yet; an edit only if its id is still
// there and the answer carries the same id. In the other cases the integration has been called,
// but the repository stays unchanged and the form stays open with an error.
TEST_F(ConfigurationModelTest, RunsStoreTheConfigurationOrShowTheFailure) {
    struct Case {
        const char *name;
        bool editing;
        bool storedAlready;
        // Null leaves the fake's usual answer in place.
        std::function<IntegrationConfigurationPtr()> respond;
        // User name, password and API key joined by slashes; the empty password gives the two
        // slashes in a row.
        QString call;
        // The writes the repository saw; empty means that nothing was stored.
        QStringList log;
        int completions;
        QString error;
    };
    // An error that brings its own text is shown with that text.
    const auto throwsLocalized = []() -> IntegrationConfigurationPtr {
        throw LocalizedErrorWithKey("integrations.error.invalid-short-url", std::nullopt);
    };
    // The message of a plain exception is not shown; the user gets the generic text instead.
    const auto throwsOther = []() -> IntegrationConfigurationPtr { throw std::runtime_error("socket closed"); };
    // Answers tinycc-2 to an edit of tinycc-1, as when the user has entered another account's key.
    const auto otherAccount = []() -> IntegrationConfigurationPtr {
        return std::make_shared<FakeConfiguration>("tinycc-2", "tinycc");
    };
    const QList<Case> cases = {
        {"new", false, false, nullptr, "create me//key", {"add tinycc-1"}, 1, ""},
        {"new but stored already",
         false,
         true,
         nullptr,
         "create me//key",
         {},
         0,
         localizedFormat("integrations.error.duplicate", {"Fake tinycc"})},
        {"edit", true, true, nullptr, "update tinycc-1 me//key", {"update tinycc-1"}, 1, ""},
        {"edit of a configuration removed meanwhile",
         true,
         false,
         nullptr,
         "update tinycc-1 me//key",
         {},
         0,
         localized("integrations.error.edit-not-stored")},
        {"edit that answers another account",
         true,
         true,
         otherAccount,
         "update tinycc-1 me//key",
         {},
         0,
         localized("integrations.error.edit-not-stored")},
        {"refused with a text",
         false,
         false,
         throwsLocalized,
         "create me//key",
         {},
         0,
         localized("integrations.error.invalid-short-url")},
        {"refused without a text", false, false, throwsOther, "create me//key", {}, 0, localized("generic-error")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share the fixture, so the counter and logs start afresh each time.
        completions = 0;
        f.tinycc->calls.clear();
        const auto stored = std::make_shared<FakeConfiguration>("tinycc-1", "tinycc", "me");
        f.integrations->store(c.storedAlready ? QList<IntegrationConfigurationPtr>{stored}
                                              : QList<IntegrationConfigurationPtr>{});
        // Cleared after the repository is filled, so the log holds the run's own writes.
        f.integrations->log.clear();
        if (c.respond) f.tinycc->respond = c.respond;
        auto model = make(f.tinycc, c.editing ? stored : nullptr);
        // An edit starts with the stored account's name, a new form with an empty field.
        EXPECT_EQ(model->username(), c.editing ? "me" : "");
        model->setUsername("me");
        model->setApiKey("key");
        // This overload gives back the run itself, so syncWait returns when it has ended and the
        // checks need no further waiting. The submit without arguments just starts a run.
        syncWait(model->submit(model->username(), model->password(), model->apiKey()));
        EXPECT_EQ(f.tinycc->calls, QStringList{c.call});
        EXPECT_EQ(f.integrations->log, c.log);
        EXPECT_EQ(completions, c.completions);
        EXPECT_EQ(errorText(*model), c.error);
        // The loading state has to end on the failure paths too, or the form would stay locked.
        EXPECT_FALSE(model->isLoading());
        // Puts back an answer with the id tinycc-1, so one case's failure does not leak into the
        // next.
        f.tinycc->respond = [] { return std::make_shared<FakeConfiguration>("tinycc-1", "tinycc", "someone"); };
    }
}

// Three stages on one fixture: a refused duplicate, a keychain write that fails, and a form closed
// in mid-run. What they share is that secrets and stored configurations have to come and go
// together.
TEST_F(ConfigurationModelTest, SecretsAreWrittenOnlyForAStoredConfiguration) {
    // A refused duplicate writes nothing over the stored one's secrets.
    f.integrations->store({std::make_shared<FakeConfiguration>("tinycc-1", "tinycc", "me")});
    auto model = make(f.tinycc);
    // The same model is used again in the next stage, so a refused run must leave it able to
    // submit.
    syncWait(model->submit("me", "", "key"));
    EXPECT_TRUE(f.tinycc->kept.isEmpty());
    EXPECT_FALSE(errorText(*model).isEmpty());

    // A failed write takes the new configuration out again.
    f.integrations->store({});
    f.integrations->log.clear();
    f.tinycc->storeFails = true;
    syncWait(model->submit("me", "", "key"));
    // The log shows the order: the configuration is added first, then the secrets are written, and
    // their failure removes it again.
    EXPECT_EQ(f.integrations->log, (QStringList{"add tinycc-1", "remove tinycc-1"}));
    EXPECT_EQ(errorText(*model), localized("integrations.error.custom-service-keychain"));
    EXPECT_EQ(completions, 0);
    f.tinycc->storeFails = false;

    // A form closed while its run goes on: the result is stored all the same,
    // so nothing it put in the keychain is left without an owner.
    f.integrations->log.clear();
    // Holds the integration's answer back until release, so that the form can be destroyed while
    // its run is open.
    f.tinycc->gated = true;
    model->setUsername("me");
    model->setApiKey("key");
    model->submit();
    // From here on the run has to get by without the model that started it.
    model.reset();
    f.tinycc->release();
    ASSERT_TRUE(waitUntil([&] { return !f.tinycc->kept.isEmpty(); }));
    EXPECT_EQ(f.integrations->log, QStringList{"add tinycc-1"});
    EXPECT_EQ(f.tinycc->kept, QStringList{"tinycc-1"});
    // The form that would have been told is gone, so the completion callback is not called.
    EXPECT_EQ(completions, 0);
}

TEST_F(ConfigurationModelTest, EditingShowsTheStoredSecrets) {
    // An API key from the keychain: Add may submit it unchanged.
    const auto account = std::make_shared<FakeConfiguration>("tinycc-1", "tinycc", "me");
    f.integrations->store({account});
    // No key is stored yet for this form. Its user name is filled in, but the empty API key keeps
    // it from being submitted.
    auto unknown = make(f.tinycc, account);
    settleEvents();
    EXPECT_EQ(unknown->apiKey(), "");
    EXPECT_FALSE(unknown->canSubmit());
    f.tinycc->storedKey = "stored-key";
    auto model = make(f.tinycc, account);
    // The key arrives on a later turn, and the form can be submitted once it is there; nothing is
    // typed.
    ASSERT_TRUE(waitUntil([&] { return model->canSubmit(); }));
    EXPECT_EQ(model->apiKey(), "stored-key");
    syncWait(model->submit(model->username(), model->password(), model->apiKey()));
    EXPECT_EQ(f.tinycc->calls.last(), "update tinycc-1 me//stored-key");

    // A request's values, read from the settings as empty, filled in.
    IntegrationHTTPRequest request;
    request.endpointURL = QUrl("https://short.example/api");
    // The names are known but the values are empty, which is how a request looks when its values
    // are kept in the keychain.
    request.headers = {{"X-Key", ""}};
    request.body = {{"sig", ""}, {"format", ""}};
    request.urlParameterKey = "long";
    IntegrationHTTPRequest withValues = request;
    withValues.headers = {{"X-Key", "k"}};
    withValues.body = {{"sig", "f00d"}, {"format", "json"}};
    f.custom->storedRequest = withValues;
    auto form = make(f.custom, std::make_shared<FakeHttpConfiguration>("custom-service-short.example", request));
    ASSERT_TRUE(waitUntil([&] { return form->headers()->dictionary() == withValues.headers; }));
    // The rows come out in key order, format before sig, because the pairs are a QMap; the spare
    // row follows.
    EXPECT_EQ(rowsOf(*form->body()), (Rows{{"format", "json"}, {"sig", "f00d"}, {"", ""}}));
}

TEST_F(ConfigurationModelTest, OneRunAtATimeAndOnlyWhenTheFormAllowsIt) {
    auto model = make(f.tinycc);
    // Both shown fields must be filled; Return and Add share this rule.
    model->submit();
    // The user name alone is not enough, so the next submit must be ignored like the first.
    model->setUsername("me");
    model->submit();
    EXPECT_TRUE(f.tinycc->calls.isEmpty());
    EXPECT_FALSE(model->canSubmit());
    // A single space counts as filled. The key is not trimmed, and the call recorded at the end
    // carries the space.
    model->setApiKey(" ");
    EXPECT_TRUE(model->canSubmit());

    // Keeps the first run open, so the two submits after it meet a form that is loading.
    f.tinycc->gated = true;
    model->submit();
    EXPECT_TRUE(model->isLoading());
    EXPECT_FALSE(model->canSubmit());
    model->submit();
    // The overload with arguments gets round the button and the Return key, so it has to keep the
    // one-run rule by itself. It still has to finish, or the syncWait below would hang.
    auto overlapping = model->submit("me", "", " ");
    f.tinycc->release();
    syncWait(std::move(overlapping));
    ASSERT_TRUE(waitUntil([&] { return !model->isLoading(); }));
    // Three submits were made after the form became valid, and one call reached the integration.
    EXPECT_EQ(f.tinycc->calls, QStringList{"create me// "});
    EXPECT_EQ(completions, 1);
}

TEST_F(ConfigurationModelTest, ReturnMovesThroughTheShownFieldsOnly) {
    using Field = IntegrationConfigurationViewModel::Field;
    using Action = IntegrationConfigurationViewModel::ReturnAction;
    auto model = make(f.tinycc);  // user name and API key
    EXPECT_TRUE(model->showsUsername());
    EXPECT_FALSE(model->showsPassword());
    EXPECT_TRUE(model->showsApiKey());
    // The password field is hidden for this integration, so Return goes past it to the API key.
    // The answer depends on the fields shown and not on their contents, which are still empty
    // here.
    EXPECT_EQ(model->returnAction(Field::Username), Action::FocusApiKey);
    EXPECT_EQ(model->returnAction(Field::ApiKey), Action::Submit);
    EXPECT_EQ(model->title(),
              localizedFormat("settings.integrations.configuration.credentials.title", {"Fake tinycc"}));
    auto onlyName = make(std::make_shared<FakeIntegration>(
        "n", IntegrationConfigurationType::credentials(IntegrationCredentials::username)));
    // With the user name as the one shown field there is no next field, and Return does not submit
    // either.
    EXPECT_EQ(onlyName->returnAction(Field::Username), Action::Nothing);
}

TEST_F(ConfigurationModelTest, WebSignInTakesOnlyItsOwnCallbackOnce) {
    auto model = make(f.bitly);
    // Appearing opens the authorisation page. A second appearance must open the same address,
    // because a new state would make the page already open in the browser useless.
    model->onAppear();
    model->onAppear();
    // The same attempt each time the form appears.
    ASSERT_EQ(f.opener->opened.size(), 2);
    EXPECT_EQ(f.opener->opened.at(0), f.opener->opened.at(1));
    ASSERT_NE(model->authSession(), nullptr);

    // One address has the right route and the wrong state, the next the right state and the wrong
    // scheme. Neither may start a run or end the wait.
    f.router.route(QStringLiteral("tessa-line://bitly/?code=x&state=wrong"));
    f.router.route(QStringLiteral("https://bitly/?code=x&state=STATE-1"));
    settleEvents();
    EXPECT_TRUE(f.bitly->calls.isEmpty());
    EXPECT_TRUE(f.integrations->configurations().isEmpty());
    EXPECT_TRUE(model->authSession()->isWaiting());

    f.router.route(QStringLiteral("tessa-line://bitly/?code=x&state=STATE-1"));
    // Delivered twice before the first run can finish; the single recorded call below shows that
    // the second one was dropped.
    f.router.route(QStringLiteral("tessa-line://bitly/?code=x&state=STATE-1"));
    ASSERT_TRUE(waitUntil([&] { return completions == 1; }));
    EXPECT_EQ(f.bitly->calls, QStringList{"callback tessa-line://bitly/?code=x&state=STATE-1"});
    EXPECT_EQ(f.integrations->log, QStringList{"add bitly-1"});

    // The form goes: so does its route.
    model.reset();
    // A handler left behind would outlive the model it belongs to.
    EXPECT_TRUE(f.router.handlers().empty());
}

TEST_F(ConfigurationModelTest, AFailedWebSignInRetriesWithANewAttempt) {
    auto model = make(f.bitly);
    // Without a failure retry does nothing; the single opened page below confirms it.
    model->retry();  // nothing failed yet
    model->onAppear();
    ASSERT_EQ(f.opener->opened.size(), 1);
    f.bitly->respond = []() -> IntegrationConfigurationPtr { throw std::runtime_error("refused"); };
    // Uses up the first attempt: the state matches, but the exchange then throws.
    f.router.route(QStringLiteral("tessa-line://bitly/?code=x&state=STATE-1"));
    ASSERT_TRUE(waitUntil([&] { return model->canRetry(); }));
    EXPECT_FALSE(model->isLoading());
    EXPECT_TRUE(model->error().isValid());
    // The failed attempt's state is spent, so a retry needs a new one and cannot go on waiting for
    // STATE-1.
    EXPECT_FALSE(model->authSession()->isWaiting());

    f.bitly->respond = [] { return std::make_shared<FakeConfiguration>("bitly-1", "bitly", "someone"); };
    // Set before retry, which builds its attempt from the integration's current configuration type
    // and so picks up STATE-2.
    f.bitly->setConfigurationType(IntegrationConfigurationType::webSession(webSession("bitly", "STATE-2")));
    model->retry();
    // Retry clears the old error at once, before the new attempt has any result.
    EXPECT_FALSE(model->canRetry());
    EXPECT_FALSE(model->error().isValid());
    ASSERT_EQ(f.opener->opened.size(), 2);
    EXPECT_EQ(AuthSessionModel::queryState(f.opener->opened.at(1)), QStringLiteral("STATE-2"));

    // Only the new attempt's state is taken.
    f.router.route(QStringLiteral("tessa-line://bitly/?code=x&state=STATE-1"));
    settleEvents();
    // Still the one call of the failed attempt; its old state started nothing.
    EXPECT_EQ(f.bitly->calls.size(), 1);
    f.router.route(QStringLiteral("tessa-line://bitly/?code=y&state=STATE-2"));
    ASSERT_TRUE(waitUntil([&] { return completions == 1; }));
    EXPECT_EQ(f.bitly->calls.last(), QStringLiteral("callback tessa-line://bitly/?code=y&state=STATE-2"));
    EXPECT_EQ(f.integrations->log, QStringList{"add bitly-1"});
    // One handler after two attempts: the retry replaced the first attempt's route and did not add
    // a second.
    EXPECT_EQ(f.router.handlers().size(), 1);
}

TEST_F(ConfigurationModelTest, HttpServiceNeedsAnHttpEndpointAndNamedPairs) {
    auto model = make(f.custom);
    // A new form starts as a POST that is not form encoded; both are changed further down.
    EXPECT_TRUE(model->isPost());
    EXPECT_FALSE(model->isFormEncoded());
    model->setUrlParameterKey("url");
    struct Case {
        const char *endpoint;
        bool valid;
    };
    // The endpoint needs the scheme http or https and a host. A leading space is refused and not
    // trimmed away. The order counts, because the last entry stays in the form and is the address
    // submitted below.
    for (const Case &c : QList<Case>{{"", false},
                                     {"shorten", false},
                                     {"/api/shorten", false},
                                     {"ftp://short.example/api", false},
                                     {"javascript:alert(1)", false},
                                     {"https://", false},
                                     {" https://short.example/api", false},
                                     {"https://short example/api", false},
                                     {"http://short.example", true},
                                     {"https://short.example/api?x=1", true}}) {
        SCOPED_TRACE(c.endpoint);
        model->setEndpoint(QString::fromLatin1(c.endpoint));
        EXPECT_EQ(model->canSubmit(), c.valid);
        // An empty field blocks Add without being marked as wrong: for "" the first character is
        // zero, so the expected value is false although the endpoint is not valid.
        EXPECT_EQ(model->endpointIsInvalid(), !c.valid && *c.endpoint);
    }
    model->setUrlParameterKey("");
    EXPECT_FALSE(model->canSubmit());
    model->setUrlParameterKey("url");

    // A value without a name blocks the whole form, since it would otherwise be dropped from the
    // request without a word.
    model->headers()->setValue(0, "secret-without-name");
    EXPECT_FALSE(model->canSubmit());
    // Naming the row is enough; the value typed before is kept and sent.
    model->headers()->setKey(0, "Authorization");
    EXPECT_TRUE(model->canSubmit());
    model->body()->setKey(0, "domain");
    model->body()->setValue(0, "x.example");
    // Set before the switch to GET, so the check on the content type shows that the switch does
    // not reset it.
    model->setFormEncoded(true);
    model->setPost(false);

    model->submit();
    ASSERT_TRUE(waitUntil([&] { return completions == 1; }));
    ASSERT_EQ(f.custom->requests.size(), 1);
    const IntegrationHTTPRequest &sent = f.custom->requests.first();
    EXPECT_EQ(sent.httpMethod, IntegrationHTTPRequest::HTTPMethod::GET);
    // GET hides the content type but keeps it.
    EXPECT_EQ(sent.contentType, IntegrationHTTPRequest::ContentType::form);
    EXPECT_EQ(sent.endpointURL, QUrl("https://short.example/api?x=1"));
    // The spare empty row of the editor does not turn into a header with an empty name.
    EXPECT_EQ(sent.headers, (QMap<QString, QString>{{"Authorization", "secret-without-name"}}));
    EXPECT_EQ(sent.body, (QMap<QString, QString>{{"domain", "x.example"}}));
    EXPECT_EQ(sent.urlParameterKey, "url");
    EXPECT_EQ(sent.slugParameterKey, "");
}

TEST_F(ConfigurationModelTest, EditingAnHttpServiceStartsFromItsRequest) {
    IntegrationHTTPRequest request;
    request.httpMethod = IntegrationHTTPRequest::HTTPMethod::GET;
    request.contentType = IntegrationHTTPRequest::ContentType::form;
    request.endpointURL = QUrl("https://short.example/api");
    request.headers = {{"X-Key", "k"}};
    request.body = {{"a", "1"}, {"b", "2"}};
    request.urlParameterKey = "long";
    request.slugParameterKey = "slug";
    // Stored in the repository below as well, because an edit is refused when its configuration is
    // no longer there.
    const auto stored = std::make_shared<FakeHttpConfiguration>("custom-service-short.example", request);
    f.integrations->store({stored});
    auto model = make(f.custom, stored);
    EXPECT_EQ(model->endpoint(), "https://short.example/api");
    EXPECT_FALSE(model->isPost());
    EXPECT_TRUE(model->isFormEncoded());
    EXPECT_EQ(rowsOf(*model->headers()), (Rows{{"X-Key", "k"}, {"", ""}}));
    EXPECT_EQ(rowsOf(*model->body()), (Rows{{"a", "1"}, {"b", "2"}, {"", ""}}));
    EXPECT_EQ(model->title(),
              localizedFormat("settings.integrations.configuration.credentials.title-edit", {"Fake custom-service"}));
    // The answer has to carry the edited configuration's id, or the edit would be refused as one
    // for another account.
    f.custom->respond = [stored] { return stored; };
    model->submit();
    ASSERT_TRUE(waitUntil([&] { return completions == 1; }));
    EXPECT_EQ(f.custom->calls, QStringList{"update request custom-service-short.example"});
    ASSERT_EQ(f.custom->requests.size(), 1);
    // Nothing was changed in the form, so the request has to come back equal in every compared
    // field, with no trace of the spare rows.
    EXPECT_EQ(f.custom->requests.first(), request);
}

// ---- Integrations list model

// Whether a replaced or closed model has gone (its deletion is deferred).
bool deleted(const QPointer<IntegrationConfigurationViewModel> &model) {
    return waitUntil([&] {
        // Qt does not deliver deferred deletions when events are merely processed, so they are
        // sent by their type on each round of the wait.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return model.isNull();
    });
}

// Adds a list to the configuration fixture. Members of a derived class are destroyed before those
// of its base, so the list goes before the container and router it was given.
struct ListModelTest : ConfigurationModelTest {
    IntegrationsListViewModel list{f.container, &f.router};
};

TEST_F(ListModelTest, MirrorsTheRepositoryOnALaterTurn) {
    f.integrations->store({std::make_shared<FakeConfiguration>("tinycc-1", "tinycc", "me")});
    // Built after the configuration was stored, to show that even existing entries reach a new
    // list on a later turn and not in its constructor.
    IntegrationsListViewModel fresh(f.container, &f.router);
    EXPECT_TRUE(fresh.configurations().isEmpty());
    settleEvents();
    ASSERT_EQ(fresh.configurations().size(), 1);
    const QVariantMap row = fresh.configurationEntries().first().toMap();
    EXPECT_EQ(row["name"], "Fake tinycc");
    EXPECT_EQ(row["account"], "me");
    EXPECT_EQ(row["logo"], "icon.tinycc");
    // Removal goes to the repository by id, and the list follows when the change comes back to it.
    fresh.remove("tinycc-1");
    settleEvents();
    EXPECT_TRUE(fresh.configurations().isEmpty());
    EXPECT_EQ(fresh.supportedIntegrationEntries().size(), 4);
}

// The fakes above all have logos; the app's own integrations must too, as
// drawings we ship (the picker and list rows draw them by name).
TEST(IntegrationLogoTest, EveryShippedIntegrationDrawsAShippedLogo) {
    platform::MemoryCloudStore store;
    platform::MemoryKeychain keychain;
    const QList<SupportedIntegration> supported =
        defaultSupportedIntegrations(store, platform::NetworkHttpClient::shared(), keychain);
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(supported.isEmpty());
    for (const SupportedIntegration &entry : supported) {
        const IntegrationLogoResource logo = entry.integration->logo();
        // A non-empty path means that the logo's name leads to a drawing in the app and does not
        // depend on the desktop's icon theme.
        EXPECT_FALSE(ui::IconItem::fallbackPath(logo.name()).isEmpty())
            << qPrintable(entry.integration->id()) << " asks for " << qPrintable(logo.name());
    }
}

TEST_F(ListModelTest, AnIntegrationWithoutSettingsIsAddedAtOnceAndOnlyOnce) {
    // False says that no form was opened. The integration has nothing to ask, so it is added
    // straight away, and the result arrives later.
    EXPECT_FALSE(list.showSetupFlow(QStringLiteral("isgd")));
    ASSERT_TRUE(waitUntil([&] { return f.integrations->configurations().size() == 1; }));
    EXPECT_EQ(list.setupConfigurationViewModel(), nullptr);
    // The second attempt fails as a duplicate. There is no form to show the error, so the list
    // itself holds it.
    EXPECT_FALSE(list.showSetupFlow(QStringLiteral("isgd")));
    ASSERT_TRUE(waitUntil([&] { return list.errorTexts().has_value(); }));
    EXPECT_EQ(list.errorTexts()->errorDescription(), localizedFormat("integrations.error.duplicate", {"Fake isgd"}));
    // Both attempts are counted, the refused one included: the event records the choice and not
    // its success.
    EXPECT_EQ(f.analytics->described, (QStringList{"connect_integration {context=settings, integration=isgd}",
                                                   "connect_integration {context=settings, integration=isgd}"}));
    // An invalid QVariant clears the error, which is how a closed error dialog can reset it.
    list.setError(QVariant());
    EXPECT_FALSE(list.errorTexts());
}

TEST_F(ListModelTest, SetupSheetClosesOnCancelAndCompletion) {
    list.didPressAddButton();
    EXPECT_TRUE(list.isSetupFlowVisible());
    EXPECT_TRUE(list.showSetupFlow(QStringLiteral("tinycc")));
    EXPECT_EQ(f.analytics->described, QStringList{"connect_integration {context=settings, integration=tinycc}"});
    QPointer<IntegrationConfigurationViewModel> setup = list.setupConfigurationViewModel();
    ASSERT_TRUE(setup);
    EXPECT_FALSE(setup->isEditing());
    // Cancel closes the form and leaves the picker open, so that another service can be chosen;
    // completion further down closes both.
    setup->cancel();
    EXPECT_EQ(list.setupConfigurationViewModel(), nullptr);
    EXPECT_TRUE(list.isSetupFlowVisible());
    // The form is detached from the list at once and deleted later, since it is still running its
    // own cancel when the list lets go of it.
    ASSERT_TRUE(deleted(setup));

    list.showSetupFlow(QStringLiteral("tinycc"));
    setup = list.setupConfigurationViewModel();
    setup->setUsername("me");
    setup->setApiKey("k");
    setup->submit();
    // Covers the run as well as the deletion, because the form is let go when its submit has
    // completed.
    ASSERT_TRUE(deleted(setup));
    EXPECT_EQ(list.setupConfigurationViewModel(), nullptr);
    EXPECT_FALSE(list.isSetupFlowVisible());
    settleEvents();
    EXPECT_EQ(list.configurations().size(), 1);
}

TEST_F(ListModelTest, EditingOpensForKnownIntegrationsOnly) {
    // No integration goes by the name gone, so the second row stands for a service the app no
    // longer supports.
    f.integrations->store({std::make_shared<FakeConfiguration>("tinycc-1", "tinycc", "me"),
                           std::make_shared<FakeConfiguration>("gone-1", "gone")});
    settleEvents();
    // An integration no longer supported shows a question mark.
    const QVariantList rows = list.configurationEntries();
    EXPECT_EQ(rows[0].toMap()["logo"], "icon.tinycc");
    EXPECT_EQ(rows[0].toMap()["knownIntegration"], true);
    EXPECT_EQ(rows[1].toMap()["logo"], "dialog-question-symbolic");
    EXPECT_EQ(rows[1].toMap()["knownIntegration"], false);
    // Without an integration there is nothing to build a form from, so the request is ignored.
    list.startEditing("gone-1");
    EXPECT_EQ(list.editingConfigurationViewModel(), nullptr);
    list.startEditing("tinycc-1");
    QPointer<IntegrationConfigurationViewModel> editing = list.editingConfigurationViewModel();
    ASSERT_TRUE(editing);
    EXPECT_TRUE(editing->isEditing());
    EXPECT_EQ(editing->username(), "me");
    editing->cancel();
    EXPECT_EQ(list.editingConfigurationViewModel(), nullptr);
    // The connect event belongs to adding; opening an edit must not count as one.
    EXPECT_TRUE(f.analytics->described.isEmpty());
}

TEST_F(ListModelTest, ClosingAfterTheListIsGoneDoesNothing) {
    auto owner = std::make_unique<IntegrationsListViewModel>(f.container, &f.router);
    owner->showSetupFlow(QStringLiteral("tinycc"));
    IntegrationConfigurationViewModel *setup = owner->setupConfigurationViewModel();
    // Takes the form out of its parent's ownership. Otherwise destroying the list would delete it
    // too, and the test could not use it afterwards.
    setup->setParent(nullptr);
    std::unique_ptr<IntegrationConfigurationViewModel> kept(setup);
    owner.reset();
    // The cancel callback leads back to the destroyed list and has to notice that it is gone.
    kept->cancel();
    kept->setUsername("me");
    kept->setApiKey("k");
    syncWait(kept->submit("me", "", "k"));
    // Storing goes through the repository and not through the list, so it works without one.
    EXPECT_EQ(f.integrations->configurations().size(), 1);
}

// ---- Affiliate accounts

struct AffiliateTest : ::testing::Test {
    // An empty optional opens the form for a new account. The callback counts closes, which
    // separates a stored account from a refused one.
    std::unique_ptr<AffiliateAccountConfigurationViewModel> make(std::optional<AffiliateAccount> editing = {}) {
        return std::make_unique<AffiliateAccountConfigurationViewModel>(std::move(editing), f.container,
                                                                        [this] { ++closes; });
    }
    IntegrationsFixture f;
    int closes = 0;
};

// Blank decides between absent and present but trims nothing: spaces with a line break become no
// name at all, while the spaces around Shop are stored with it.
TEST_F(AffiliateTest, NameAndCampaignAreAbsentWhenBlankAndTheTokenIsKeptAsTyped) {
    struct Case {
        const char *name;
        QString accountName, token, campaign;
        std::optional<QString> storedName;
        std::optional<QString> storedCampaign;
    };
    const QList<Case> cases = {
        {"plain", "Shop", "tag-21", "spring", QString("Shop"), QString("spring")},
        {"empty optionals", "", "tag-21", "", std::nullopt, std::nullopt},
        {"blank optionals", "  \n", "tag-21", "\t ", std::nullopt, std::nullopt},
        {"spaces around text stay", " Shop ", " tag-21 ", " c ", QString(" Shop "), QString(" c ")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one repository, and each expects to find exactly its own account there.
        f.affiliates->store({});
        auto model = make();
        model->setAccountName(c.accountName);
        model->setToken(c.token);
        model->setCampaign(c.campaign);
        model->submit();
        ASSERT_EQ(f.affiliates->accounts().size(), 1);
        const AffiliateAccount stored = f.affiliates->accounts().first();
        EXPECT_EQ(stored.name(), c.storedName);
        EXPECT_EQ(stored.token(), c.token);
        EXPECT_EQ(stored.campaign(), c.storedCampaign);
        // The merchant was not touched, so this is the default of a new form, as is the active
        // state below.
        EXPECT_EQ(stored.merchant(), AffiliateMerchant::apple);
        EXPECT_TRUE(stored.active());
    }
    // One event for each case, so four for the four accounts created.
    EXPECT_EQ(f.analytics->described.size(), cases.size());
    EXPECT_EQ(f.analytics->described.first(), "create_affiliate_account {merchant=apple}");
}

TEST_F(AffiliateTest, ABlankTokenIsNeverStored) {
    auto model = make();
    // Null and three spaces are both blank. submit is called against canSubmit on purpose, because
    // it has to refuse on its own.
    for (const QString &token : {QString(), QString("   ")}) {
        model->setToken(token);
        EXPECT_FALSE(model->canSubmit());
        model->submit();
    }
    EXPECT_TRUE(f.affiliates->accounts().isEmpty());
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(f.analytics->described.isEmpty());
}

TEST_F(AffiliateTest, EditingKeepsIdMerchantAndStateAndOffersNoMerchantChange) {
    // Inactive and without a name, so the edit can be seen to keep a state that differs from a new
    // account's defaults.
    const AffiliateAccount account(AffiliateMerchant::ebay, false, std::nullopt, "camp-1", std::nullopt);
    f.affiliates->store({account});
    auto model = make(account);
    // The last of the 13 merchants, counted from zero.
    EXPECT_EQ(model->merchantIndex(), 12);
    EXPECT_EQ(model->tokenPlaceholder(), localized("AffiliateAccountEbayTokenPlaceholder"));
    EXPECT_EQ(model->accountName(), "");
    // Ignored while editing: index 0 would be amazonBR, but the account stays with its merchant,
    // and so does the kind of token it holds.
    model->setMerchantIndex(0);
    EXPECT_EQ(model->merchant(), AffiliateMerchant::ebay);
    model->setToken("camp-2");
    model->submit();
    ASSERT_EQ(f.affiliates->accounts().size(), 1);
    const AffiliateAccount stored = f.affiliates->accounts().first();
    EXPECT_EQ(stored.id(), account.id());
    EXPECT_EQ(stored.merchant(), AffiliateMerchant::ebay);
    EXPECT_FALSE(stored.active());
    EXPECT_EQ(stored.token(), "camp-2");
    // The missing name was shown as an empty field and goes back as absent, not as an empty
    // string.
    EXPECT_EQ(stored.name(), std::nullopt);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(f.analytics->described.isEmpty());

    auto adding = make();
    // The same call does take effect on a new account.
    adding->setMerchantIndex(0);
    EXPECT_EQ(adding->merchant(), AffiliateMerchant::amazonBR);
    EXPECT_EQ(adding->merchantNames().size(), 13);
}

// The form closes after a successful write, so a refused one leaves the typed token on screen next
// to the error.
TEST_F(AffiliateTest, AStoreThatRefusesKeepsTheFormOpenWithTheError) {
    f.affiliates->broken = true;
    auto model = make();
    model->setToken("tag");
    model->submit();
    EXPECT_EQ(closes, 0);
    EXPECT_FALSE(model->error().isNull());
}

TEST_F(AffiliateTest, ListMirrorsTogglesAndDeletes) {
    const AffiliateAccount a(AffiliateMerchant::amazonDE, true, QString("Books"), "tag-21", QString("c"));
    const AffiliateAccount b(AffiliateMerchant::apple, true, std::nullopt, "at-1", std::nullopt);
    f.affiliates->store({a, b});
    AffiliateAccountsListViewModel list(f.container);
    // The list starts empty even though accounts are stored, and fills on the next event turn.
    EXPECT_TRUE(list.accounts().isEmpty());
    settleEvents();
    ASSERT_EQ(list.accounts().size(), 2);

    list.toggle(a);
    settleEvents();
    // A copy with just the active flag changed, so comparing whole accounts shows that the toggle
    // left the rest alone.
    AffiliateAccount expected = a;
    expected.setActive(false);
    EXPECT_EQ(list.accounts().first(), expected);

    list.remove(b);
    list.toggle(b);  // no longer stored: nothing changes
    settleEvents();
    EXPECT_EQ(list.accounts(), QList<AffiliateAccount>{expected});

    list.startEditing(expected);
    EXPECT_TRUE(list.configurationViewModel()->isEditing());
    EXPECT_TRUE(f.analytics->described.isEmpty());
    // Replaces the open edit form with one for a new account. The log then holds this one event,
    // so opening the edit recorded none.
    list.didPressAddButton();
    EXPECT_FALSE(list.configurationViewModel()->isEditing());
    EXPECT_EQ(f.analytics->described, QStringList{"add_affiliate_account"});
    list.configurationViewModel()->cancel();
    EXPECT_EQ(list.configurationViewModel(), nullptr);
}

TEST_F(AffiliateTest, CloseAfterTheListIsGoneDoesNothing) {
    auto list = std::make_unique<AffiliateAccountsListViewModel>(f.container);
    list->didPressAddButton();
    AffiliateAccountConfigurationViewModel *form = list->configurationViewModel();
    // Without this the form would be deleted together with its parent list.
    form->setParent(nullptr);
    std::unique_ptr<AffiliateAccountConfigurationViewModel> kept(form);
    // Turns null if something deletes the form, which would show a close callback reaching past
    // the destroyed list.
    const QPointer<AffiliateAccountConfigurationViewModel> alive(form);
    list.reset();
    // Submitting closes the form through the gone list: the account is stored
    // all the same, and nothing deletes the form but its owner.
    kept->setToken("tag-21");
    kept->submit();
    settleEvents();
    ASSERT_EQ(f.affiliates->accounts().size(), 1);
    EXPECT_EQ(f.affiliates->accounts().first().token(), "tag-21");
    // A second close through the missing list, this time after a submit; it must neither store
    // again nor delete the form.
    kept->cancel();
    settleEvents();
    EXPECT_TRUE(alive);
    EXPECT_EQ(f.affiliates->accounts().size(), 1);
}

}  // namespace
}  // namespace tessa::test
