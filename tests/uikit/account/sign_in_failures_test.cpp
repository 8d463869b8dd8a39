// What the sign-in form shows when the identity service (a fake one on
// 127.0.0.1) or the network refuses a step of the e-mail flow: each failure
// a message that says what to do, the form kept as typed and ready again.
#include "fakes/fake_identity_server.h"
#include "support/recording_url_opener.h"
#include "support/sync_wait.h"

#include "TessalineKit/account/auth_repository_implementation.h"
#include "TessalineKit/account/router.h"
#include "TessalineKit/account/sign_in_error.h"
#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/user_default_storage.h"
#include "TessalineUIKit/account/account_credentials_view_model.h"
#include "TessalineUIKit/design/screen_state.h"
#include "platform/defaults/memory_defaults_suite.h"
#include "platform/http/http_client.h"
#include "platform/identity/identity_client.h"
#include "platform/keychain/memory_keychain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace tessa::test {
namespace {

using Model = ui::AccountCredentialsViewModel;
using FailureKind = SignInError::Kind;

const QString ada = QStringLiteral("ada@example.com");

// Builds an error answer in the service's JSON form. refusal(422, "verification_expired") has the
// body {"errors":[{"code":"verification_expired","message":"Refused."}]}. The message is the same
// in every refusal, so only the status and the code can tell one case from another.
ScriptedResponse refusal(int status, const char *code) {
    const QJsonObject body{{"errors", QJsonArray{QJsonObject{{"code", code}, {"message", "Refused."}}}}};
    return ScriptedResponse(status, QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString());
}

// Joins a real identity client and repository to the fake service. The constructor makes neither:
// start() does, so that a test can build them anew for each of its cases against a new server.
class SignInFailures : public ::testing::Test {
protected:
    // The setting is process-wide and holds a plain pointer to a member of this fixture, which is
    // why the destructor has to clear it.
    SignInFailures() { setSharedDefaults(&suite); }
    ~SignInFailures() override {
        // The repository goes while the shared defaults still point at the living suite. The
        // pointer is cleared before the members, the suite among them, are destroyed.
        repository.reset();
        setSharedDefaults(nullptr);
    }

    // Needs `server` to be set, since the client's base address is read from it. A failed
    // assertion in here ends this helper only, not the test that called it.
    void start() {
        platform::IdentityClient::Configuration configuration;
        configuration.baseUrl = server->baseUrl();
        // The client gets plain pointers to `http` and `keychain`. Both are declared before it in
        // the fixture and are therefore destroyed after it.
        client = std::make_shared<platform::IdentityClient>(configuration, &http, &keychain, opener);
        repository = std::make_shared<AuthRepositoryImplementation>(TessalineEnvironment::production, client, &router);
        // A case arranges its failure only after this wait, so that the failure meets the sign-in
        // step and not the client's own loading.
        ASSERT_TRUE(waitUntil([&] { return client->isLoaded(); }));
    }
    // Submits the form and waits for its operation to end.
    static void submit(Model &model) {
        // The wait below relies on submit() leaving Idle before it returns. Were the model still
        // Idle then, the wait would end at once and the checks would read the form before its
        // answer.
        model.submit();
        ASSERT_TRUE(waitUntil([&] { return model.loadingState() == Model::LoadingState::Idle; }));
    }
    // Without an error the result is an empty string, so a case that shows nothing fails in the
    // comparison of texts and not in reading the variant.
    static QString title(const Model &model) {
        return model.error().isValid() ? model.error().value<ui::AnyLocalizedError>().errorDescription() : QString();
    }
    static QString message(const Model &model) {
        return model.error().isValid() ? model.error().value<ui::AnyLocalizedError>().recoverySuggestion() : QString();
    }

    platform::MemoryDefaultsSuite suite;
    std::unique_ptr<FakeIdentityServer> server;
    platform::NetworkHttpClient http;
    platform::MemoryKeychain keychain;
    std::shared_ptr<RecordingUrlOpener> opener = std::make_shared<RecordingUrlOpener>();
    Router router;
    std::shared_ptr<platform::IdentityClient> client;
    std::shared_ptr<AuthRepositoryImplementation> repository;
};

// Each case runs the form up to the step under test, sets the failure, submits, and compares what
// is shown with the texts of the expected error kind.
TEST_F(SignInFailures, EachRefusalShowsWhatToDoAndKeepsTheForm) {
    // A pattern, not a fixed path: [^/]+ stands for the sign-in's id, whatever the service gave
    // it. Some of the cases capture the string by reference, so it has to be declared before them.
    const std::string attempt = "/v1/client/sign_ins/[^/]+/attempt_first_factor";
    struct Case {
        const char *name;
        Model::Mode mode;
        bool atCode;  // the address step passes first; the code fails
        // Runs just before the last submit: after the address step where `atCode` is set,
        // otherwise before the only one.
        std::function<void(FakeIdentityServer &)> arrange;
        FailureKind shown;
    };
    // Several causes share one kind: the refused code and status 429 both give tooManyAttempts,
    // while an empty 503 and an HTML page with status 200 both give unavailable. The unknown
    // address and the wrong code script nothing; there the fake's own answer is the refusal.
    const QList<Case> cases = {
        {"an address without an account", Model::Mode::SignIn, false, [](FakeIdentityServer &) {},
         FailureKind::noAccount},
        {"a sign-up with an address that has an account", Model::Mode::SignUp, false,
         [](FakeIdentityServer &s) { s.addUser(ada); }, FailureKind::accountExists},
        {"an address the service refuses", Model::Mode::SignIn, false,
         [](FakeIdentityServer &s) { s.on("POST", "/v1/client/sign_ins", refusal(422, "form_param_format_invalid")); },
         FailureKind::invalidAddress},
        {"a wrong code", Model::Mode::SignIn, true, [](FakeIdentityServer &) {}, FailureKind::incorrectCode},
        {"an expired code", Model::Mode::SignIn, true,
         [&](FakeIdentityServer &s) { s.on("POST", attempt, refusal(422, "verification_expired")); },
         FailureKind::expiredCode},
        {"too many wrong codes", Model::Mode::SignIn, true,
         [&](FakeIdentityServer &s) { s.on("POST", attempt, refusal(422, "verification_failed")); },
         FailureKind::tooManyAttempts},
        {"too many requests", Model::Mode::SignIn, false,
         [](FakeIdentityServer &s) { s.on("POST", "/v1/client/sign_ins", refusal(429, "too_many_requests")); },
         FailureKind::tooManyAttempts},
        {"no network", Model::Mode::SignIn, false, [](FakeIdentityServer &s) { s.stop(); }, FailureKind::offline},
        {"a server failure without text", Model::Mode::SignIn, false,
         [](FakeIdentityServer &s) { s.on("POST", "/v1/client/sign_ins", ScriptedResponse(503, "")); },
         FailureKind::unavailable},
        {"an answer that is not the service's", Model::Mode::SignIn, true,
         [&](FakeIdentityServer &s) { s.on("POST", attempt, ScriptedResponse(200, "<html>", "text/html")); },
         FailureKind::unavailable},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh service, user and client for each case.
        repository.reset();
        // This replaces the server of the case before. The new one has its own address and no
        // users, which is why start() has to follow.
        server = std::make_unique<FakeIdentityServer>();
        // The address step passes only for a known user. The other cases start without one, and
        // the sign-up case adds it in its own arrange().
        if (c.atCode) server->addUser(ada);
        start();
        Model model(repository, c.mode);
        model.setEmail(ada);
        model.setFirstName("Ada");
        model.setLastName("Lovelace");
        if (c.atCode) {
            submit(model);
            // Without this check a form still at the address would send the address again below,
            // and the case would test the wrong step.
            ASSERT_EQ(model.state(), Model::State::VerficationCode) << title(model).toStdString();
            model.setVerificationCode("000000");
        }
        // Set only now, because a failure in place earlier could already stop the loading or the
        // address step that has to pass first.
        c.arrange(*server);
        submit(model);

        // The expected texts come from the error type itself, so the test holds which kind is
        // chosen and not how it is worded.
        const SignInError expected(c.shown);
        EXPECT_EQ(title(model), expected.localizedDescription());
        // A kind without a suggestion would compare equal as an empty text; the next check then
        // fails, so each kind listed here must offer advice.
        EXPECT_EQ(message(model), expected.localizedRecoverySuggestion().value_or(QString()));
        EXPECT_FALSE(message(model).isEmpty());
        // The form stays at the step that failed: a refused code does not send the user back to
        // the address.
        EXPECT_EQ(model.state(), c.atCode ? Model::State::VerficationCode : Model::State::Credentials);
        EXPECT_EQ(model.email(), ada);
        EXPECT_EQ(model.verificationCode(), c.atCode ? "000000" : "");
        EXPECT_FALSE(model.isCompleted());
    }
}

TEST(SignInErrorTest, AGivenUpSignInAndOtherErrorsPassUnchanged) {
    using Step = SignInError::Step;
    // Gives the kind of a SignInError and nullopt for another exception. A null pointer must not
    // be passed in, since rethrowing one is undefined.
    const auto kindOf = [](const std::exception_ptr &error) -> std::optional<FailureKind> {
        try {
            std::rethrow_exception(error);
        } catch (const SignInError &e) {
            return e.kind();
        } catch (...) {
            return std::nullopt;
        }
    };
    // A newer provider page replaced this one, or the app is quitting: the
    // user did that, nothing to tell.
    const std::exception_ptr replaced =
        std::make_exception_ptr(platform::IdentityError(0, "redirect_cancelled", "Replaced."));
    // Two exception pointers are equal only when they refer to the same exception object, so this
    // shows that the error was neither wrapped nor made anew.
    EXPECT_EQ(SignInError::from(replaced, Step::provider), replaced);
    const std::exception_ptr cancelled = std::make_exception_ptr(
        platform::HttpTransportError(platform::HttpTransportError::Kind::Cancelled, "Cancelled."));
    EXPECT_EQ(SignInError::from(cancelled, Step::address), cancelled);
    const std::exception_ptr own = std::make_exception_ptr(GenericError());
    EXPECT_EQ(SignInError::from(own, Step::code), own);
    // Compared as a pointer and not through kindOf, which would have to rethrow it.
    EXPECT_EQ(SignInError::from(nullptr, Step::code), nullptr);

    // A malformed field is the address on the first step, the code on the
    // second.
    const std::exception_ptr malformed =
        std::make_exception_ptr(platform::IdentityError(422, "form_param_format_invalid", "Malformed."));
    EXPECT_EQ(kindOf(SignInError::from(malformed, Step::address)), FailureKind::invalidAddress);
    EXPECT_EQ(kindOf(SignInError::from(malformed, Step::code)), FailureKind::incorrectCode);
    // With neither address nor code at this step, the same refusal becomes the general kind.
    EXPECT_EQ(kindOf(SignInError::from(malformed, Step::provider)), FailureKind::unavailable);
    const std::exception_ptr timedOut = std::make_exception_ptr(
        platform::HttpTransportError(platform::HttpTransportError::Kind::TimedOut, "Timed out."));
    EXPECT_EQ(kindOf(SignInError::from(timedOut, Step::provider)), FailureKind::offline);
    // An answer that came too slowly came: the connection is not to blame.
    const std::exception_ptr tooSlow = std::make_exception_ptr(
        platform::HttpTransportError(platform::HttpTransportError::Kind::AnswerTooSlow, "Too slowly."));
    EXPECT_EQ(kindOf(SignInError::from(tooSlow, Step::address)), FailureKind::tooSlow);
    // An answer that came too slowly has a title of its own but shares its advice with the
    // unavailable service.
    EXPECT_EQ(SignInError(FailureKind::tooSlow).localizedDescription(),
              localized(QStringLiteral("account-credentials.error.too-slow")));
    EXPECT_EQ(SignInError(FailureKind::tooSlow).localizedRecoverySuggestion(),
              SignInError(FailureKind::unavailable).localizedRecoverySuggestion());
}

}  // namespace
}  // namespace tessa::test
