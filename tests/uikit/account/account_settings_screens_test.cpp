// The account section of the general settings offscreen: who is signed in
// (the name only when there is one), the manage button's progress, the
// alert of a failed action, and the sign-in sheet with a fresh flow for each
// opening that goes away when the account changes; with
// TESSALINE_GALLERY_DIR set each state renders in light and dark.
#include "support/message_trap.h"
#include "support/recording_url_opener.h"
#include "support/sync_wait.h"
#include "uikit/account/account_fixture.h"
#include "uikit/assistive_tools.h"
#include "uikit/screen_harness.h"

#include "TessalineKit/account/router.h"
#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/localized_error.h"
#include "TessalineUIKit/account/account_credentials_view_model.h"
#include "TessalineUIKit/account/account_settings_view_model.h"

#include <QAccessible>
#include <QTest>

#include <gtest/gtest.h>

namespace tessa::test {
namespace {

using SettingsModel = ui::AccountSettingsViewModel;
using Credentials = ui::AccountCredentialsViewModel;

// The section as the general pane holds it: in its settings group.
const QString sectionDocument = QStringLiteral(R"(import QtQuick
import QtQuick.Layouts
import Tessaline.UI
SettingsPane {
    SettingsGroup {
        title: Strings.localized("settings.account")
        AccountSettingsView {
            objectName: "section"
            Layout.fillWidth: true
            model: givenModel
        }
    }
}
)");

// Loads the account section into an offscreen window, works it by mouse and keys, and reads back
// what it shows through items found by objectName. A test publishes an account on the scripted
// auth repository, load() builds a new model over it and hands that to the QML, and later
// publishes reach the screen through the same model. The scripted repositories can hold a request
// open, so a busy state can be looked at before release() ends it. After a publish or release the
// test calls settle(), since the screen catches up in the event loop.
class AccountSectionTest : public ::testing::Test {
protected:
    void SetUp() override { URLOpener::setPlatformOpener(opener); }
    // The QML holds a plain pointer to the model, so the document is unloaded before the model is
    // destroyed. The platform opener is shared by the whole process and is cleared so that it does
    // not carry over into the next test.
    void TearDown() override {
        harness.unload();
        model.reset();
        URLOpener::setPlatformOpener(nullptr);
    }

    // Assigning the new model destroys the former one, so a test that loads again must call
    // harness.unload() first, while the old document still has a living model. A failed ASSERT_NE
    // leaves just this function; the calling test goes on with the failure recorded.
    void load() {
        model = std::make_unique<SettingsModel>(auth, user);
        ASSERT_NE(harness.load(sectionDocument, {{"givenModel", QVariant::fromValue(model.get())}}, QSize(612, 600)),
                  nullptr);
        settle();
    }
    // qWait keeps the event loop running for another 20 ms, so that work queued by the first pass,
    // such as a focus change or a short timer, gets its turn as well.
    void settle() {
        settleEvents();
        QTest::qWait(20);
    }
    // Also what popups show, which sits in the window's overlay.
    QList<QQuickItem *> all(const QString &name) {
        QList<QQuickItem *> out;
        QList<QQuickItem *> pending{harness.window()->contentItem()};
        // The walk takes items from the front and appends their children at the back, so it goes
        // level by level and matches nearer the root come first. It follows childItems(), the
        // visual tree, and not QObject ownership.
        while (!pending.isEmpty()) {
            QQuickItem *next = pending.takeFirst();
            if (next->objectName() == name) out << next;
            pending << next->childItems();
        }
        return out;
    }
    // Hidden items of the same name are passed over, and isVisible() is also false for an item
    // inside a hidden parent. The result is null when nothing visible has the name, which is what
    // shown() tests.
    QQuickItem *item(const char *name) {
        for (QQuickItem *found : all(QString::fromLatin1(name)))
            if (found->isVisible()) return found;
        return nullptr;
    }
    bool shown(const char *name) { return item(name) != nullptr; }
    // Call this for an item known to be visible: the pointer from item() is used without a check.
    QString text(const char *name) { return item(name)->property("text").toString(); }
    void click(const char *name) {
        QQuickItem *target = item(name);
        ASSERT_NE(target, nullptr) << name;
        // mouseClick expects window coordinates, so the centre is mapped out of the item's own. An
        // item of 100 by 40 placed at (10, 20) is clicked at (60, 40).
        QTest::mouseClick(harness.window(), Qt::LeftButton, {},
                          target->mapToScene({target->width() / 2, target->height() / 2}).toPoint());
        settle();
    }
    QObject *sheet() const { return harness.find<QObject>("credentialsSheet"); }
    // What a screen reader calls the open sheet.
    QString sheetName() {
        QQuickItem *frame = item("sheetFrame");
        return frame ? AssistiveTools::read(frame)->text(QAccessible::Name) : QStringLiteral("(no sheet)");
    }
    void key(Qt::Key k) {
        QTest::keyClick(harness.window(), k);
        settle();
    }
    bool hasKeys(const char *name) {
        // Focus may arrive some time after the event that moves it, so this polls. The item is
        // looked up again on each try because it may not be visible yet on the first.
        return waitUntil([&] {
            QQuickItem *target = item(name);
            return target && target->hasActiveFocus();
        });
    }
    // Meant for failure messages: gtest evaluates the streamed text when an expectation has
    // failed, so it tells where the focus is at that moment. The class name helps when the focused
    // item has no objectName.
    QString keysAt() {
        QQuickItem *at = harness.window()->activeFocusItem();
        return at ? at->objectName() + " (" + at->metaObject()->className() + ")" : QStringLiteral("nowhere");
    }
    // Either property counts as open, so the sheet is closed here when both are false. A popup
    // still running its exit transition is visible although it is no longer opened.
    bool sheetOpen() const { return sheet()->property("opened").toBool() || sheet()->property("visible").toBool(); }
    // The text lives in an inner item that the field exposes as its input property. An empty
    // result also covers a field whose property holds no item.
    QString fieldText(const char *field) {
        auto *input = qvariant_cast<QQuickItem *>(item(field)->property("input"));
        return input ? input->property("text").toString() : QString();
    }

    MessageTrap trap;
    ScreenHarness harness;
    std::shared_ptr<ScriptedAuthRepository> auth = std::make_shared<ScriptedAuthRepository>();
    std::shared_ptr<ScriptedUserRepository> user = std::make_shared<ScriptedUserRepository>();
    std::shared_ptr<RecordingUrlOpener> opener = std::make_shared<RecordingUrlOpener>();
    // Members are destroyed in reverse order, which would take the model before the harness; the
    // explicit unload in TearDown() keeps the QML from outliving it.
    std::unique_ptr<SettingsModel> model;
};

// An empty name in the table means the fullName item must not be visible at all. The second
// account has no first or last name, so shown("fullName") is expected to be false, and its long
// address also tries the layout in the render.
TEST_F(AccountSectionTest, SignedInShowsTheNameOnlyWhenThereIsOne) {
    struct Case {
        const char *gallery;
        Account account;
        QString name;
    };
    const QList<Case> cases{
        {"account-settings-signed-in", sampleAccount(), "Ada Lovelace"},
        {"account-settings-signed-in-no-name",
         Account("user-2", "grace.hopper.with.a.long.address@example.com", QDateTime(), std::nullopt, std::nullopt),
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.gallery);
        // The view of the previous pass still points at the model that load() is about to replace.
        harness.unload();
        auth->publish(c.account);
        load();
        EXPECT_TRUE(shown("loggedInView"));
        EXPECT_FALSE(shown("loggedOutView"));
        EXPECT_EQ(shown("fullName"), !c.name.isEmpty());
        if (!c.name.isEmpty()) {
            EXPECT_EQ(text("fullName"), c.name);
        }
        EXPECT_EQ(text("email"), c.account.email());
        EXPECT_EQ(text("manageAccountButton"), localized("account-settings.manage-account.cta"));
        EXPECT_EQ(text("logOutButton"), localized("account-settings.log-out.cta"));
        harness.render(c.gallery);
    }
}

TEST_F(AccountSectionTest, ManageShowsProgressWhileThePortalLoadsAndSignOutSwitchesTheView) {
    auth->publish(sampleAccount());
    load();
    // With hold set the portal request stays pending after the click, which leaves time to check
    // the spinner; release() below lets it finish.
    user->hold = true;
    click("manageAccountButton");
    EXPECT_TRUE(item("manageAccountButton")->property("isLoading").toBool());
    EXPECT_NE(item("progressIndicator"), nullptr);
    // The progress belongs to the pressed button, not to the whole row.
    EXPECT_FALSE(item("logOutButton")->property("isLoading").toBool());
    QTest::qWait(150);  // the button widens for its spinner
    harness.render("account-settings-portal-loading");
    user->release();
    settle();
    EXPECT_FALSE(item("manageAccountButton")->property("isLoading").toBool());
    ASSERT_EQ(opener->opened.size(), 1);
    EXPECT_EQ(opener->opened.first(), QUrl("https://portal.example/account"));

    click("logOutButton");
    EXPECT_EQ(auth->calls, QStringList{"signOut"});
    // The click has just asked the repository to sign out. The view switches when the repository
    // publishes that there is no account, so the test does that itself.
    auth->publish(std::nullopt);
    settle();
    EXPECT_TRUE(shown("loggedOutView"));
    EXPECT_FALSE(shown("loggedInView"));
    EXPECT_FALSE(sheetOpen());
}

TEST_F(AccountSectionTest, AFailedActionShowsAnAlertAndDismissingItClearsTheError) {
    auth->publish(sampleAccount());
    load();
    user->error = std::make_exception_ptr(GenericError());
    click("manageAccountButton");
    ASSERT_TRUE(model->error().isValid());
    auto *alert = harness.find<QObject>("errorAlert");
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->property("visible").toBool()) << "the alert shows";
    EXPECT_TRUE(shown("loggedInView")) << "the section stays as it was";
    EXPECT_FALSE(item("manageAccountButton")->property("isLoading").toBool());
    harness.render("account-settings-error");

    QTest::keyClick(harness.window(), Qt::Key_Escape);
    settle();
    // Escape has to clear the model's error as well as hide the alert; the two are checked
    // separately.
    EXPECT_FALSE(model->error().isValid());
    EXPECT_FALSE(alert->property("visible").toBool());
}

TEST_F(AccountSectionTest, EachButtonOpensTheSheetWithAFreshFlowInItsMode) {
    AssistiveTools tools;
    load();
    EXPECT_TRUE(shown("loggedOutView"));
    EXPECT_EQ(text("noAccountTitle"), localized("account-settings.no-account.title"));
    EXPECT_EQ(text("noAccountSubtitle"), localized("account-settings.no-account.subtitle"));
    EXPECT_FALSE(sheetOpen());
    harness.render("account-settings-signed-out");

    click("signUpButton");
    ASSERT_TRUE(sheetOpen());
    Credentials *first = model->credentialsModel();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->mode(), Credentials::Mode::SignUp);
    EXPECT_EQ(first->repo(), auth);
    EXPECT_EQ(text("headerTitle"), localized("account-credentials.title.sign-up"));
    EXPECT_EQ(sheetName(), localized("account-credentials.title.sign-up")) << "named as it is titled";
    EXPECT_TRUE(shown("nameRow"));
    // The sheet gives focus to the inner input, not to the field around it, and may do so after
    // opening, hence the wait.
    EXPECT_TRUE(waitUntil([&] {
        return qvariant_cast<QQuickItem *>(item("firstNameField")->property("input"))->hasActiveFocus();
    })) << "the sheet takes the keyboard in its first field";
    // The keys go to the window and not to the field, so "Ada" reaches the model just when the
    // focus is really there and the field writes back to its flow.
    for (const char c : std::string("Ada")) QTest::keyClick(harness.window(), c);
    EXPECT_EQ(first->firstName(), "Ada");
    harness.render("account-settings-sign-up-sheet");

    click("cancelButton");
    EXPECT_FALSE(sheetOpen());
    // The model's flag must fall together with the popup, or the model would still count the sheet
    // as presented.
    EXPECT_FALSE(model->isCredentialsPresented());

    click("signInButton");
    ASSERT_TRUE(sheetOpen());
    Credentials *second = model->credentialsModel();
    ASSERT_NE(second, nullptr);
    // Compare addresses here and do not read through first: the replaced flow is deleted later by
    // the event loop.
    EXPECT_NE(second, first);
    EXPECT_EQ(second->mode(), Credentials::Mode::SignIn);
    EXPECT_EQ(text("headerTitle"), localized("account-credentials.title.sign-in"));
    EXPECT_EQ(sheetName(), localized("account-credentials.title.sign-in"));
    EXPECT_FALSE(shown("nameRow"));
    EXPECT_EQ(second->email(), "");
    EXPECT_EQ(second->firstName(), "");
    // An empty model does not prove an empty screen, so the field's own text is read too.
    EXPECT_EQ(fieldText("emailField"), "");
    harness.render("account-settings-sign-in-sheet");

    // Escape is the sheet's Cancel too.
    QTest::keyClick(harness.window(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(sheetOpen());
}

TEST_F(AccountSectionTest, SigningInInTheSheetClosesItAndShowsTheAccount) {
    load();
    click("signInButton");
    ASSERT_TRUE(sheetOpen());
    // The provider sign-in is started on the flow directly; what closes the sheet is the account
    // published next.
    model->credentialsModel()->signInWithGoogle();
    auth->publish(sampleAccount());
    settle();
    EXPECT_FALSE(sheetOpen());
    EXPECT_TRUE(shown("loggedInView"));
    EXPECT_EQ(text("email"), "ada@example.com");

    // Signed out again: the signed-out view, with no sheet.
    auth->publish(std::nullopt);
    settle();
    EXPECT_TRUE(shown("loggedOutView"));
    EXPECT_FALSE(sheetOpen());
}

// By the keys: a sign-in or sign-up finished in the sheet leaves them on
// the signed-in row's first button, and Sign out on Sign in; each change is
// told to screen readers.
TEST_F(AccountSectionTest, AfterTheAccountChangesTheKeysRestOnTheRowInItsPlaceAndTheChangeIsTold) {
    // Inside the loop this name hides the fixture's URL opener. Both buttons must lead to the same
    // end, as the signed-in row replaces either of them.
    for (const char *opener : {"signInButton", "signUpButton"}) {
        SCOPED_TRACE(opener);
        harness.unload();
        auth->publish(std::nullopt);
        // Made anew for each pass, so heard starts empty: entry 0 is the sign-in notice and entry
        // 1 the sign-out notice.
        Announcements told;
        load();
        told.listen(harness.window());
        item(opener)->forceActiveFocus(Qt::TabFocusReason);
        key(Qt::Key_Space);
        ASSERT_TRUE(sheetOpen());
        click("googleButton");
        auth->publish(sampleAccount());
        settle();
        ASSERT_FALSE(sheetOpen());
        EXPECT_TRUE(hasKeys("manageAccountButton")) << "the keys are on " << keysAt().toStdString();
        EXPECT_EQ(told.heard, QStringList{localized("account-settings.signed-in.notice").arg("ada@example.com")});

        key(Qt::Key_Tab);
        ASSERT_TRUE(hasKeys("logOutButton"));
        key(Qt::Key_Space);
        // The auth repository lives through both passes and its calls pile up, so the last entry
        // is the one that tells.
        EXPECT_EQ(auth->calls.last(), "signOut");
        auth->publish(std::nullopt);
        settle();
        EXPECT_TRUE(hasKeys("signInButton")) << "the keys are on " << keysAt().toStdString();
        // value(1) gives an empty string when there is no second entry, so a missing notice fails
        // the comparison instead of indexing past the end.
        EXPECT_EQ(told.heard.value(1), localized("account-settings.signed-out.notice"));
    }
}

// While Continue with Apple waits for a browser opened by hand: Escape on
// the alert of the page no browser opened gives the keys back to the
// button, and Sign up on the empty form says what is missing, sending
// nothing.
TEST_F(AccountSectionTest, WhileAProviderSignInWaitsTheKeysComeBackFromItsAlertAndAnEmptyFormSaysWhatIsMissing) {
    opener->opens = false;
    load();
    click("signUpButton");
    ASSERT_TRUE(sheetOpen());
    Announcements told;
    told.listen(harness.window());
    auth->hold = true;
    item("appleButton")->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Space);
    ASSERT_TRUE(item("appleButton")->property("isLoading").toBool());
    EXPECT_TRUE(hasKeys("appleButton")) << "the keys are on " << keysAt().toStdString();
    // The scripted sign-in is held and opens no page, so the test asks for one itself. With opens
    // set to false this brings up the alert with the address.
    URLOpener::open(QUrl("https://accounts.example/oauth?state=s1"));
    settle();
    ASSERT_TRUE(waitUntil([&] { return item("unopenedAddress") != nullptr; }));
    key(Qt::Key_Escape);
    EXPECT_FALSE(item("unopenedAddress"));
    EXPECT_TRUE(hasKeys("appleButton")) << "the keys are on " << keysAt().toStdString();
    key(Qt::Key_Space);
    EXPECT_EQ(auth->calls, QStringList{"provider:apple"}) << "a second press starts no second sign-in";

    click("primaryButton");
    const QString missing = model->credentialsModel()->missingFields();
    EXPECT_FALSE(missing.isEmpty());
    EXPECT_TRUE(shown("missingFields"));
    // The whole list is compared, so the missing fields must be told once and nothing else may be
    // announced before them.
    EXPECT_EQ(told.heard, QStringList{missing});
    EXPECT_EQ(auth->calls, QStringList{"provider:apple"});
    // Lets the held sign-in finish while the window and the model still exist.
    auth->release();
    settle();
}

TEST_F(AccountSectionTest, EveryControlIsNamed) {
    for (const bool signedIn : {false, true}) {
        harness.unload();
        // The explicit optional gives both branches a common type, which a bare Account and
        // nullopt would not have.
        auth->publish(signedIn ? std::optional(sampleAccount()) : std::nullopt);
        load();
        for (QQuickItem *child : harness.window()->contentItem()->findChildren<QQuickItem *>()) {
            // Names are required of items that are visible and take part in Tab order; decoration
            // and hidden views are left out.
            if (!child->isVisible() || !child->activeFocusOnTab()) continue;
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(child);
            ASSERT_NE(accessible, nullptr);
            EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty()) << child->metaObject()->className();
        }
    }
}

}  // namespace
}  // namespace tessa::test
