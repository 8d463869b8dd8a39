// The sign-in and sign-up screen and its provider buttons offscreen: what
// each owner's presentation shows, the keys, which button shows progress,
// closing on completion and Cancel only, the error alert; with
// TESSALINE_GALLERY_DIR set every presentation and state renders in light
// and dark.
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
#include "TessalineUIKit/design/screen_state.h"
#include "TessalineUIKit/design/terms_footer.h"
#include "platform/identity/identity_client.h"

#include <QAccessible>
#include <QTest>

#include <gtest/gtest.h>

namespace tessa::test {
namespace {

using Model = ui::AccountCredentialsViewModel;

// %1 and %2 take the names of enum values of AccountCredentialsView, such as DesktopSheet and
// Onboarding. `givenModel` is the name under which load() hands over the C++ model.
const QString credentialsDocument = QStringLiteral(R"(import QtQuick
import Tessaline.UI
AccountCredentialsView {
    model: givenModel
    presentation: AccountCredentialsView.%1
    context: AccountCredentialsView.%2
}
)");

// Runs the real QML screen over a real model, with the scripted repository beneath. Tests act
// through keys and clicks or directly on the model, call settle(), and then read the items by
// object name.
class AccountScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        Analytics::resetForTesting();
        Analytics::registerAdapter(recorder);
    }
    void TearDown() override {
        // Members are destroyed in reverse order, so the model would go before the harness.
        // Unloading here ends the screen while the model it is bound to still exists.
        harness.unload();
        Analytics::resetForTesting();
    }

    // A fresh model for the next load; the screen over the old one goes first.
    void fresh(Model::Mode mode) {
        // `root` is not reset here, so it must not be used again until load() has replaced it.
        harness.unload();
        model = std::make_unique<Model>(repo, mode);
    }
    void load(const char *presentation, const char *context, Model::Mode mode, QSize size = {}) {
        // `mode` counts only when there is no model yet. After fresh(), or when a test has
        // prepared the model itself, that model is shown as it is, with its own mode and state.
        if (!model) model = std::make_unique<Model>(repo, mode);
        root = harness.load(credentialsDocument.arg(presentation, context),
                            {{"givenModel", QVariant::fromValue(model.get())}}, size);
        // An ASSERT in a helper leaves the helper and not the test; the lines after load() still
        // run when the document could not be loaded.
        ASSERT_NE(root, nullptr);
        settle();
    }
    void settle() {
        settleEvents();
        // The short wait lets timers and the window's own events run in addition to what is
        // already queued.
        QTest::qWait(10);
    }
    QQuickItem *item(const char *name) const { return harness.find(QString::fromLatin1(name)); }
    // An item that does not exist counts as not shown, the same as a hidden one. A view is thus
    // free to leave a part out or to hide it.
    bool shown(const char *name) const {
        QQuickItem *found = item(name);
        return found && found->isVisible();
    }
    // Expects the item to exist; for a part that may be missing ask shown() first.
    QString text(const char *name) const { return item(name)->property("text").toString(); }
    // The named field is a wrapper. The item that takes the text and the keyboard focus is the one
    // in its `input` property, so focus checks have to look there.
    QQuickItem *input(const char *fieldName) const {
        QQuickItem *field = item(fieldName);
        return field ? qvariant_cast<QQuickItem *>(field->property("input")) : nullptr;
    }
    bool focused(const char *fieldName) const {
        // Polls for up to a second, because the focus may arrive later than the step that causes
        // it. The item is looked up again on each try, as the field may not be there at first.
        return waitUntil(
            [&] {
                QQuickItem *in = input(fieldName);
                return in && in->hasActiveFocus();
            },
            std::chrono::milliseconds(1000));
    }
    void type(const QString &typed) {
        // The keys go to the window and so to whatever has the focus; check with focused() before
        // typing. The conversion limits the text to Latin-1 characters.
        for (QChar c : typed) QTest::keyClick(harness.window(), c.toLatin1());
    }
    void key(Qt::Key k) { QTest::keyClick(harness.window(), k); }
    void click(QQuickItem *target) {
        ASSERT_NE(target, nullptr);
        // A real mouse press at the centre of the item, given in window coordinates. It takes the
        // same path as a user's click, so the state of the button counts.
        QTest::mouseClick(harness.window(), Qt::LeftButton, {},
                          target->mapToScene({target->width() / 2, target->height() / 2}).toPoint());
        settle();
    }
    bool loading(const char *button) const { return item(button)->property("isLoading").toBool(); }
    // The unopened-page alert lies in the window's overlay, outside the screen.
    QQuickItem *alertAddress() const {
        for (QQuickItem *i : harness.windowItems())
            if (i->objectName() == "unopenedAddress" && i->isVisible()) return i;
        return nullptr;
    }
    bool alertShown() const { return alertAddress() != nullptr; }
    // Call it after alertShown() was true, since the address item is used here without a check.
    QString alertText() const { return alertAddress()->property("text").toString(); }
    bool presented() const { return root->property("isPresented").toBool(); }
    void toCodeStep() {
        // Goes through the model and not through the fields, so it also works before a screen is
        // loaded. The screen then opens in the code step.
        model->setEmail("ada@example.com");
        model->setFirstName("Ada");
        model->setLastName("Lovelace");
        model->submit();
        settle();
        repo->calls.clear();
    }

    // Declared first, so it is constructed before the harness and destroyed after it, and is in
    // place for as long as a screen can exist.
    MessageTrap trap;
    ScreenHarness harness;
    std::shared_ptr<ScriptedAuthRepository> repo = std::make_shared<ScriptedAuthRepository>();
    std::shared_ptr<EventRecorder> recorder = std::make_shared<EventRecorder>();
    std::unique_ptr<Model> model;
    QQuickItem *root = nullptr;
};

TEST_F(AccountScreenTest, EachOwnersPresentationShowsItsParts) {
    struct Case {
        // `gallery` names the row in a failure and also forms the name of the rendered picture, so
        // it has to be unique.
        const char *gallery, *presentation, *context;
        Model::Mode mode;
        bool codeStep;
        bool header, headerTitle, banner;
        const char *subheading;
        bool names, footer, terms, cancel;
        QString title, primary;
    };
    const QString signInTitle = localized("account-credentials.title.sign-in");
    const QString signUpTitle = localized("account-credentials.title.sign-up");
    const QString codeTitle = localized("account-credentials.title.verification-code");
    const char *createLinkSub = "account-credentials.signup-banner.subheading";
    const char *customDomainSub = "account-credentials.custom-domain-banner.subheading";
    // Each row lists what is visible for one presentation, context, mode and step. Two rows in the
    // code step show that the banner and the name row have gone there, even where the same window
    // had them in the address step.
    const QList<Case> cases = {
        {"sign-in-settings-sheet", "DesktopSheet", "Onboarding", Model::Mode::SignIn, false, true, true, false, "",
         false, true, false, true, signInTitle, localized("sign-in.cta")},
        {"sign-up-settings-sheet", "DesktopSheet", "Onboarding", Model::Mode::SignUp, false, true, true, false, "",
         true, true, true, true, signUpTitle, localized("sign-up.cta")},
        {"sign-up-window", "Window", "CreateLink", Model::Mode::SignUp, false, false, false, true, createLinkSub, true,
         true, true, false, signUpTitle, localized("sign-up.cta")},
        {"sign-up-window-code", "Window", "CreateLink", Model::Mode::SignUp, true, true, false, false, "", false, true,
         true, false, codeTitle, localized("button.submit")},
        {"sign-up-custom-domain-sheet", "DesktopSheet", "CustomDomain", Model::Mode::SignUp, false, false, false, true,
         customDomainSub, true, true, true, true, signUpTitle, localized("sign-up.cta")},
        {"sign-in-custom-domain-sheet-code", "DesktopSheet", "CustomDomain", Model::Mode::SignIn, true, true, true,
         false, "", false, true, false, true, codeTitle, localized("button.submit")},
        {"sign-in-phone", "Mobile", "Onboarding", Model::Mode::SignIn, false, false, false, false, "", false, false,
         false, false, signInTitle, localized("sign-in.cta")},
        {"sign-up-phone", "Mobile", "Onboarding", Model::Mode::SignUp, false, false, false, false, "", true, true, true,
         false, signUpTitle, localized("sign-up.cta")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.gallery);
        fresh(c.mode);
        if (c.codeStep) toCodeStep();
        // The phone layout gets a fixed size of 390 by 760. The desktop rows pass an empty QSize
        // and leave the size to the harness, which lets the width check below read the form's own
        // width.
        load(c.presentation, c.context, c.mode, QString(c.presentation) == "Mobile" ? QSize(390, 760) : QSize());
        EXPECT_EQ(shown("header"), c.header);
        EXPECT_EQ(shown("headerTitle"), c.headerTitle);
        // The text is read only where the title is expected, since text() needs the item to exist.
        if (c.headerTitle) EXPECT_EQ(text("headerTitle"), c.title);
        EXPECT_EQ(shown("subtitle"), c.codeStep);
        if (c.codeStep) EXPECT_TRUE(text("subtitle").contains("ada@example.com"));
        EXPECT_EQ(shown("banner"), c.banner);
        if (c.banner) EXPECT_EQ(text("bannerSubheading"), localized(c.subheading));
        EXPECT_EQ(shown("nameRow"), c.names);
        // The address field and the code field exclude each other; the step decides which one is
        // there.
        EXPECT_EQ(shown("emailField"), !c.codeStep);
        EXPECT_EQ(shown("verificationCodeField"), c.codeStep);
        EXPECT_EQ(text("primaryButton"), c.primary);
        EXPECT_TRUE(shown("optionsDivider"));
        EXPECT_TRUE(shown("appleButton"));
        EXPECT_TRUE(shown("googleButton"));
        EXPECT_EQ(shown("footerSeparator"), c.footer);
        EXPECT_EQ(shown("termsFooter"), c.terms);
        if (c.terms) {
            // A screen reader reads the sentence, not the rich text's markup.
            QAccessibleInterface *terms = QAccessible::queryAccessibleInterface(item("termsFooter"));
            ASSERT_NE(terms, nullptr);
            EXPECT_EQ(terms->text(QAccessible::Name), ui::TermsFooterText::plainText());
        }
        EXPECT_EQ(shown("cancelButton"), c.cancel);
        // The title is set in every row, also where the screen shows no header of its own, so
        // whatever surrounds the screen can read it.
        EXPECT_EQ(root->property("title").toString(), c.title);
        // 268 points of content and 20 of padding each side on the desktop.
        if (QString(c.presentation) != "Mobile") EXPECT_EQ(root->implicitWidth(), 308);
        harness.render(QStringLiteral("account-credentials-") + c.gallery);
    }
}

// The terms and privacy links go through the app's opener; a page that no
// browser opens is offered to copy.
TEST_F(AccountScreenTest, ALegalPageThatNoBrowserOpensOffersItsAddress) {
    auto opener = std::make_shared<RecordingUrlOpener>();
    // The opener is shared by the whole program and would outlast this test, hence the nullptr at
    // its end. The test keeps its own pointer to read what was opened and to switch the answer.
    URLOpener::setPlatformOpener(opener);
    load("Window", "CreateLink", Model::Mode::SignUp);
    const QString terms = QStringLiteral("https://tessaline.example/terms?from=app");
    // The footer's signal is raised by name, so the test does not depend on where the words of the
    // link lie.
    QMetaObject::invokeMethod(item("termsFooter"), "linkActivated", Q_ARG(QString, terms));
    settle();
    EXPECT_EQ(opener->opened, QList<QUrl>{QUrl(terms)});
    // The opener took the page, so there is nothing to offer. The second press below differs in
    // the opener's answer alone.
    EXPECT_FALSE(alertShown());

    opener->opens = false;
    QMetaObject::invokeMethod(item("termsFooter"), "linkActivated", Q_ARG(QString, terms));
    settle();
    // An ASSERT, because alertText() would use a null item if no alert were there.
    ASSERT_TRUE(alertShown());
    EXPECT_EQ(alertText(), terms);
    harness.render("account-credentials-terms-unopened");
    key(Qt::Key_Escape);
    settle();
    EXPECT_FALSE(alertShown());
    URLOpener::setPlatformOpener(nullptr);
}

// The identity client opens the provider's page deep down: when no browser
// takes it, the screen that started the sign-in offers its address, and the
// sign-in still waits. A page opened while no sign-in runs is not its own.
TEST_F(AccountScreenTest, AProviderPageThatNoBrowserOpensOffersItsAddress) {
    auto opener = std::make_shared<RecordingUrlOpener>();
    opener->opens = false;
    URLOpener::setPlatformOpener(opener);
    load("Window", "CreateLink", Model::Mode::SignIn);
    const QUrl page("https://accounts.example/oauth?state=s1");
    // First with no sign-in running: the page fails to open just the same, but the screen must not
    // claim it.
    URLOpener::open(page);
    settle();
    EXPECT_FALSE(alertShown());

    // The held call keeps the sign-in running while the page is opened below. The scripted
    // repository opens no page, so the test does it in the place of the identity client.
    repo->hold = true;
    click(item("appleButton"));
    URLOpener::open(page);
    settle();
    ASSERT_TRUE(alertShown());
    EXPECT_EQ(alertText(), page.toString(QUrl::FullyEncoded));
    harness.render("account-credentials-provider-page-unopened");
    key(Qt::Key_Escape);
    settle();
    EXPECT_FALSE(alertShown());
    // Escape closes the alert alone. The button still shows progress because the repository call
    // has not returned.
    EXPECT_TRUE(loading("appleButton"));
    // Lets the suspended call end before the fixture is taken apart.
    repo->release();
    URLOpener::setPlatformOpener(nullptr);
}

TEST_F(AccountScreenTest, ReturnWalksTheFieldsAndSendsTheFormOnce) {
    load("Window", "CreateLink", Model::Mode::SignUp);
    // Shown, the form takes the keys in its first field: nothing typed is lost.
    ASSERT_TRUE(focused("firstNameField"));
    type("Ada");
    key(Qt::Key_Return);
    ASSERT_TRUE(focused("lastNameField"));
    type("Lovelace");
    key(Qt::Key_Return);
    ASSERT_TRUE(focused("emailField"));
    type("ada@example.com");
    // Set before the last Return, so that the first press is still running when the second one
    // arrives.
    repo->hold = true;
    key(Qt::Key_Return);
    key(Qt::Key_Return);  // while it runs: nothing more
    settle();
    EXPECT_EQ(repo->calls, QStringList{"signUp:ada@example.com,Ada,Lovelace"});
    EXPECT_TRUE(loading("primaryButton"));
    // The button is disabled while its own request runs. The provider buttons show no progress
    // meanwhile, because the loading state is that of the form.
    EXPECT_FALSE(item("primaryButton")->isEnabled());
    EXPECT_FALSE(loading("appleButton"));
    EXPECT_FALSE(loading("googleButton"));
    harness.render("account-credentials-sign-up-window-sending");
    // Turned off before the release so that the code call later on goes straight through. The call
    // already waiting needs the release all the same.
    repo->hold = false;
    repo->release();
    settle();

    // The code field takes the focus; Return there is the primary button.
    ASSERT_TRUE(focused("verificationCodeField"));
    EXPECT_FALSE(shown("banner"));
    type("424242");
    key(Qt::Key_Return);
    settle();
    EXPECT_EQ(repo->calls, (QStringList{"signUp:ada@example.com,Ada,Lovelace", "code:424242"}));
    EXPECT_FALSE(presented());  // completed
}

// An empty form keeps its button; a press sends nothing and says, on the
// screen and to screen readers, which field is missing, again at each press
// (by click or by Return in a field). Filled, the text goes.
TEST_F(AccountScreenTest, AnEmptyFormStillOffersItsButtonAndSaysWhatIsMissing) {
    Announcements announcements;
    load("DesktopSheet", "Onboarding", Model::Mode::SignIn);
    // Listening begins once the window has its screen, and is set up again after the second load
    // below.
    announcements.listen(harness.window());
    EXPECT_TRUE(item("primaryButton")->isEnabled());
    EXPECT_FALSE(shown("missingFields"));
    click(item("primaryButton"));
    // The press is counted as a usage event even though nothing is sent.
    EXPECT_EQ(recorder->events, QStringList{"sign_in email"});
    EXPECT_TRUE(repo->calls.isEmpty());
    EXPECT_TRUE(presented());
    const QString missing = QStringLiteral("Enter your email address.");
    ASSERT_TRUE(shown("missingFields"));
    EXPECT_EQ(text("missingFields"), missing);
    EXPECT_EQ(AssistiveTools::read(item("missingFields"))->text(QAccessible::Name), missing);
    EXPECT_EQ(announcements.heard, QStringList{missing});
    harness.render("account-credentials-sign-in-missing-address");

    // The click before was on the button, so the focus is put into the field on purpose to test
    // Return from there.
    input("emailField")->forceActiveFocus();
    ASSERT_TRUE(focused("emailField"));
    key(Qt::Key_Return);
    settle();
    // The sentence is the same as before, yet it has to be announced again; a listener would
    // otherwise get no reaction to the second press.
    EXPECT_EQ(announcements.heard, QStringList(2, missing));
    type("ada@example.com");
    settle();
    // Typing the address is enough to take the text away, without another press.
    EXPECT_FALSE(shown("missingFields"));
    harness.unload();

    // Signing up names each field left empty.
    fresh(Model::Mode::SignUp);
    // Drops the two announcements of the sign-in form, so that the list below holds those of this
    // form alone.
    announcements.heard.clear();
    load("Window", "CreateLink", Model::Mode::SignUp);
    announcements.listen(harness.window());
    ASSERT_TRUE(focused("firstNameField"));
    type("Ada");
    click(item("primaryButton"));
    const QString names = QStringLiteral("Enter your last name and email address.");
    EXPECT_EQ(text("missingFields"), names);
    EXPECT_EQ(announcements.heard, QStringList{names});
    EXPECT_TRUE(repo->calls.isEmpty());
    harness.unload();
}

TEST_F(AccountScreenTest, EscapeClosesOnlyADesktopSheet) {
    for (const char *presentation : {"DesktopSheet", "Window", "Mobile"}) {
        SCOPED_TRACE(presentation);
        fresh(Model::Mode::SignIn);
        load(presentation, "Onboarding", Model::Mode::SignIn);
        model->setEmail("ada@example.com");
        // Takes the focus out of the text fields, so that Escape reaches the screen itself.
        root->forceActiveFocus();
        key(Qt::Key_Escape);
        settle();
        // True is expected for the window and the phone, which ignore the key, and false for the
        // sheet.
        EXPECT_EQ(presented(), QString(presentation) != "DesktopSheet");
        // Closing is not a reset: the typed address stays in the model.
        EXPECT_EQ(model->email(), "ada@example.com");
        EXPECT_TRUE(repo->calls.isEmpty());
    }
    // The sheet of the loop is gone by now, so Cancel is tried on a new one with a new model.
    fresh(Model::Mode::SignIn);
    load("DesktopSheet", "Onboarding", Model::Mode::SignIn);
    click(item("cancelButton"));
    EXPECT_FALSE(presented());
}

TEST_F(AccountScreenTest, OnlyTheRunningProvidersButtonShowsProgressAndKeepsItsSize) {
    load("DesktopSheet", "Onboarding", Model::Mode::SignIn);
    QQuickItem *apple = item("appleButton");
    QQuickItem *google = item("googleButton");
    // Measured before the click, to be compared with the size while the progress shows.
    const QSizeF idle(apple->width(), apple->height());
    EXPECT_EQ(apple->height(), google->height());
    EXPECT_GT(apple->width(), 250);  // as wide as the form
    repo->hold = true;
    // A negative answer keeps the screen open after the release, so the Google button can be tried
    // on the same screen.
    repo->answer = false;
    click(apple);
    EXPECT_TRUE(loading("appleButton"));
    EXPECT_TRUE(apple->hasActiveFocus()) << "the pressed button keeps the keys while it runs";
    EXPECT_FALSE(loading("googleButton"));
    EXPECT_FALSE(loading("primaryButton"));
    EXPECT_EQ(QSizeF(apple->width(), apple->height()), idle);
    QQuickItem *progress = apple->findChild<QQuickItem *>("brandProgress");
    EXPECT_TRUE(progress->isVisible());
    // The title is made transparent and not removed. It keeps its place in the layout, which fits
    // the unchanged size checked above.
    EXPECT_EQ(apple->findChild<QQuickItem *>("brandTitle")->opacity(), 0);
    harness.render("account-credentials-apple-running");
    // Both clicks come while the first sign-in is held, one on the busy button and one on the
    // other provider.
    click(apple);
    click(google);
    EXPECT_EQ(repo->calls, QStringList{"provider:apple"}) << "no second sign-in while one runs";
    repo->release();
    settle();
    // Not completed: nothing closes, nothing is shown.
    EXPECT_FALSE(loading("appleButton"));
    EXPECT_TRUE(presented());
    EXPECT_EQ(repo->calls, QStringList{"provider:apple"});

    // `hold` is still set, so this sign-in waits as well and its progress can be seen. The release
    // at the end lets it finish before the fixture goes.
    click(google);
    EXPECT_TRUE(loading("googleButton"));
    EXPECT_FALSE(loading("appleButton"));
    harness.render("account-credentials-google-running");
    repo->release();
}

TEST_F(AccountScreenTest, TheButtonsAreTallerAndRounderOnAPhone) {
    load("DesktopSheet", "Onboarding", Model::Mode::SignIn);
    // The numbers are read now because fresh() unloads the desktop screen together with its items.
    const qreal desktopHeight = item("appleButton")->height();
    const qreal desktopRadius = item("brandFace")->property("radius").toReal();
    fresh(Model::Mode::SignIn);
    load("Mobile", "Onboarding", Model::Mode::SignIn, QSize(390, 760));
    // The height is compared with the desktop one, 8 more, while the radii are fixed numbers: 6 on
    // the desktop and 10 on the phone.
    EXPECT_EQ(item("appleButton")->height(), desktopHeight + 8);
    EXPECT_EQ(desktopRadius, 6);
    EXPECT_EQ(item("brandFace")->property("radius").toReal(), 10);
}

TEST_F(AccountScreenTest, OnlyAChangeToCompletedCloses) {
    fresh(Model::Mode::SignIn);
    // Nothing is held and the default answer is true, so the model is complete as soon as this
    // call returns.
    model->signIn(ThirdPartyAuthentication::google);  // completed before the screen shows
    ASSERT_TRUE(model->isCompleted());
    // Keeps the model prepared above, as load() makes one only if there is none. The screen finds
    // it completed from the start and sees no change, so it stays open.
    load("DesktopSheet", "Onboarding", Model::Mode::SignIn);
    EXPECT_TRUE(presented());

    fresh(Model::Mode::SignUp);
    load("Window", "CreateLink", Model::Mode::SignUp);
    // The counterpart: here the model completes while the screen is showing, and that change
    // closes it.
    click(item("googleButton"));
    EXPECT_FALSE(presented());
}

TEST_F(AccountScreenTest, AFailureShowsAnAlertThatClearsTheErrorAndKeepsTheForm) {
    load("Window", "CreateLink", Model::Mode::SignIn);
    model->setEmail("ada@example.com");
    // Thrown by the next repository call, which is the sign-in started by the click.
    repo->nextError = std::make_exception_ptr(GenericError());
    click(item("primaryButton"));
    ASSERT_TRUE(model->error().isValid());
    EXPECT_FALSE(loading("primaryButton"));
    harness.render("account-credentials-error");
    // Does on the model what dismissing the alert does; the form must survive that in both places,
    // the model and the visible field.
    model->setError(QVariant());
    settle();
    EXPECT_EQ(model->email(), "ada@example.com");
    EXPECT_EQ(input("emailField")->property("text").toString(), "ada@example.com");
}

TEST_F(AccountScreenTest, ARefusedSignInSaysWhyInTheAlert) {
    // As the onboarding's sign-in sheet and the settings' account section
    // present it.
    load("DesktopSheet", "Onboarding", Model::Mode::SignIn, {420, 560});
    model->setEmail("nobody@example.com");
    // An error as the identity service reports it, with a code and an English text of its own. The
    // model turns it into a localized title and recovery text, and the alert shows those in place
    // of the service's wording.
    repo->nextError = std::make_exception_ptr(
        platform::IdentityError(422, "form_identifier_not_found", "Couldn't find your account."));
    click(item("primaryButton"));
    QQuickItem *message = nullptr;
    // The alert's text is looked for among all items of the window and not just below the screen's
    // root. Visibility is part of the test because a hidden item can carry the same name.
    for (QQuickItem *found : harness.windowItems())
        if (found->objectName() == "message" && found->isVisible()) message = found;
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->property("text").toString(), localized("account-credentials.error.no-account.recovery"));
    EXPECT_EQ(model->error().value<ui::AnyLocalizedError>().errorDescription(),
              localized("account-credentials.error.no-account"));
    harness.render("account-credentials-no-account");
}

TEST_F(AccountScreenTest, EveryControlIsReachedByTabAndNamed) {
    // Chosen because the table of presentations shows the name row, the terms and Cancel together
    // for this combination, so one walk can meet every control.
    load("DesktopSheet", "CustomDomain", Model::Mode::SignUp);
    QSet<QString> reached;
    QQuickItem *start = input("firstNameField");
    start->forceActiveFocus();
    QQuickItem *current = start;
    // The limit ends the walk even if the focus chain does not lead back to the first field;
    // normally the break below ends it.
    for (int i = 0; i < 12; ++i) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(current);
        const QString name = accessible ? accessible->text(QAccessible::Name) : QString();
        EXPECT_FALSE(name.isEmpty()) << current->metaObject()->className();
        // The focus is often on an inner item, as with the input inside "firstNameField".
        // Collecting the names of all its parents lets the list below use the names of the
        // controls.
        for (QQuickItem *named = current; named; named = named->parentItem()) reached << named->objectName();
        current = current->nextItemInFocusChain(true);
        if (current == start) break;
    }
    for (const char *control : {"firstNameField", "lastNameField", "emailField", "primaryButton", "appleButton",
                                "googleButton", "termsLink", "cancelButton"})
        EXPECT_TRUE(reached.contains(control)) << control;
}

// The footer's two links are stops of Tab, each over its own words and named
// by them.
TEST_F(AccountScreenTest, TheTermsLinksAreStopsOfTabOverTheirWords) {
    load("Window", "CreateLink", Model::Mode::SignUp);
    QQuickItem *footer = item("termsFooter");
    ASSERT_NE(footer, nullptr);
    QQuickItem *current = item("googleButton");
    QStringList names;
    for (int i = 0; i < 2; ++i) {
        // Walks the focus chain on from the last provider button, so this also checks that the
        // links come directly after it.
        current = current->nextItemInFocusChain(true);
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(current->objectName(), "termsLink");
        EXPECT_EQ(current->parentItem(), footer);
        names << QAccessible::queryAccessibleInterface(current)->text(QAccessible::Name);
        // Over its words: inside the footer, as high as a line.
        const QRectF area = current->mapRectToItem(footer, current->boundingRect());
        // Lower limits that rule out a link with no area. Such a link would still be a stop of
        // Tab, but its focus mark would not lie over any words.
        EXPECT_GT(area.width(), 20);
        EXPECT_GT(area.height(), 5);
        EXPECT_TRUE(footer->boundingRect().contains(area)) << area.x() << "," << area.y();
    }
    // The order counts: the terms come before the privacy page.
    EXPECT_EQ(names, (QStringList{localized("account-credentials.terms.links.terms"),
                                  localized("account-credentials.terms.links.privacy")}));
}

}  // namespace
}  // namespace tessa::test

namespace tessa::test {
namespace {

// The account section builds its model in QML over the container's
// repositories.
TEST(AccountSettingsInQml, TheModelIsMadeOverTheContainersRepositories) {
    MessageTrap trap;
    ScreenHarness harness;
    // No model is handed in here. The document creates AccountSettingsViewModel itself, so a type
    // that cannot be created from QML shows up as a failed load.
    QQuickItem *root = harness.load(QStringLiteral(R"(import QtQuick
import Tessaline.UI
Item {
    property AccountSettingsViewModel settings: AccountSettingsViewModel {}
    readonly property bool signedOut: settings.state === AccountSettingsViewModel.LoggedOut
}
)"));
    ASSERT_NE(root, nullptr);
    // The document compares the state with the enum value, so the test needs neither the C++ type
    // nor a number. Without an account the model starts as logged out.
    EXPECT_TRUE(root->property("signedOut").toBool());
    harness.unload();
}

}  // namespace
}  // namespace tessa::test
