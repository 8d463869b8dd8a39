// The account section's model: it follows the account repository, signs out
// and opens the account portal, and its portal flag always ends false.
#include "support/recording_url_opener.h"
#include "uikit/account/account_fixture.h"

#include "TessalineKit/account/router.h"
#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/localized_error.h"
#include "TessalineKit/services/backend_errors.h"
#include "TessalineUIKit/account/account_settings_view_model.h"
#include "TessalineUIKit/design/screen_state.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tessa::test {
namespace {

using SettingsModel = ui::AccountSettingsViewModel;

// Drives the account section's model without a window, with scripted repositories on one side and
// a recording URL opener on the other. Tests publish accounts and read the state back, or start a
// sign-out or portal request and look at the error, the loading flag and the addresses handed
// over. The scripted requests finish within the call unless hold is set, in which case release()
// ends them. The opener is installed process-wide, so it is set before each test and cleared after
// it.
class AccountSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { URLOpener::setPlatformOpener(opener); }
    void TearDown() override { URLOpener::setPlatformOpener(nullptr); }

    // No error reads as an empty string, which lets a table of cases write "nothing shown" as "".
    static QString errorTitle(const SettingsModel &model) {
        return model.error().isValid() ? model.error().value<ui::AnyLocalizedError>().errorDescription() : QString();
    }

    std::shared_ptr<ScriptedAuthRepository> auth = std::make_shared<ScriptedAuthRepository>();
    std::shared_ptr<ScriptedUserRepository> user = std::make_shared<ScriptedUserRepository>();
    std::shared_ptr<RecordingUrlOpener> opener = std::make_shared<RecordingUrlOpener>();
};

TEST_F(AccountSettingsTest, TheStateFollowsTheAccountRepository) {
    {
        // The first model lives in its own block and is gone before the account is published. The
        // second is built afterwards, which shows that a new model picks up an account already
        // there.
        SettingsModel model(auth, user);
        EXPECT_EQ(model.state(), SettingsModel::State::LoggedOut);
        EXPECT_EQ(model.email(), "");
    }
    auth->publish(sampleAccount());
    SettingsModel model(auth, user);
    EXPECT_EQ(model.state(), SettingsModel::State::LoggedIn);
    EXPECT_EQ(model.email(), "ada@example.com");
    EXPECT_EQ(model.fullName(), "Ada Lovelace");

    QSignalSpy changes(&model, &SettingsModel::stateChanged);
    auth->publish(sampleAccount());  // the same account again
    EXPECT_EQ(changes.count(), 0);
    auth->publish(std::nullopt);
    EXPECT_EQ(model.state(), SettingsModel::State::LoggedOut);
    auth->publish(sampleAccount("grace@example.com"));
    EXPECT_EQ(model.state(), SettingsModel::State::LoggedIn);
    EXPECT_EQ(model.email(), "grace@example.com");
    // Signing out and signing in as grace make two changes; the repeated account before them added
    // none.
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(AccountSettingsTest, SigningOutLeavesTheStateToTheRepositoryAndShowsOnlyTextedFailures) {
    auth->publish(sampleAccount());
    SettingsModel model(auth, user);

    auth->nextError = std::make_exception_ptr(GenericError());
    model.signOut();
    EXPECT_EQ(errorTitle(model), localized("generic-error"));
    EXPECT_EQ(model.state(), SettingsModel::State::LoggedIn);
    // Clears the first failure, so that the next check can tell whether the second one sets an
    // error of its own.
    model.setError(QVariant());

    // Having no session to end is a failure without a message to the user, unlike the generic
    // error above.
    auth->nextError = std::make_exception_ptr(AuthError(AuthError::noSession));
    model.signOut();
    EXPECT_FALSE(model.error().isValid());

    model.signOut();
    // The list holds "signOut" three times: the two failed attempts reached the repository as
    // well.
    EXPECT_EQ(auth->calls, QStringList(3, "signOut"));
    EXPECT_EQ(model.state(), SettingsModel::State::LoggedIn);  // until the repository says otherwise
    auth->publish(std::nullopt);
    EXPECT_EQ(model.state(), SettingsModel::State::LoggedOut);
    EXPECT_FALSE(model.error().isValid());
}

// Each case gives the addresses that must be opened and the error text that must be shown. A plain
// std::runtime_error carries no text for the user and shows nothing, while a model without a user
// repository shows the generic error.
TEST_F(AccountSettingsTest, ThePortalOpensOnceAndItsFlagAlwaysEndsFalse) {
    struct Case {
        const char *name;
        std::exception_ptr error;
        bool withUserRepository;
        QList<QUrl> opened;
        QString shown;
    };
    const QUrl portal = user->url;
    const QString generic = localized("generic-error");
    const QList<Case> cases = {
        {"the backend hands out the address", nullptr, true, {portal}, ""},
        {"the backend refuses",
         std::make_exception_ptr(RemoteError("Your session has ended.")),
         true,
         {},
         "Your session has ended."},
        {"a failure without text", std::make_exception_ptr(std::runtime_error("socket")), true, {}, ""},
        {"no user repository", nullptr, false, {}, generic},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        opener->opened.clear();
        // Holding the request makes the loading flag visible between the call and release().
        // Without a repository there is nothing to hold, and the outcome is there as soon as
        // openAccountPortal() returns.
        user->hold = c.withUserRepository;
        user->error = c.error;
        SettingsModel model(auth, c.withUserRepository ? user : nullptr);
        model.openAccountPortal();
        if (c.withUserRepository) {
            EXPECT_TRUE(model.isAccountPortalLoading());
            // No address may be handed over before the repository has answered.
            EXPECT_TRUE(opener->opened.isEmpty());
            user->release();
        }
        EXPECT_FALSE(model.isAccountPortalLoading());
        EXPECT_EQ(opener->opened, c.opened);
        EXPECT_EQ(errorTitle(model), c.shown);
    }
}

// The portal that nothing opens is said: no browser took it, or the
// identity service answered with no web address, which goes nowhere.
TEST_F(AccountSettingsTest, APortalThatOpensNothingIsSaid) {
    // handedOver counts the addresses that reach the platform opener. With no browser it is 1 and
    // the portal is unopened but not refused; the file address is refused before the opener sees
    // it, so it is 0 and both flags are true.
    const struct {
        const char *what;
        QUrl address;
        bool browserOpens;
        int handedOver;
        bool unopened;
        bool refused;
    } cases[] = {
        {"opened", QUrl("https://accounts.tessaline.example/user"), true, 1, false, false},
        {"no browser", QUrl("https://accounts.tessaline.example/user"), false, 1, true, false},
        {"a file", QUrl("file:///etc/passwd"), true, 0, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        opener->opened.clear();
        opener->opens = c.browserOpens;
        user->url = c.address;
        SettingsModel model(auth, user);
        model.openAccountPortal();
        EXPECT_EQ(opener->opened.size(), c.handedOver);
        EXPECT_EQ(model.accountPortal()->unopened(), c.unopened);
        EXPECT_EQ(model.accountPortal()->refused(), c.refused);
    }
    opener->opens = true;
}

TEST_F(AccountSettingsTest, AModelGoneDuringThePortalRequestOpensNothing) {
    user->hold = true;
    auto model = std::make_unique<SettingsModel>(auth, user);
    model->openAccountPortal();
    // The model goes while its request is still held, so the answer from release() arrives with
    // nobody to receive it. The late answer must neither touch the destroyed model nor open the
    // address.
    model.reset();
    user->release();
    EXPECT_TRUE(opener->opened.isEmpty());
}

TEST_F(AccountSettingsTest, EachSheetOpeningGetsAFreshFlowAndAChangeOfAccountClosesTheSheet) {
    using Credentials = ui::AccountCredentialsViewModel;
    SettingsModel model(auth, user);
    EXPECT_FALSE(model.isCredentialsPresented());

    model.presentCredentials(Credentials::Mode::SignUp);
    // A QPointer turns null when its object is deleted, which is how the end of this test sees the
    // old flow go.
    QPointer<Credentials> first = model.credentialsModel();
    ASSERT_TRUE(first);
    EXPECT_TRUE(model.isCredentialsPresented());
    EXPECT_EQ(first->mode(), Credentials::Mode::SignUp);
    EXPECT_EQ(first->repo(), auth);
    // Leaves a mark in the first flow, so that the empty email further down proves the next one is
    // new.
    first->setEmail("ada@example.com");
    model.presentCredentials(Credentials::Mode::SignIn);  // a second press while open
    // While the sheet is open another request is ignored, even one for the other mode, so what was
    // typed is kept.
    EXPECT_EQ(model.credentialsModel(), first);

    model.dismissCredentials();
    EXPECT_FALSE(model.isCredentialsPresented());
    EXPECT_EQ(model.credentialsModel(), first) << "kept for the closing screen";
    model.presentCredentials(Credentials::Mode::SignIn);
    ASSERT_NE(model.credentialsModel(), nullptr);
    EXPECT_NE(model.credentialsModel(), first);
    EXPECT_EQ(model.credentialsModel()->mode(), Credentials::Mode::SignIn);
    EXPECT_EQ(model.credentialsModel()->email(), "");
    // The replaced flow is removed by a deferred delete, which waits for an event loop that is not
    // running here. Sending those events by hand carries it out; nullptr means for objects of any
    // receiver.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first) << "the old flow goes once its screen has";

    // The second flow is still presented at this point, so it is the change of account that closes
    // the sheet.
    auth->publish(sampleAccount());
    EXPECT_FALSE(model.isCredentialsPresented());
    auth->publish(std::nullopt);
    EXPECT_FALSE(model.isCredentialsPresented()) << "signed out again, without the sheet";
}

}  // namespace
}  // namespace tessa::test
