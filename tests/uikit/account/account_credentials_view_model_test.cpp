// The sign-in and sign-up model over a scripted account repository: which
// form reaches which repository call, the steps, the usage events, and that
// every outcome (also a failure without text, also a run that overlaps
// another) leaves no operation showing as running.
#include "uikit/account/account_fixture.h"

#include "TessalineKit/account/auth_repository.h"
#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/localized_error.h"
#include "TessalineUIKit/account/account_credentials_view_model.h"
#include "TessalineUIKit/design/screen_state.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace tessa::test {
namespace {

using Model = ui::AccountCredentialsViewModel;
using Loading = Model::LoadingState;

// gtest builds a new fixture object for each test, so the scripted repository and the recorder
// start empty every time. Within one test they are shared: calls, answers and a pending error
// carry over from one model to the next unless the test clears them.
class AccountCredentialsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The adapter is registered through static calls, so it is not tied to the life of the
        // fixture. The reset comes before the registration here and is repeated in TearDown, so a
        // recorder from one test does not hear the events of the next.
        Analytics::resetForTesting();
        Analytics::registerAdapter(recorder);
    }
    void TearDown() override { Analytics::resetForTesting(); }

    // Each model is new but they all use the same repository. Setting `hold`, `answer` or
    // `nextError` on it therefore also affects a model that was made earlier.
    std::unique_ptr<Model> make(Model::Mode mode) { return std::make_unique<Model>(repo, mode); }
    // A model in the code step for `email`.
    std::unique_ptr<Model> atCodeStep(Model::Mode mode = Model::Mode::SignIn) {
        auto model = make(mode);
        // All three fields are filled, although sign-in needs the address alone, so the form is
        // complete in either mode and the submit below reaches the code step.
        model->setEmail("ada@example.com");
        model->setFirstName("Ada");
        model->setLastName("Lovelace");
        model->submit();
        // An EXPECT, because gtest's ASSERT macros return without a value and cannot stand in a
        // function that returns a model. The state can be read straight after submit(): with
        // `hold` unset the scripted call finishes without waiting.
        EXPECT_EQ(model->state(), Model::State::VerficationCode);
        repo->calls.clear();
        recorder->events.clear();
        return model;
    }
    // Returns an empty string when no error is set, which lets a table row say "nothing shown"
    // with "". An error with an empty description would look the same here, so tests that care
    // also check isValid().
    static QString errorTitle(const Model &model) {
        return model.error().isValid() ? model.error().value<ui::AnyLocalizedError>().errorDescription() : QString();
    }

    std::shared_ptr<ScriptedAuthRepository> repo = std::make_shared<ScriptedAuthRepository>();
    std::shared_ptr<EventRecorder> recorder = std::make_shared<EventRecorder>();
};

TEST_F(AccountCredentialsTest, TheAddressStepCallsTheRepositoryOnlyWithACompleteFormOfItsMode) {
    // `calls` is the whole expected record of the repository for one press. An empty list goes
    // with a state that stays at Credentials, since the step moves on only after a call was made.
    struct Case {
        const char *name;
        Model::Mode mode;
        QString email, first, last;
        QStringList calls;
        Model::State state;
    };
    // The rows pin down two limits of the check: sign-in reads the address alone, and a field
    // counts as filled when it is not empty. Two spaces are therefore sent untrimmed and recorded
    // as "signIn:" followed by both spaces.
    const QList<Case> cases = {
        {"sign-in with an address",
         Model::Mode::SignIn,
         "ada@example.com",
         "",
         "",
         {"signIn:ada@example.com"},
         Model::State::VerficationCode},
        {"sign-in ignores the names",
         Model::Mode::SignIn,
         "ada@example.com",
         "Ada",
         "L",
         {"signIn:ada@example.com"},
         Model::State::VerficationCode},
        {"sign-in without an address", Model::Mode::SignIn, "", "Ada", "Lovelace", {}, Model::State::Credentials},
        {"an address of spaces is sent as typed",
         Model::Mode::SignIn,
         "  ",
         "",
         "",
         {"signIn:  "},
         Model::State::VerficationCode},
        {"sign-up with all three",
         Model::Mode::SignUp,
         "ada@example.com",
         "Ada",
         "Lovelace",
         {"signUp:ada@example.com,Ada,Lovelace"},
         Model::State::VerficationCode},
        {"sign-up without a last name",
         Model::Mode::SignUp,
         "ada@example.com",
         "Ada",
         "",
         {},
         Model::State::Credentials},
        {"sign-up without a first name",
         Model::Mode::SignUp,
         "ada@example.com",
         "",
         "Lovelace",
         {},
         Model::State::Credentials},
        {"sign-up without an address", Model::Mode::SignUp, "", "Ada", "Lovelace", {}, Model::State::Credentials},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The repository and the recorder outlive the loop's models, so without clearing them the
        // second row would also see the first row's call and event.
        repo->calls.clear();
        recorder->events.clear();
        auto model = make(c.mode);
        model->setEmail(c.email);
        model->setFirstName(c.first);
        model->setLastName(c.last);
        model->submit();
        EXPECT_EQ(repo->calls, c.calls);
        EXPECT_EQ(model->state(), c.state);
        // The event marks the press and not the request: it is expected once in every row, also
        // for sign-up and for an incomplete form that calls nothing.
        EXPECT_EQ(recorder->events, QStringList{"sign_in email"});
        EXPECT_EQ(model->loadingState(), Loading::Idle);
        EXPECT_FALSE(model->error().isValid());
        EXPECT_FALSE(model->isCompleted());
    }
}

// Which empty fields a press finds missing, in the form's order, and how it
// says so.
TEST(AccountCredentialsRules, APressNamesTheFieldsItsStepNeedsThatAreEmpty) {
    using State = Model::State;
    // The rule is a static function of plain values, so this test needs no model, repository or
    // fixture. `said` is the full sentence, and an empty one means that the press may go ahead.
    struct Case {
        Model::Mode mode;
        State state;
        QString email, first, last, code;
        QString said;
    };
    // The rows cover how one, two and three names are joined: "A.", "A and B.", "A, B and C." The
    // last row shows that the code step looks at the code alone, as an empty address is not
    // reported there. A single space counts as filled.
    const QList<Case> cases = {
        {Model::Mode::SignIn, State::Credentials, "", "", "", "", "Enter your email address."},
        {Model::Mode::SignIn, State::Credentials, "", "Ada", "Lovelace", "", "Enter your email address."},
        {Model::Mode::SignIn, State::Credentials, "ada@example.com", "", "", "", ""},
        {Model::Mode::SignIn, State::Credentials, " ", "", "", "", ""},
        {Model::Mode::SignUp, State::Credentials, "", "", "", "",
         "Enter your first name, last name and email address."},
        {Model::Mode::SignUp, State::Credentials, "", "Ada", "", "", "Enter your last name and email address."},
        {Model::Mode::SignUp, State::Credentials, "ada@example.com", "", "", "",
         "Enter your first name and last name."},
        {Model::Mode::SignUp, State::Credentials, "ada@example.com", "", "Lovelace", "", "Enter your first name."},
        {Model::Mode::SignUp, State::Credentials, "", "Ada", "Lovelace", "", "Enter your email address."},
        {Model::Mode::SignUp, State::Credentials, "ada@example.com", "Ada", "Lovelace", "", ""},
        {Model::Mode::SignUp, State::VerficationCode, "ada@example.com", "Ada", "Lovelace", "",
         "Enter your verification code."},
        {Model::Mode::SignIn, State::VerficationCode, "ada@example.com", "", "", "", "Enter your verification code."},
        {Model::Mode::SignIn, State::VerficationCode, "", "", "", "123456", ""},
    };
    for (const Case &c : cases) {
        // These rows have no name, so the trace is built from the inputs. A failing sign-up row
        // with only a first name reads "sign-up [|Ada||]".
        SCOPED_TRACE(testing::Message() << (c.mode == Model::Mode::SignUp ? "sign-up" : "sign-in")
                                        << (c.state == State::VerficationCode ? " code" : "") << " ["
                                        << c.email.toStdString() << "|" << c.first.toStdString() << "|"
                                        << c.last.toStdString() << "|" << c.code.toStdString() << "]");
        EXPECT_EQ(Model::missingFieldsMessage(c.mode, c.state, c.email, c.first, c.last, c.code), c.said);
    }
}

// A press of an incomplete form sends nothing and says what is missing,
// again at each such press; the text follows the fields as they are typed
// and goes once none is missing, until another press finds one empty.
TEST_F(AccountCredentialsTest, AnIncompletePressSendsNothingAndSaysWhatIsMissing) {
    auto model = make(Model::Mode::SignUp);
    // The spy is connected before the first press and is not cleared, so the sizes expected below
    // are running totals of incomplete presses.
    QSignalSpy told(model.get(), &Model::submittedIncomplete);
    // A new form is empty but says nothing yet; the text waits for a press.
    EXPECT_EQ(model->missingFields(), "");
    model->submit();
    EXPECT_EQ(repo->calls, QStringList{});
    EXPECT_EQ(model->missingFields(), "Enter your first name, last name and email address.");
    EXPECT_EQ(told.size(), 1);
    // A setter alone shortens the text. The signal count does not move with it: the next press
    // brings it from 1 to 2, so typing has added nothing.
    model->setFirstName("Ada");
    EXPECT_EQ(model->missingFields(), "Enter your last name and email address.");
    model->submit();
    EXPECT_EQ(told.size(), 2);
    model->setLastName("Lovelace");
    model->setEmail("ada@example.com");
    EXPECT_EQ(model->missingFields(), "");
    // Once the text has gone, emptying a field does not bring it back. The earlier press no longer
    // counts, and the next incomplete one has to raise the text again.
    model->setEmail("");
    EXPECT_EQ(model->missingFields(), "");
    model->submit();
    EXPECT_EQ(model->missingFields(), "Enter your email address.");
    EXPECT_EQ(told.size(), 3);
    model->setEmail("ada@example.com");
    // The form is complete this time, so the press goes to the repository and the signal count
    // stays at 3.
    model->submit();
    EXPECT_EQ(repo->calls, QStringList{"signUp:ada@example.com,Ada,Lovelace"});
    EXPECT_EQ(model->state(), Model::State::VerficationCode);
    EXPECT_EQ(told.size(), 3);

    // The same rule holds in the next step, now for the code. The repository still has the single
    // sign-up call, so the empty code was not sent.
    model->submit();
    EXPECT_EQ(model->missingFields(), "Enter your verification code.");
    EXPECT_EQ(told.size(), 4);
    EXPECT_EQ(repo->calls.size(), 1);
}

// A change of mode before the flow started: what the form misses now.
TEST_F(AccountCredentialsTest, WhatIsMissingFollowsAChangeOfMode) {
    auto model = make(Model::Mode::SignUp);
    model->submit();
    // An ASSERT, since the text after the change of mode means little unless the longer sign-up
    // text was there first.
    ASSERT_EQ(model->missingFields(), "Enter your first name, last name and email address.");
    // No second press is needed. The model works the text out again for the new mode, so three
    // missing fields shrink to the address that sign-in requires.
    model->setMode(Model::Mode::SignIn);
    EXPECT_EQ(model->missingFields(), "Enter your email address.");
}

TEST_F(AccountCredentialsTest, TheCodeStepNamesTheAddressAndKeepsARejectedCode) {
    auto model = make(Model::Mode::SignIn);
    model->setEmail("ada@example.com");
    // The subtitle belongs to the code step. While the address is still being entered it stays
    // empty, although the address is already set.
    EXPECT_TRUE(model->subtitle().isEmpty());
    model->submit();
    EXPECT_EQ(model->subtitle(),
              localizedFormat("account-credentials.subtitle.verification-code", {"ada@example.com"}));
    EXPECT_TRUE(model->subtitle().contains("ada@example.com"));
    repo->calls.clear();
    recorder->events.clear();

    // Empty: only the event.
    model->submit();
    // The verification code has not been set yet, so this press finds it empty and stops before
    // the repository, after the event was recorded.
    EXPECT_TRUE(repo->calls.isEmpty());
    EXPECT_EQ(recorder->events, QStringList{"submit_verification_code"});

    // Not complete yet: the code stays for a correction, no alert.
    repo->answer = false;
    // The spaces check that the code is passed on as typed: the recorded call is "code:" with " 12
    // 34 " appended, and the field keeps the same text.
    model->setVerificationCode(" 12 34 ");
    model->submit();
    EXPECT_EQ(repo->calls, QStringList{"code: 12 34 "});
    EXPECT_EQ(model->state(), Model::State::VerficationCode);
    EXPECT_EQ(model->verificationCode(), " 12 34 ");
    EXPECT_FALSE(model->isCompleted());
    EXPECT_FALSE(model->error().isValid());
    EXPECT_EQ(model->loadingState(), Loading::Idle);

    repo->answer = true;
    model->setVerificationCode("123456");
    model->submit();
    // The list was not cleared after the rejected code, so it holds both attempts in order.
    EXPECT_EQ(repo->calls, (QStringList{"code: 12 34 ", "code:123456"}));
    EXPECT_TRUE(model->isCompleted());
    // Completion is a flag of its own and not a further state: the model stays at the code step
    // when it is done.
    EXPECT_EQ(model->state(), Model::State::VerficationCode);
    // One event for each press since the clearing above: the empty code, the rejected one and the
    // accepted one.
    EXPECT_EQ(recorder->events, QStringList(3, "submit_verification_code"));
}

TEST_F(AccountCredentialsTest, EveryFailureEndsTheOperationAndOnlyATextedOneIsShown) {
    // One row is one way to start an operation, combined with one error. A set `provider` means
    // that signIn() is used in place of submit(), and an empty `shown` means that no error text is
    // expected.
    struct Case {
        const char *name;
        bool codeStep;
        std::optional<ThirdPartyAuthentication> provider;
        std::exception_ptr error;
        QString shown;
    };
    const QString generic = localized("generic-error");
    // An exception_ptr can be rethrown any number of times, so several rows share the same two
    // errors.
    const std::exception_ptr localizedFailure = std::make_exception_ptr(GenericError());
    // The repository's own "nothing pending" error has no text to show.
    const std::exception_ptr untexted = std::make_exception_ptr(AuthError(AuthError::noSession));
    const QList<Case> cases = {
        {"address step, texted", false, std::nullopt, localizedFailure, generic},
        {"address step, untexted", false, std::nullopt, untexted, ""},
        {"code step, texted", true, std::nullopt, localizedFailure, generic},
        {"code step, untexted", true, std::nullopt, untexted, ""},
        {"Apple, texted", false, ThirdPartyAuthentication::apple, localizedFailure, generic},
        {"Google, untexted", false, ThirdPartyAuthentication::google, untexted, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // atCodeStep() has already filled in the address. The other path starts from an empty form
        // and sets it on the next line, so all rows can expect the same address at the end.
        auto model = c.codeStep ? atCodeStep() : make(Model::Mode::SignIn);
        if (!c.codeStep) model->setEmail("ada@example.com");
        // Set in the address step and the provider rows too, where it is not sent, so that every
        // row can check that a failure leaves the typed code alone.
        model->setVerificationCode("123456");
        // Must follow atCodeStep(): the repository throws this in whichever call comes next, so
        // set any earlier it would fail the address step and not the code.
        repo->nextError = c.error;
        if (c.provider)
            model->signIn(*c.provider);
        else
            model->submit();
        EXPECT_EQ(model->loadingState(), Loading::Idle);
        EXPECT_EQ(errorTitle(*model), c.shown);
        EXPECT_FALSE(model->isCompleted());
        // A failure does not move the form: it stays in the step from which it was sent.
        EXPECT_EQ(model->state(), c.codeStep ? Model::State::VerficationCode : Model::State::Credentials);
        EXPECT_EQ(model->email(), "ada@example.com");
        EXPECT_EQ(model->verificationCode(), "123456");

        // The alert's dismissal clears it; the same form can be sent again.
        model->setError(QVariant());
        EXPECT_FALSE(model->error().isValid());
        repo->calls.clear();
        if (c.provider)
            model->signIn(*c.provider);
        else
            model->submit();
        // The scripted error was used up by the first attempt, so this one goes through. Exactly
        // one call shows that the model took the request, which it refuses while an operation
        // still counts as running.
        EXPECT_EQ(repo->calls.size(), 1);
    }
}

TEST_F(AccountCredentialsTest, NoSecondOperationStartsWhileOneRuns) {
    // With this set the call stops at the repository's gate and submit() returns with the
    // operation open. That makes the state in between visible to the test.
    repo->hold = true;
    auto model = make(Model::Mode::SignIn);
    model->setEmail("ada@example.com");
    model->submit();
    EXPECT_EQ(model->loadingState(), Loading::Manual);
    // Return in the field, the button, a provider: none starts anything.
    model->submit();
    model->signIn(ThirdPartyAuthentication::apple);
    EXPECT_EQ(repo->calls, QStringList{"signIn:ada@example.com"});
    // The refused presses leave no event either, so they are turned away before anything is
    // recorded.
    EXPECT_EQ(recorder->events, QStringList{"sign_in email"});
    // release() also settles the event loop, so the waiting call has finished by the next line. It
    // does not unset `hold`, which is why the code call below stops at the gate as well.
    repo->release();
    EXPECT_EQ(model->loadingState(), Loading::Idle);
    EXPECT_EQ(model->state(), Model::State::VerficationCode);

    model->setVerificationCode("123456");
    model->submit();
    EXPECT_EQ(model->loadingState(), Loading::Manual);
    model->submit();
    EXPECT_EQ(repo->calls, (QStringList{"signIn:ada@example.com", "code:123456"}));
    repo->release();
    EXPECT_TRUE(model->isCompleted());
    EXPECT_EQ(model->loadingState(), Loading::Idle);
}

TEST_F(AccountCredentialsTest, AProviderSignInShowsItsOwnProgressAndItsAnswer) {
    for (const auto provider : {ThirdPartyAuthentication::apple, ThirdPartyAuthentication::google}) {
        const bool apple = provider == ThirdPartyAuthentication::apple;
        SCOPED_TRACE(apple ? "apple" : "google");
        repo->calls.clear();
        recorder->events.clear();
        // Set again in each round, because the end of the round before leaves `hold` false and
        // `answer` true.
        repo->hold = true;
        repo->answer = false;
        auto model = make(Model::Mode::SignUp);
        model->signIn(provider);
        EXPECT_EQ(recorder->events, QStringList{apple ? "sign_in apple" : "sign_in google"});
        // The loading state tells which control is busy, so that a view can show progress on one
        // button: Apple or Google here, Manual for the form.
        EXPECT_EQ(model->loadingState(), apple ? Loading::Apple : Loading::Google);
        model->submit();  // nothing while it runs
        repo->release();
        EXPECT_EQ(repo->calls, QStringList{apple ? "provider:apple" : "provider:google"});
        EXPECT_EQ(model->loadingState(), Loading::Idle);
        // An answer of false is not a failure. The model goes back to idle without completing and
        // without an error.
        EXPECT_FALSE(model->isCompleted());
        EXPECT_FALSE(model->error().isValid());

        // Second round on the same model, this time without a wait and with a positive answer. It
        // also shows that a sign-in which did not complete can be tried again.
        repo->hold = false;
        repo->answer = true;
        model->signIn(provider);
        EXPECT_TRUE(model->isCompleted());
        // A provider sign-in completes from the address step without passing through the code
        // step.
        EXPECT_EQ(model->state(), Model::State::Credentials);
    }
}

TEST_F(AccountCredentialsTest, AModelGoneDuringACallIsLeftAlone) {
    repo->hold = true;
    auto model = make(Model::Mode::SignIn);
    model->setEmail("ada@example.com");
    model->submit();
    // The model is destroyed while its call is still suspended at the gate. The repository lives
    // on in the fixture, so the call can be resumed afterwards.
    model.reset();
    // Setting the error this late works because the repository looks at it after the gate. The
    // resumed call therefore throws into a flow whose model is already gone.
    repo->nextError = std::make_exception_ptr(GenericError());
    repo->release();
    // Getting this far without a crash is the main point; the count adds that the resumed call did
    // not start another.
    EXPECT_EQ(repo->calls.size(), 1);
}

TEST_F(AccountCredentialsTest, TheModeIsFixedOnceTheFlowHasStarted) {
    auto model = make(Model::Mode::SignIn);
    // Nothing has been submitted yet, so the change is taken.
    model->setMode(Model::Mode::SignUp);
    EXPECT_EQ(model->mode(), Model::Mode::SignUp);
    model->setEmail("ada@example.com");
    model->setFirstName("Ada");
    model->setLastName("Lovelace");
    model->submit();
    // By now the code for the sign-up is awaited. The change is ignored, and mode() keeps telling
    // what the repository was asked for.
    model->setMode(Model::Mode::SignIn);
    EXPECT_EQ(model->mode(), Model::Mode::SignUp);
    EXPECT_EQ(repo->calls, QStringList{"signUp:ada@example.com,Ada,Lovelace"});
}

}  // namespace
}  // namespace tessa::test
