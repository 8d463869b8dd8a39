// The controls of the design system behave as screens rely on: button
// states, text-field accessories, tag entry keys, the copy confirmation,
// the error alert, layouts placing their children, and the theme's tokens.
#include "support/message_trap.h"
#include "support/recording_url_opener.h"
#include "support/sync_wait.h"
#include "uikit/assistive_tools.h"
#include "uikit/design_document.h"
#include "uikit/screen_harness.h"

#include "TessalineKit/account/router.h"
#include "TessalineKit/container/preview_container.h"
#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/pasteboard_repository_implementation.h"
#include "TessalineUIKit/design/screen_services.h"
#include "TessalineUIKit/design/screen_state.h"
#include "TessalineUIKit/design/system_appearance.h"
#include "platform/clipboard/memory_clipboard.h"

#include <QAccessible>
#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QQmlProperty>
#include <QScopeGuard>
#include <QTest>
#include <gtest/gtest.h>

namespace tessa::test {
namespace {

QSizeF implicitSize(QQuickItem *item) { return {item->implicitWidth(), item->implicitHeight()}; }

// Clicks `item` at `local`, a point in the item's own coordinates; a negative x, as in the
// default, stands for the middle of the item. The point is mapped to the scene and rounded to
// whole pixels. A null item fails the test but ends only this helper.
void click(QQuickWindow *window, QQuickItem *item, QPointF local = {-1, -1}) {
    ASSERT_NE(item, nullptr);
    const QPointF at = local.x() < 0 ? QPointF(item->width() / 2, item->height() / 2) : local;
    QTest::mouseClick(window, Qt::LeftButton, {}, item->mapToScene(at).toPoint());
}

TEST(Theme, TokensAndSchemes) {
    // Declared before the harness here and in the tests below, so that it is there while the
    // screen is loaded and still there when the screen is destroyed.
    MessageTrap trap;
    ScreenHarness harness;
    // The root item only carries probes: its properties are bound to the theme's tokens, so that
    // C++ can read a value that exists in QML alone.
    QQuickItem *root = harness.load(doc(R"(Item {
        property real normal: Theme.paddingNormal
        property real extraLarge: Theme.paddingExtraLarge
        property int heading: Theme.headingFont(Font.Bold).pixelSize
        property int symbolWeight: Theme.symbolFont().weight
        property color background: Theme.backgroundPrimary
        property color popup: Theme.named("popup-background")
        property int idiom: Theme.idiom
    })"));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(prop(root, "normal").toReal(), 18);
    EXPECT_EQ(prop(root, "extraLarge").toReal(), 32);
    EXPECT_EQ(prop(root, "heading").toInt(), 26);
    EXPECT_EQ(prop(root, "symbolWeight").toInt(), int(QFont::Bold));
    EXPECT_TRUE(prop(root, "popup").value<QColor>().isValid());
    EXPECT_EQ(prop(root, "idiom").toInt(), 1);  // Idiom.Desktop

    auto *appearance = ui::SystemAppearance::instance();
    // The appearance is shared by the whole process. The old scheme is put back before the checks,
    // so a failing one cannot leave the dark scheme to later tests.
    const auto previous = appearance->colorScheme();
    appearance->setColorScheme(ui::SystemAppearance::ColorScheme::Light);
    // The property is read after each switch, which also shows that a binding to a token follows
    // the scheme without loading the screen again.
    const QColor light = prop(root, "background").value<QColor>();
    appearance->setColorScheme(ui::SystemAppearance::ColorScheme::Dark);
    const QColor dark = prop(root, "background").value<QColor>();
    appearance->setColorScheme(previous);
    // Lightness runs from 0 to 255. The bounds hold only that light is bright and dark is dark, so
    // a shade may change without touching the test.
    EXPECT_GT(light.lightness(), 200);
    EXPECT_LT(dark.lightness(), 60);
}

// Checks how loading, resting, appearance and layout combine in one button, both in what it shows
// and in whether it can be pressed.
TEST(StatefulButton, FollowsItsBoundState) {
    struct Case {
        const char *name;
        const char *appearance;
        bool isLoading;
        bool isDefault;
        const char *layout;
        bool enabled;
        bool indicator;
        double labelOpacity;
        double opacity;
    };
    // A button is enabled only when it is at rest and not loading. The spinner shows for a styled
    // loading button in either layout. Replace hides the label while loading, also without a
    // style, and the half opacity applies to styled buttons only: an unstyled one stays at 1
    // though it is disabled.
    const std::vector<Case> cases{
        {"resting styled", "Primary", false, true, "Stack", true, false, 1, 1},
        {"loading styled, stack", "Primary", true, true, "Stack", false, true, 1, 0.5},
        {"loading styled, replace", "Secondary", true, true, "Replace", false, true, 0, 0.5},
        {"not resting", "Primary", false, false, "Stack", false, false, 1, 0.5},
        {"loading unstyled", "Unstyled", true, true, "Stack", false, false, 1, 1},
        {"loading unstyled, replace", "Unstyled", true, true, "Replace", false, false, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MessageTrap trap;
        ScreenHarness harness;
        // The arguments fill the template in order: appearance, isLoading, isDefault,
        // loadingLayout. The second row becomes StatefulButton.Primary, true, true,
        // StatefulButton.Stack.
        QQuickItem *button = harness.load(
            doc(QStringLiteral(R"(StatefulButton {
            width: 200; text: "Create"; appearance: StatefulButton.%1
            isLoading: %2; isDefault: %3; loadingLayout: StatefulButton.%4
            Behavior on opacity { enabled: false }
        })")
                    .arg(c.appearance, c.isLoading ? "true" : "false", c.isDefault ? "true" : "false", c.layout)));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->isEnabled(), c.enabled);
        EXPECT_EQ(harness.find("progressIndicator")->isVisible(), c.indicator);
        EXPECT_EQ(harness.find("label")->opacity(), c.labelOpacity);
        QTest::qWait(150);  // the 0.1 s opacity animation
        EXPECT_NEAR(button->opacity(), c.opacity, 0.01);
    }
}

TEST(StatefulButton, TakesTapsOnlyWhenResting) {
    MessageTrap trap;
    ScreenHarness harness;
    // `isLoading` is bound to the root's property, so the test can switch the state from outside,
    // as a view model would.
    QQuickItem *root = harness.load(doc(R"(Item {
        width: 220; height: 60
        property int taps: 0
        property bool loading: false
        StatefulButton { objectName: "button"; width: 200; appearance: StatefulButton.Primary; text: "Go"
                         isLoading: parent.loading; onClicked: parent.taps++ }
    })"));
    ASSERT_NE(root, nullptr);
    click(harness.window(), harness.find("button"));
    EXPECT_EQ(prop(root, "taps").toInt(), 1);
    root->setProperty("loading", true);
    click(harness.window(), harness.find("button"));
    // The count stays at 1: the click on the loading button reached no handler.
    EXPECT_EQ(prop(root, "taps").toInt(), 1);
    EXPECT_FALSE(prop(root, "loading").toBool() == false);  // the button never resets the state
}

// A screen reader's Press on each kind of button of the kit is a click: the
// button it offers the action on acts, and one that takes no taps does not.
TEST(StatefulButton, AssistiveToolsPressIsAClick) {
    // The last number is the count of taps after one Press. The rows with 0 still offer the
    // action, and it must do nothing.
    const struct {
        const char *name;
        const char *button;
        int taps;
    } rows[] = {
        {"resting button", R"(StatefulButton { text: "Go"; Accessible.name: text; onClicked: taps++ })", 1},
        {"button not resting",
         R"(StatefulButton { text: "Go"; Accessible.name: text; isDefault: false; onClicked: taps++ })", 0},
        {"loading button",
         R"(StatefulButton { text: "Go"; Accessible.name: text; isLoading: true; onClicked: taps++ })", 0},
        {"inline button", R"(InlineButton { text: "Paste"; onClicked: taps++ })", 1},
        {"toolbar item", R"(TappableToolbarItem { text: "Done"; onClicked: taps++ })", 1},
        {"option", R"(OptionSelectionButton { width: 110; text: "Allow list"; onClicked: taps++ })", 1},
        {"navigation link",
         R"(HapticNavigationLink { Accessible.name: "Next"; onClicked: taps++; Text { text: "Next" } })", 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QString button = QString::fromLatin1(row.button);
        // Puts the name right after the first brace, so that the rows need not repeat it:
        // "StatefulButton { text..." becomes "StatefulButton { objectName: "button"; text...". In
        // the row with a nested Text the first brace is the link's own.
        button.insert(button.indexOf(QLatin1Char('{')) + 1, QStringLiteral(" objectName: \"button\";"));
        MessageTrap trap;
        ScreenHarness harness;
        QQuickItem *root = harness.load(doc(QStringLiteral(R"(Item {
            width: 220; height: 60
            property int taps: 0
            %1
        })")
                                                .arg(button)));
        ASSERT_NE(root, nullptr);
        AssistiveTools tools;
        QQuickItem *control = harness.find("button");
        ASSERT_NE(control, nullptr);
        // act() returns true when the action is offered and was called, whether or not it had an
        // effect. The count in the next check tells which of the two happened.
        ASSERT_TRUE(AssistiveTools::act(control, QAccessibleActionInterface::pressAction()));
        EXPECT_EQ(prop(root, "taps").toInt(), row.taps);
        // Holds for the option alone among these rows; a plain toggle would be cleared by the
        // second press.
        if (control->property("checkable").toBool()) {
            // An option pressed again stays chosen.
            ASSERT_TRUE(AssistiveTools::act(control, QAccessibleActionInterface::pressAction()));
            EXPECT_TRUE(AssistiveTools::read(control)->state().checked);
        }
    }
}

// A button that takes no taps is told to assistive tools as not enabled,
// however the screen greys it, and as enabled again once it can act.
TEST(StatefulButton, AssistiveToolsHearWhenAButtonIsGreyed) {
    // The rows grey a button in different ways: through its resting state, its loading state, the
    // caller's own `enabled` binding, and the toolbar item's `disabled`. Assistive tools must hear
    // the same of them.
    const struct {
        const char *name;
        const char *button;  // greyed while `ready` is false
    } rows[] = {
        {"button not resting", R"(StatefulButton { text: "Add"; Accessible.name: text; isDefault: ready })"},
        {"loading button", R"(StatefulButton { text: "Sign in"; Accessible.name: text; isLoading: !ready })"},
        {"button bound by the screen",
         R"(StatefulButton { text: "Create link"; Accessible.name: text; enabled: ready && !isLoading && isDefault })"},
        {"toolbar item", R"(TappableToolbarItem { text: "Delete"; Accessible.name: text; disabled: !ready })"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QString button = QString::fromLatin1(row.button);
        button.insert(button.indexOf(QLatin1Char('{')) + 1, QStringLiteral(" objectName: \"button\";"));
        MessageTrap trap;
        ScreenHarness harness;
        QQuickItem *root = harness.load(doc(QStringLiteral(R"(Item {
            width: 220; height: 60
            property bool ready: false
            %1
        })")
                                                .arg(button)));
        ASSERT_NE(root, nullptr);
        AssistiveTools tools;
        QQuickItem *control = harness.find("button");
        ASSERT_NE(control, nullptr);
        // The state is asked for anew at each step, since a control could report the right state
        // at first and miss a later change.
        EXPECT_TRUE(AssistiveTools::read(control)->state().disabled);

        root->setProperty("ready", true);
        EXPECT_FALSE(AssistiveTools::read(control)->state().disabled);
        root->setProperty("ready", false);
        EXPECT_TRUE(AssistiveTools::read(control)->state().disabled);
    }
}

// And on a link of the terms footer it opens the link's page.
TEST(TermsFooter, AssistiveToolsPressALinkToOpenItsPage) {
    auto opener = std::make_shared<RecordingUrlOpener>();
    URLOpener::setPlatformOpener(opener);
    // The opener is process-wide, so it is taken back even when an assertion leaves the test
    // early. The guard is declared before the harness and therefore runs after the screen is gone.
    const auto restore = qScopeGuard([] { URLOpener::setPlatformOpener(nullptr); });
    MessageTrap trap;
    ScreenHarness harness;
    ASSERT_NE(harness.load(doc("TermsFooter { width: 260 }")), nullptr);
    AssistiveTools tools;
    const QList<QQuickItem *> links = harness.findAll("termsLink");
    ASSERT_FALSE(links.isEmpty());
    ASSERT_TRUE(AssistiveTools::act(links.last(), QAccessibleActionInterface::pressAction()));
    // Waits instead of reading at once, since the page need not be opened within the call that
    // pressed the link.
    ASSERT_TRUE(waitUntil([&] { return !opener->opened.isEmpty(); }, std::chrono::milliseconds(2000)));
    // The expected address is read from the pressed link itself. The test thus holds that a link
    // opens its own page, and once only, without repeating the addresses.
    EXPECT_EQ(opener->opened, QList<QUrl>{QUrl(links.last()->property("modelData").toMap().value("url").toString())});
}

// A control takes the desktop's measures unless it is given another idiom, and only the items
// marked Mobile get the larger ones.
TEST(StatefulButton, MetricsFollowTheIdiom) {
    MessageTrap trap;
    ScreenHarness harness;
    QQuickItem *root = harness.load(doc(R"(Column {
        StatefulButton { objectName: "desktop"; appearance: StatefulButton.Primary; text: "A" }
        StatefulButton { objectName: "mobile"; appearance: StatefulButton.Primary; idiom: Idiom.Mobile; text: "A" }
        StatefulButton { objectName: "tertiary"; appearance: StatefulButton.Tertiary; text: "A" }
        ProgressIndicator { objectName: "smallSpinner" }
        ProgressIndicator { objectName: "largeSpinner"; idiom: Idiom.Mobile }
    })"));
    ASSERT_NE(root, nullptr);
    // The heights are lower bounds, since the font may need more room; the paddings, the radius
    // and the spinners are exact.
    EXPECT_GE(harness.find("desktop")->height(), 32);
    EXPECT_GE(harness.find("mobile")->height(), 48);
    EXPECT_EQ(prop(harness.find("mobile"), "cornerRadius").toReal(), 12);
    EXPECT_EQ(prop(harness.find("desktop"), "leftPadding").toReal(), 12);
    EXPECT_EQ(prop(harness.find("tertiary"), "topPadding").toReal(), 8);
    EXPECT_EQ(harness.find("smallSpinner")->width(), 13);
    EXPECT_EQ(harness.find("largeSpinner")->width(), 16);
}

// With both accessories allowed, the text decides which one shows: Paste while the field is empty,
// Clear once it holds something.
TEST(StyledTextField, AccessoryFollowsTheText) {
    platform::MemoryClipboard clipboard;
    MessageTrap trap;
    // The container is given the test's own clipboard, so the paste button reads what the test
    // puts there and not the desktop's. The clipboard is declared first and outlives the harness.
    ScreenHarness harness(DependencyContainer::stub(&clipboard));
    QQuickItem *field = harness.load(doc(R"(StyledTextField {
        width: 300; accessories: StyledTextField.Clear | StyledTextField.Paste
    })"));
    ASSERT_NE(field, nullptr);
    QQuickItem *paste = harness.find("pasteButton");
    QQuickItem *clear = harness.find("clearButton");
    EXPECT_TRUE(paste->isVisible());
    EXPECT_FALSE(clear->isVisible());

    // An empty clipboard leaves the text empty and the paste button shown.
    click(harness.window(), paste);
    EXPECT_EQ(prop(field, "text").toString(), "");
    EXPECT_TRUE(paste->isVisible());

    clipboard.setText("https://example.com/a b\nc");
    click(harness.window(), paste);
    // The space and the line break arrive unchanged: the field does not tidy what is pasted.
    EXPECT_EQ(prop(field, "text").toString(), "https://example.com/a b\nc");
    EXPECT_FALSE(paste->isVisible());
    EXPECT_TRUE(clear->isVisible());
    // The clear button shows only a glyph: assistive tools read its name.
    QAccessibleInterface *clearAccessible = QAccessible::queryAccessibleInterface(clear);
    ASSERT_NE(clearAccessible, nullptr);
    EXPECT_EQ(clearAccessible->text(QAccessible::Name), localized("text-field.clear.accessibility-label"));

    click(harness.window(), clear);
    EXPECT_EQ(prop(field, "text").toString(), "");
    EXPECT_TRUE(paste->isVisible());

    // Only one kind allowed: no button where that kind does not apply.
    field->setProperty("accessories", 1);  // Clear only, empty text
    // The text is empty and only Clear is allowed. Clear has nothing to remove and Paste is not
    // permitted, so neither button shows.
    EXPECT_FALSE(paste->isVisible());
    EXPECT_FALSE(clear->isVisible());
}

// Assistive tools read a field by its name, a secret one too, and learn
// from the field alone whether it holds a secret; a secret field's text
// reaches them in no form.
TEST(StyledTextField, NamedForAssistiveToolsSecretOrNot) {
    // The same field and text in both rounds, so `secret` alone accounts for the difference in
    // what is told.
    for (const bool secret : {false, true}) {
        SCOPED_TRACE(secret ? "secret" : "plain");
        MessageTrap trap;
        ScreenHarness harness;
        QQuickItem *field = harness.load(doc(QStringLiteral(R"(StyledTextField {
            width: 300; placeholder: "API key"; secret: %1; text: "k-4711"
        })")
                                                 .arg(secret ? "true" : "false")));
        ASSERT_NE(field, nullptr);
        // The text lives in the field's inner input, so that is the item whose interface a screen
        // reader would read.
        QAccessibleInterface *accessible =
            QAccessible::queryAccessibleInterface(qvariant_cast<QQuickItem *>(field->property("input")));
        ASSERT_NE(accessible, nullptr);
        // The name is the placeholder's text. It has to be told although the field is filled and
        // the placeholder may no longer be visible.
        EXPECT_EQ(accessible->text(QAccessible::Name), "API key");
        EXPECT_EQ(accessible->state().passwordEdit, secret);
        const QString shown = secret ? QString() : QStringLiteral("k-4711");
        EXPECT_EQ(accessible->text(QAccessible::Value), shown);
        QAccessibleTextInterface *text = accessible->textInterface();
        ASSERT_NE(text, nullptr);
        // A secret field gives a count of 0 and not 6: even the length of "k-4711" is kept from
        // the reader.
        EXPECT_EQ(text->characterCount(), shown.size());
        EXPECT_EQ(text->text(0, 100), shown);
        int start = -1;
        int end = -1;
        // Reading by line is another way to the text and must be closed as well. For the secret
        // field offset 1 lies beyond the empty text it presents, and the answer is still an empty
        // string.
        EXPECT_EQ(text->textAtOffset(1, QAccessible::LineBoundary, &start, &end), shown);
        // Shown again, it reads as any field.
        field->setProperty("secret", false);
        // The interface obtained while the field was secret is used again, so the change reaches a
        // reader that already holds it.
        EXPECT_EQ(accessible->text(QAccessible::Value), "k-4711");
    }
}

TEST(StyledTextField, FocusIsSharedThroughTheFocusState) {
    MessageTrap trap;
    ScreenHarness harness;
    // Both fields share one FocusState and differ in their `focusValue`. The root turns a null
    // value into "", so that the test can compare strings.
    QQuickItem *root = harness.load(doc(R"(Column {
        width: 300
        readonly property string focused: formFocus.value === null ? "" : formFocus.value
        function focusOn(value) { formFocus.value = value }
        FocusState { id: formFocus }
        StyledTextField { objectName: "url"; width: 300; focusState: formFocus; focusValue: "url"
                          leadingView: Component { Text { text: "https://" } } }
        StyledTextField { objectName: "slug"; width: 300; focusState: formFocus; focusValue: "slug" }
    })"));
    ASSERT_NE(root, nullptr);
    QQuickItem *url = harness.find("url");
    QQuickItem *slug = harness.find("slug");
    click(harness.window(), url, {3, 3});  // the padding, not the text
    EXPECT_EQ(prop(root, "focused").toString(), "url");
    auto *urlInput = qvariant_cast<QQuickItem *>(url->property("input"));
    // The field's state is checked first and the keyboard focus waited for, as the focus may reach
    // the inner input only with a later event.
    EXPECT_TRUE(waitUntil([&] { return urlInput->hasActiveFocus(); }));
    EXPECT_TRUE(prop(url, "isFocused").toBool());
    EXPECT_FALSE(prop(slug, "isFocused").toBool());
    // The focused field is told apart by its colour, so the two must differ while one of them has
    // the keys.
    EXPECT_NE(prop(url, "color").value<QColor>(), prop(slug, "color").value<QColor>());

    // Setting the focus state from the form moves the keyboard focus.
    QMetaObject::invokeMethod(root, "focusOn", Q_ARG(QVariant, QVariant(QStringLiteral("slug"))));
    auto *slugInput = qvariant_cast<QQuickItem *>(slug->property("input"));
    // This is the other direction: here the value was set and the input has to follow, while
    // before a click set the value. The first field must then give up its focused state.
    EXPECT_TRUE(waitUntil([&] { return slugInput->hasActiveFocus(); }));
    EXPECT_FALSE(prop(url, "isFocused").toBool());
}

// A form binds its fields to a model and writes the model back on edits:
// after typing, pasting or clearing, a model that resets or loads its value
// still shows it in the field.
TEST(TextFields, KeepTheCallersBindingThroughEdits) {
    platform::MemoryClipboard clipboard;
    MessageTrap trap;
    ScreenHarness harness(DependencyContainer::stub(&clipboard));
    // The fields only read the model through a binding and hand their edits back by signal. A
    // field that assigned its own bound property on an edit would break the binding, and the later
    // resets would not show.
    QQuickItem *root = harness.load(doc(R"(Column {
        width: 300
        property QtObject model: QtObject {
            property string url: ""
            property var tags: []
        }
        function reset(url, tags) { model.url = url; model.tags = tags }
        StyledTextField { objectName: "styled"; width: 300; accessories: StyledTextField.Clear | StyledTextField.Paste
                          text: model.url; onTextEdited: (value) => model.url = value }
        WrappedTextField { objectName: "wrapped"; width: 300; text: model.url; onTextEdited: (value) => model.url = value }
        TagTextField { objectName: "tags"; width: 300; tags: model.tags; onTagsEdited: (value) => model.tags = value }
    })"));
    ASSERT_NE(root, nullptr);
    auto *model = qvariant_cast<QObject *>(root->property("model"));
    QQuickItem *styled = harness.find("styled");
    QQuickItem *wrapped = harness.find("wrapped");
    QQuickItem *tags = harness.find("tags");
    // Goes through a function of the form, so the model is changed from QML as a form would do it.
    const auto reset = [&](const QString &url, const QStringList &list) {
        QMetaObject::invokeMethod(root, "reset", Q_ARG(QVariant, url), Q_ARG(QVariant, list));
    };
    // Gives the keys to the field's inner input and types character by character. The field then
    // sees real key events, which setting the property would not produce.
    const auto typeInto = [&](QQuickItem *field, const char *text) {
        qvariant_cast<QQuickItem *>(field->property("input"))->forceActiveFocus();
        for (const char *c = text; *c; ++c) QTest::keyClick(harness.window(), *c);
    };

    typeInto(styled, "abc");
    EXPECT_EQ(model->property("url").toString(), "abc");
    EXPECT_EQ(prop(wrapped, "text").toString(), "abc");  // the other field follows the model
    typeInto(wrapped, "d");
    EXPECT_EQ(prop(styled, "text").toString(), "abcd");
    // The first proof after typing: both fields show the model's empty value, although the last
    // edits came from their own keys.
    reset("", {});
    EXPECT_EQ(prop(styled, "text").toString(), "");
    EXPECT_EQ(prop(wrapped, "text").toString(), "");

    clipboard.setText("https://example.com/p");
    // The paste button is there to be clicked because the reset above emptied the field.
    click(harness.window(), harness.find("pasteButton"));
    EXPECT_EQ(model->property("url").toString(), "https://example.com/p");
    click(harness.window(), harness.find("clearButton"));
    EXPECT_EQ(model->property("url").toString(), "");
    // The field has been typed into, pasted into and cleared by now; a value loaded into the model
    // still has to appear.
    reset("https://example.com/loaded", {});
    EXPECT_EQ(prop(styled, "text").toString(), "https://example.com/loaded");
    EXPECT_EQ(prop(wrapped, "text").toString(), "https://example.com/loaded");

    // The comma turns the word into a tag, and the new list reaches the model through
    // onTagsEdited.
    typeInto(tags, "news,");
    EXPECT_EQ(model->property("tags").toStringList(), QStringList{"news"});
    EXPECT_EQ(prop(tags, "tags").toStringList(), QStringList{"news"});
    // The url and the tags are emptied together; the tag field must drop the chip that was typed
    // into it.
    reset("", {});
    EXPECT_TRUE(prop(tags, "tags").toStringList().isEmpty());
    reset("", {"loaded"});
    EXPECT_EQ(prop(tags, "tags").toStringList(), QStringList{"loaded"});
}

// A screen of fields whose clipboard answers when the test says.
struct PasteScreen {
    // The order of the members matters twice. The harness is last and so is destroyed before the
    // clock and the clipboard it points to, and the tests below unpack the struct by position.
    FakeClock clock;
    platform::MemoryClipboard clipboard;
    MessageTrap trap;
    ScreenHarness harness{
        DependencyContainer::stub(&clipboard, {&clock, QDateTime(QDate(2024, 5, 14), QTime(9, 30), Qt::UTC)})};
};

// A paste into our fields (Ctrl+V, the Paste button) waits for the owner
// without holding the window: the text goes in when it answers, over the
// selection the field had, and the form's model hears of it; a field that
// lost the keys meanwhile is left alone, and one whose owner never answers
// is left as it was and says so (and whether it answered too late),
// until the field goes.
TEST(TextFields, PasteGoesInWhenTheOwnerAnswers) {
    using ReadMode = platform::MemoryClipboard::ReadMode;
    // What happens between the paste and the check of the text. Only `answers` may change the
    // field.
    enum class Then { answers, focusMoves, neverAnswers, answersTooLate };
    const struct {
        const char *name;
        const char *field;
        bool byButton;
        Then then;
        QString text;  // the field's text afterwards
    } cases[] = {
        {"Ctrl+V in a borderless field", "wrapped", false, Then::answers, "see https://example.org/p here"},
        {"Ctrl+V in a rounded field", "styled", false, Then::answers, "see https://example.org/p here"},
        {"the Paste button", "empty", true, Then::answers, "https://example.org/p"},
        {"Ctrl+V, then the keys move on", "wrapped", false, Then::focusMoves, "see old here"},
        {"Ctrl+V, an owner that never answers", "styled", false, Then::neverAnswers, "see old here"},
        {"the Paste button, an owner that never answers", "empty", true, Then::neverAnswers, ""},
        {"Ctrl+V, an owner that answers too slowly", "styled", false, Then::answersTooLate, "see old here"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PasteScreen screen;
        // The names are bound by position, so a member added to PasteScreen or moved in it has to
        // be followed here.
        auto &[clock, clipboard, trap, harness] = screen;
        // The three fields report their edits to one property. It stays empty as long as none of
        // them has told the form of a change.
        QQuickItem *root = harness.load(doc(R"(Column {
            width: 300
            property string edited
            StyledTextField { objectName: "styled"; width: 300; text: "see old here"
                              onTextEdited: (value) => parent.edited = value }
            WrappedTextField { objectName: "wrapped"; width: 300; text: "see old here"
                               onTextEdited: (value) => parent.edited = value }
            StyledTextField { objectName: "empty"; width: 300; accessories: StyledTextField.Paste
                              onTextEdited: (value) => parent.edited = value }
        })"));
        ASSERT_NE(root, nullptr);
        auto *input = qvariant_cast<QQuickItem *>(harness.find(c.field)->property("input"));
        ASSERT_NE(input, nullptr);
        const bool unanswered = c.then == Then::neverAnswers || c.then == Then::answersTooLate;
        // `hold` keeps the read open until the test answers it; the other two modes stand for an
        // owner that says nothing and one that answers after the limit. The mode has to be set
        // before the key or the click that starts the read.
        clipboard.setReadMode(c.then == Then::neverAnswers     ? ReadMode::unanswered
                              : c.then == Then::answersTooLate ? ReadMode::answeredLate
                                                               : ReadMode::hold);
        // The text is put there as by another owner, so the field has to ask for it and wait.
        clipboard.takeByOther({{"text/plain", "https://example.org/p"}});
        input->forceActiveFocus();
        // The button is looked up inside its own field, as the name alone does not say which field
        // it belongs to. The keyboard rows select characters 4 to 7 of "see old here", which is
        // "old", and expect the pasted text in its place.
        if (c.byButton) {
            click(harness.window(), harness.find("empty")->findChild<QQuickItem *>("pasteButton"));
        } else {
            QMetaObject::invokeMethod(input, "select", Q_ARG(int, 4), Q_ARG(int, 7));  // "old"
            QTest::keyClick(harness.window(), Qt::Key_V, Qt::ControlModifier);
        }
        // Nothing may have changed yet, neither the text nor the selection's place: the old words
        // go only when there is something to put there.
        EXPECT_EQ(prop(input, "text").toString(), c.byButton ? "" : "see old here")
            << "pasted before the owner answered";
        // The keys move on before the answer comes, so the text that arrives later must not go
        // into the field that was left, nor into the one that now has the keys.
        if (c.then == Then::focusMoves)
            harness.find("empty")->property("input").value<QQuickItem *>()->forceActiveFocus();
        if (unanswered) {
            // Moves the clock one retry at a time and ends beyond the limit, because the loop also
            // runs when `waited` equals it. With a limit of ten pauses, for example, it would take
            // eleven steps.
            for (auto waited = Clock::Duration(0); waited <= PasteboardRepositoryImplementation::answerBound;
                 waited += PasteboardRepositoryImplementation::retryPause)
                clock.advance(PasteboardRepositoryImplementation::retryPause);
        } else {
            // Returns whether a read was waiting, so a paste that never asked the owner fails here
            // and not later with a puzzling text.
            ASSERT_TRUE(clipboard.answerHeldRead());
        }
        // The answer may be delivered through the event loop, so pending events are run before the
        // field is read.
        QCoreApplication::processEvents();
        EXPECT_EQ(prop(input, "text").toString(), c.text);
        // Only a paste that went in is an edit. A paste that was dropped must not reach the form's
        // model, not even with the unchanged text.
        EXPECT_EQ(prop(root, "edited").toString(), c.then == Then::answers ? c.text : QString());
        // Said beside the field, to assistive tools as well.
        QQuickItem *notice = nullptr;
        // The note is found as a screen reader would find it, by its role and its text. The text
        // also tells whether the owner was silent or answered too late.
        for (QQuickItem *item : harness.windowItems())
            if (auto *a = QAccessible::queryAccessibleInterface(item);
                a && a->role() == QAccessible::AlertMessage &&
                a->text(QAccessible::Name) == localized(c.then == Then::answersTooLate ? "text-field.paste.too-slow"
                                                                                       : "text-field.paste.no-answer"))
                notice = item;
        EXPECT_EQ(notice != nullptr, unanswered);
        // The note goes with its field, even before its time is up.
        const QPointer<QQuickItem> shown = notice;
        // The pointer is cleared when the note is destroyed. In the rows without a note it is null
        // from the start, so the check has weight only for those with one.
        harness.unload();
        EXPECT_TRUE(shown.isNull()) << "the note outlived its field";
    }
}

// Keys typed while a paste waits for a slow owner keep the order the user
// typed them in, in every kind of field: the text goes where the caret was
// at Ctrl+V, before what was typed since, and the caret stays after what was
// typed. In a script, "^" is Ctrl+V, "<" Home, "~" Backspace, "*" Ctrl+A,
// "@" the owner's answer (to every paste waiting); the rest is typed.
TEST(TextFields, TypingWhileAPasteWaitsStaysAfterThePaste) {
    using ReadMode = platform::MemoryClipboard::ReadMode;
    // In "abc^def<X@!" the paste is asked for at position 3. The X typed at the start moves that
    // place to 4, the answer gives "XabcPASTEdef", and the caret is still behind the X, so "!"
    // lands there. In "abc^~~@!" the two Backspaces pull the place back from 3 to 1.
    const struct {
        const char *name;
        const char *text;  // the field's text to start with
        int selectFrom, selectTo;
        const char *script;
        const char *then;
    } cases[] = {
        {"typed after Ctrl+V", "", 0, 0, "abc^def@!", "abcPASTEdef!"},
        {"nothing typed meanwhile", "", 0, 0, "abc^@def", "abcPASTEdef"},
        {"typed before the place meanwhile", "", 0, 0, "abc^def<X@!", "X!abcPASTEdef"},
        {"the text before the place deleted meanwhile", "", 0, 0, "abc^~~@!", "aPASTE!"},
        {"the whole text typed over meanwhile", "", 0, 0, "abc^*X@!", "PASTEX!"},
        {"the selection pasted over, then typed over", "see old here", 4, 7, "^x@!", "see PASTEx! here"},
        {"the selection pasted over", "see old here", 4, 7, "^@!", "see PASTE! here"},
        {"a second paste meanwhile", "", 0, 0, "a^b^c@!", "aPASTEbPASTEc!"},
    };
    // The first three fields wrap an inner input; "plain" is a text field used directly and "edit"
    // is Qt's own TextEdit. The order of the typed text must not depend on the kind.
    const char *fields[] = {"styled", "wrapped", "tags", "plain", "edit"};
    for (const auto &c : cases) {
        for (const char *name : fields) {
            SCOPED_TRACE(std::string(c.name) + " in " + name);
            PasteScreen screen;
            auto &[clock, clipboard, trap, harness] = screen;
            // The five fields are loaded anew for each pair of case and field, so no text, caret
            // or waiting paste is left over from the pair before.
            QQuickItem *root = harness.load(doc(R"(Column {
                width: 300
                StyledTextField { objectName: "styled"; width: 300 }
                WrappedTextField { objectName: "wrapped"; width: 300 }
                TagTextField { objectName: "tags"; width: 300 }
                NoFocusTextField { objectName: "plain"; width: 300 }
                TextEdit { objectName: "edit"; width: 300; height: 40 }
            })"));
            ASSERT_NE(root, nullptr);
            QQuickItem *field = harness.find(name);
            ASSERT_NE(field, nullptr);
            auto *input = field->property("input").value<QQuickItem *>();
            // An item without an `input` property gives null here and is then the text item
            // itself.
            if (!input) input = field;
            input->setProperty("text", QString::fromLatin1(c.text));
            input->forceActiveFocus();
            ASSERT_TRUE(waitUntil([&] { return input->hasActiveFocus(); }));
            // Where nothing is to be selected the caret is set to the end explicitly, as assigning
            // the text need not leave it there.
            if (c.selectTo > c.selectFrom)
                QMetaObject::invokeMethod(input, "select", Q_ARG(int, c.selectFrom), Q_ARG(int, c.selectTo));
            else
                input->setProperty("cursorPosition", int(qstrlen(c.text)));
            clipboard.setReadMode(ReadMode::hold);
            clipboard.takeByOther({{"text/plain", "PASTE"}});
            // The script is played one character at a time. The owner's answer is part of it, so a
            // case can place it before, between or after the typed keys.
            for (const char *key = c.script; *key; ++key) {
                switch (*key) {
                case '^': QTest::keyClick(harness.window(), Qt::Key_V, Qt::ControlModifier); break;
                case '<': QTest::keyClick(harness.window(), Qt::Key_Home); break;
                case '~': QTest::keyClick(harness.window(), Qt::Key_Backspace); break;
                case '*': QTest::keyClick(harness.window(), Qt::Key_A, Qt::ControlModifier); break;
                case '@':
                    // One answer serves the waiting pastes together: in "a^b^c@!" both places are
                    // filled by the single "@".
                    ASSERT_TRUE(clipboard.answerHeldRead()) << "no paste asked the owner";
                    QCoreApplication::processEvents();
                    break;
                default: QTest::keyClick(harness.window(), *key);
                }
            }
            // The final "!" in most scripts shows where the caret was left, which the pasted text
            // alone would not reveal.
            EXPECT_EQ(prop(input, "text").toString().toStdString(), c.then);
        }
    }
}

// The same key means different things in an empty field and in a filled one: Return submits only
// with text, and Backspace reports a deletion only without it.
TEST(WrappedTextField, SubmitsAndDeletesByItsKeys) {
    MessageTrap trap;
    ScreenHarness harness;
    QQuickItem *root = harness.load(doc(R"(Column {
        width: 300
        property int submits: 0
        property int deletes: 0
        property alias tabSubmits: field.tabSubmits
        WrappedTextField { id: field; objectName: "field"; width: 300
                           onSubmitted: parent.submits++; onDeleted: parent.deletes++ }
    })"));
    ASSERT_NE(root, nullptr);
    auto *input = qvariant_cast<QQuickItem *>(harness.find("field")->property("input"));
    input->forceActiveFocus();
    ASSERT_TRUE(waitUntil([&] { return input->hasActiveFocus(); }));
    const auto key = [&](Qt::Key k) { QTest::keyClick(harness.window(), k); };

    // An empty field does not submit, so the count is still 0 after this key, while the Backspace
    // that follows counts as the first deletion.
    key(Qt::Key_Return);  // empty: the key goes on
    key(Qt::Key_Backspace);
    EXPECT_EQ(prop(root, "submits").toInt(), 0);
    EXPECT_EQ(prop(root, "deletes").toInt(), 1);
    QTest::keyClick(harness.window(), 'a');
    key(Qt::Key_Return);
    // The text is still "a" after Return, since submitting does not clear the field. Tab therefore
    // submits a second time and keeps the focus.
    key(Qt::Key_Tab);
    EXPECT_EQ(prop(root, "submits").toInt(), 2);
    EXPECT_TRUE(input->hasActiveFocus());
    key(Qt::Key_Backspace);  // not empty: deletes the letter only
    EXPECT_EQ(prop(root, "deletes").toInt(), 1);
    EXPECT_EQ(input->property("text").toString(), "");

    // With the switch off the field is filled, so Tab would otherwise have submitted; the count
    // staying at 2 shows that the key was let through.
    root->setProperty("tabSubmits", false);
    QTest::keyClick(harness.window(), 'b');
    key(Qt::Key_Tab);
    EXPECT_EQ(prop(root, "submits").toInt(), 2);
}

class TagFieldTest : public ::testing::Test {
protected:
    // Focuses the field through its own requestFocus() and keeps the inner input that receives the
    // keys. A failed assertion here stops the test body from running, so the tests may use both
    // pointers without checking.
    void SetUp() override {
        field = harness.load(doc(R"(TagTextField { width: 400; placeholder: "Add tags" })"));
        ASSERT_NE(field, nullptr);
        QMetaObject::invokeMethod(field, "requestFocus");
        input = qvariant_cast<QQuickItem *>(field->property("input"));
        ASSERT_TRUE(waitUntil([&] { return input->hasActiveFocus(); }));
    }
    QStringList tags() const { return field->property("tags").toStringList(); }
    QString text() const { return input->property("text").toString(); }
    // One key click for each character. The characters are passed as Latin-1, so tags outside that
    // range cannot be typed this way.
    void type(const QString &s) {
        for (QChar c : s) QTest::keyClick(harness.window(), c.toLatin1());
    }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(harness.window(), k, modifiers); }

    // Declared before the harness, and so destroyed after the field and the rest of the screen.
    MessageTrap trap;
    ScreenHarness harness;
    QQuickItem *field = nullptr;
    QQuickItem *input = nullptr;
};

// Follows one field through a commit, a comma without text, a duplicate and a change of case; each
// step starts from the tags left by the one before.
TEST_F(TagFieldTest, CommaAndReturnTurnTextIntoTags) {
    type("news,");
    EXPECT_EQ(tags(), QStringList{"news"});
    EXPECT_EQ(text(), "");
    // A comma in an empty input makes no empty tag; it stays there as text.
    type(",");
    EXPECT_EQ(tags(), QStringList{"news"});
    EXPECT_EQ(text(), ",");
    // The input now holds ",a" and Return makes the tag "a" of it: the leading comma is not part
    // of the tag.
    type("a");
    key(Qt::Key_Return);
    EXPECT_EQ(tags(), (QStringList{"news", "a"}));
    // A tag that is already there is not added again, yet the input is emptied as after any
    // commit.
    type("news,");
    EXPECT_EQ(tags(), (QStringList{"news", "a"}));
    EXPECT_EQ(text(), "");
    // Duplicates are compared with their case, so "News" stands beside "news".
    type("News,");
    EXPECT_EQ(tags(), (QStringList{"news", "a", "News"}));
}

// Tab ends the word but does not leave the field, so that the next tag can be typed straight away.
TEST_F(TagFieldTest, TabCommitsAndKeepsTheFocus) {
    type("word");
    key(Qt::Key_Tab);
    EXPECT_EQ(tags(), QStringList{"word"});
    EXPECT_TRUE(input->hasActiveFocus());
    key(Qt::Key_Return);  // empty input: nothing appended
    EXPECT_EQ(tags(), QStringList{"word"});
}

TEST_F(TagFieldTest, BackspaceRemovesTheLastTagOnlyFromAnEmptyInput) {
    type("a,b,");
    ASSERT_EQ(tags(), (QStringList{"a", "b"}));
    type("x");
    // The input holds "x", so this key removes the letter and leaves the tags alone. Only the next
    // one, in an empty input, takes away "b".
    key(Qt::Key_Backspace);
    EXPECT_EQ(text(), "");
    EXPECT_EQ(tags(), (QStringList{"a", "b"}));
    key(Qt::Key_Backspace);
    EXPECT_EQ(tags(), QStringList{"a"});
    key(Qt::Key_Backspace);
    // One press more than there are tags: on an empty list Backspace changes nothing.
    key(Qt::Key_Backspace);
    EXPECT_EQ(tags(), QStringList{});
}

TEST_F(TagFieldTest, ChipRemovesEveryCopyOfItsTag) {
    // Set as a property, since typing would not add the second "x".
    field->setProperty("tags", QStringList{"x", "a", "x", "b"});
    // Lets the event loop run once more, so that the chips and their buttons exist for the new
    // tags.
    QTest::qWait(20);
    const QList<QQuickItem *> removes = harness.findAll("removeButton");
    ASSERT_EQ(removes.size(), 4);
    // The button removes by the tag's text and not by its place: a click on the first "x" takes
    // the third chip as well.
    click(harness.window(), removes.first());
    EXPECT_EQ(tags(), (QStringList{"a", "b"}));
}

TEST_F(TagFieldTest, ScrollsToTheEndAfterACommit) {
    // Eight tags of this length need more room than the 400 pixels of the field, so the row has to
    // scroll.
    for (int i = 0; i < 8; ++i) type(QStringLiteral("longer-tag-%1,").arg(i));
    auto *flickable = qvariant_cast<QQuickItem *>(field->property("flickable"));
    ASSERT_TRUE(waitUntil([&] { return flickable->property("contentX").toReal() > 0; }));
    // At the end of the row the left edge plus the visible width equals the whole width; one pixel
    // is allowed for rounding.
    EXPECT_NEAR(flickable->property("contentX").toReal() + flickable->width(),
                flickable->property("contentWidth").toReal(), 1);
}

// In a row wider than the field, Left from the input's start walks the
// chips to the first (Left in the text moves the cursor first), each chip
// scrolled into view as its remove button takes the keys; Right walks back
// to the input.
TEST_F(TagFieldTest, LeftAndRightWalkTheChipsEachInView) {
    for (int i = 0; i < 8; ++i) type(QStringLiteral("longer-tag-%1,").arg(i));
    auto *flickable = qvariant_cast<QQuickItem *>(field->property("flickable"));
    ASSERT_TRUE(waitUntil([&] { return flickable->property("contentX").toReal() > 0; }));
    type("ab");
    // "ab" is typed first so that two presses are needed to bring the caret from 2 to 0. The keys
    // must still be with the input after them, and only the third Left moves to a chip.
    key(Qt::Key_Left);
    key(Qt::Key_Left);
    EXPECT_TRUE(input->hasActiveFocus());
    // The chip whose button has the keys.
    const auto focusedChip = [&]() -> QQuickItem * {
        // The keys are on a button inside the chip, so the search climbs from the focused item to
        // the chip around it.
        for (QQuickItem *i = harness.window()->activeFocusItem(); i; i = i->parentItem())
            if (i->objectName() == "tagChip") return i;
        return nullptr;
    };
    for (int i = 7; i >= 0; --i) {
        SCOPED_TRACE(i);
        key(Qt::Key_Left);
        QQuickItem *chip = focusedChip();
        ASSERT_NE(chip, nullptr);
        EXPECT_EQ(chip->property("tag").toString(), QStringLiteral("longer-tag-%1").arg(i));
        const QRectF shown = chip->mapRectToItem(flickable, chip->boundingRect());
        // Half a pixel is allowed on either side, as the scroll position need not be a whole
        // number.
        EXPECT_GE(shown.left(), -0.5);
        EXPECT_LE(shown.right(), flickable->width() + 0.5);
    }
    // At the first chip there is nothing further left, and the keys stay where they are.
    key(Qt::Key_Left);
    ASSERT_NE(focusedChip(), nullptr);
    EXPECT_EQ(focusedChip()->property("tag").toString(), "longer-tag-0");
    // Seven presses lead from chip 0 to chip 7 and the eighth to the input, whose text was left
    // untouched by the walk.
    for (int i = 0; i < 8; ++i) key(Qt::Key_Right);
    EXPECT_TRUE(input->hasActiveFocus());
    EXPECT_EQ(text(), "ab");
    EXPECT_EQ(tags().size(), 8);
}

// A chip removed by its keys leaves them where pressing the same key, or
// Return, again removes nothing: on the chip now in its place, or the one
// before where it was the last (the chip, not its remove button), or on the
// input where none is left.
TEST_F(TagFieldTest, AChipRemovedByItsKeysLeavesThemWhereAnotherPressRemovesNothing) {
    struct Case {
        QStringList tags;
        int removed;  // reached by Left from the input
        Qt::Key key;
        QString focusedChip;  // empty: the input
    };
    // After removing "b" from a, b, c the keys are on "c", which moved into its place. After
    // removing "c", the last, they are on "b", and with a single tag they return to the input.
    const QList<Case> cases = {
        {{"a", "b", "c"}, 1, Qt::Key_Return, "c"}, {{"a", "b", "c"}, 0, Qt::Key_Space, "b"},
        {{"a", "b", "c"}, 1, Qt::Key_Delete, "c"}, {{"a", "b", "c"}, 2, Qt::Key_Backspace, "b"},
        {{"a", "b", "c"}, 2, Qt::Key_Return, "b"}, {{"a"}, 0, Qt::Key_Return, ""},
        {{"a"}, 0, Qt::Key_Backspace, ""},
    };
    // Unlike a search up the parents, this accepts only the chip itself. Keys that had landed on
    // its remove button would give null, and the next press would remove a second tag.
    const auto focusedChip = [&]() -> QQuickItem * {
        QQuickItem *focused = harness.window()->activeFocusItem();
        return focused && focused->objectName() == "tagChip" ? focused : nullptr;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.tags.join(',').toStdString() << " remove " << c.removed << " by key "
                                        << c.key);
        // One field serves the cases in turn, so the tags are replaced and the keys brought back
        // to the input before each.
        field->setProperty("tags", c.tags);
        QMetaObject::invokeMethod(field, "requestFocus");
        ASSERT_TRUE(waitUntil([&] { return input->hasActiveFocus(); }));
        // Counts from the input leftwards: for index 1 of three tags two presses are needed, one
        // to "c" and one to "b".
        for (qsizetype i = c.tags.size(); i > c.removed; --i) key(Qt::Key_Left);
        QStringList left = c.tags;
        left.removeAt(c.removed);
        key(c.key);
        ASSERT_EQ(tags(), left);
        if (c.focusedChip.isEmpty()) {
            EXPECT_TRUE(input->hasActiveFocus());
        } else {
            ASSERT_NE(focusedChip(), nullptr)
                << "the keys are on " << qPrintable(harness.window()->activeFocusItem()->objectName());
            EXPECT_EQ(focusedChip()->property("tag").toString(), c.focusedChip);
        }
        // The key that removed the chip and then Return are pressed again where the keys now are.
        // Neither may remove anything, as a user may press twice or hold the key down.
        key(c.key);
        key(Qt::Key_Return);
        EXPECT_EQ(tags(), left);
        EXPECT_EQ(text(), "");
    }
}

// From the chip that took the keys after a removal, Left and Right step on
// to the neighbouring remove buttons, Tab reaches its own and Backtab the
// stop before it.
TEST_F(TagFieldTest, TheChipThatTookTheKeysStepsOnAsItsButtonDoes) {
    field->setProperty("tags", QStringList{"a", "b", "c", "d"});
    QTest::qWait(20);
    QMetaObject::invokeMethod(field, "requestFocus");
    ASSERT_TRUE(waitUntil([&] { return input->hasActiveFocus(); }));
    key(Qt::Key_Left);
    key(Qt::Key_Left);
    key(Qt::Key_Left);  // b's remove button
    // With "b" gone the keys are on the chip "c" itself, not on its button.
    key(Qt::Key_Return);
    ASSERT_EQ(tags(), (QStringList{"a", "c", "d"}));
    // Gives the tag whose remove button has the keys, and an empty string when they are anywhere
    // else, the chip itself included. The checks below thus also show that the keys moved on from
    // chip to button.
    const auto focusedRemoveOf = [&]() {
        QQuickItem *focused = harness.window()->activeFocusItem();
        if (!focused || focused->objectName() != "removeButton") return QString();
        for (QQuickItem *i = focused; i; i = i->parentItem())
            if (i->objectName() == "tagChip") return i->property("tag").toString();
        return QString();
    };
    // From the chip "c" one step left reaches the button of "a". The two steps right then pass the
    // button of "c" and end on that of "d".
    key(Qt::Key_Left);
    EXPECT_EQ(focusedRemoveOf(), "a");
    key(Qt::Key_Right);
    key(Qt::Key_Right);
    EXPECT_EQ(focusedRemoveOf(), "d");
    // "d" is the last tag, so its removal leaves the keys on the chip before it, "c".
    key(Qt::Key_Delete);
    ASSERT_EQ(tags(), (QStringList{"a", "c"}));
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focusedRemoveOf(), "a");
    // Steps from the button of "a" to that of "c". Removing "c" leaves only "a", whose chip then
    // has the keys, and Tab from there reaches its own button.
    key(Qt::Key_Right);
    key(Qt::Key_Delete);
    ASSERT_EQ(tags(), QStringList{"a"});
    key(Qt::Key_Tab);
    EXPECT_EQ(focusedRemoveOf(), "a");
}

TEST(CopyButton, ConfirmationRevertsOneSecondAfterTheFirstPress) {
    MessageTrap trap;
    ScreenHarness harness;
    QQuickItem *root = harness.load(doc(R"(Item {
        width: 200; height: 60
        property int copies: 0
        CopyButton { objectName: "copy"; width: 180; onCopyRequested: parent.copies++ }
    })"));
    ASSERT_NE(root, nullptr);
    QQuickItem *copy = harness.find("copy");
    QElapsedTimer clock;
    // Started before the click, so the measured time cannot be shorter than the time the
    // confirmation was shown.
    clock.start();
    click(harness.window(), copy);
    EXPECT_TRUE(prop(copy, "showCopyConfirmation").toBool());
    // The second press falls inside the confirmation of the first. It copies again, which the
    // count of 2 shows, but it must not lengthen the confirmation.
    QTest::qWait(500);
    click(harness.window(), copy);
    EXPECT_EQ(prop(root, "copies").toInt(), 2);
    ASSERT_TRUE(waitUntil([&] { return !prop(copy, "showCopyConfirmation").toBool(); }, std::chrono::seconds(3)));
    // The first press's reset, not the second's (due at 1.5 s).
    EXPECT_LT(clock.elapsed(), 1480);
    // The reset is due one second after the first press; the lower bound leaves 50 ms for a timer
    // that fires a little early.
    EXPECT_GE(clock.elapsed(), 950);
    // About 1.7 s after the first press, and so past the 1.5 s at which a reset of the second
    // would come.
    QTest::qWait(700);  // the second reset changes nothing more
    EXPECT_FALSE(prop(copy, "showCopyConfirmation").toBool());
    EXPECT_TRUE(copy->isEnabled());

    // Ctrl+C presses it like a click.
    QTest::keyClick(harness.window(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(prop(root, "copies").toInt(), 3);
    EXPECT_TRUE(prop(copy, "showCopyConfirmation").toBool());
}

// The banner's picture is cut to its rounded border with any backend:
// drawn by software, a plain image would show its square corners outside it.
TEST(RoundedPicture, LeavesItsCornersOutsideTheRoundedShapeUnpainted) {
    MessageTrap trap;
    ScreenHarness harness;
    // The picture fills a scene of exactly 120x60, so the points tested below can be given in the
    // scene's own coordinates.
    QQuickItem *root = harness.load(doc(R"(Item {
        width: 120; height: 60
        RoundedPicture {
            anchors.fill: parent
            cornerRadius: 14
            source: "qrc:/qt/qml/Tessaline/UI/assets/images/changelog-banner.svg"
        }
    })"),
                                    {}, {120, 60});
    ASSERT_NE(root, nullptr);
    // Red serves as the marker: where the picture paints nothing, the window's colour shows
    // through.
    harness.window()->setColor(Qt::red);
    const QImage image = harness.grab().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(image.isNull());
    // On a scaled display the grabbed image has more pixels than the scene has units, so the
    // scene's coordinates are multiplied before a pixel is read.
    const qreal ratio = image.devicePixelRatio();
    const auto at = [&](int x, int y) { return QColor(image.pixel(qRound(x * ratio), qRound(y * ratio))); };
    // With a radius of 14 the corner's arc is drawn around (14, 14). The point (1, 1) is about 18
    // away from there and therefore outside the shape, while (60, 1) lies on the straight part of
    // the top edge and inside it.
    EXPECT_EQ(at(1, 1), QColor(Qt::red)) << "the corner outside the rounded shape";
    EXPECT_EQ(at(118, 58), QColor(Qt::red));
    EXPECT_NE(at(60, 30), QColor(Qt::red)) << "the picture inside";
    EXPECT_NE(at(60, 1), QColor(Qt::red)) << "the picture along the top edge";
}

TEST(ErrorAlert, ShowsTheErrorAndClearsItWhenDismissed) {
    MessageTrap trap;
    ScreenHarness harness;
    // The alert is bound to the owner's error and does not clear it by itself: the owner does so
    // when it hears of the dismissal, as a screen with a view model would.
    QQuickItem *root = harness.load(doc(R"(Item {
        width: 400; height: 300
        property var error: null
        property int dismissals: 0
        ErrorAlert { objectName: "alert"; error: parent.error
                     onDismissed: { parent.error = null; parent.dismissals++ } }
    })"));
    ASSERT_NE(root, nullptr);
    QObject *alert = harness.find<QObject>("alert");
    // Given without a recovery suggestion, to show that the message then stays empty.
    root->setProperty("error", QVariantMap{{"errorDescription", "Could not create the link"}});
    ASSERT_TRUE(waitUntil([&] { return prop(alert, "opened").toBool(); }));
    EXPECT_EQ(prop(alert, "title").toString(), "Could not create the link");
    EXPECT_EQ(prop(harness.find<QObject>("message"), "text").toString(), "");  // no recovery suggestion

    QMetaObject::invokeMethod(alert, "accept");
    // Closing may take a moment, so the test waits for the alert to be gone before it looks at the
    // error.
    ASSERT_TRUE(waitUntil([&] { return !prop(alert, "visible").toBool(); }));
    // Either form of "no error" passes here: an invalid variant, or a valid one that holds null.
    EXPECT_FALSE(prop(root, "error").isValid() && !prop(root, "error").isNull());
    EXPECT_EQ(prop(root, "dismissals").toInt(), 1);

    // The next error shows the alert again; a view model hands over its
    // error as an anyLocalizedError.
    root->setProperty("error", QVariant::fromValue(ui::AnyLocalizedError(QString("Again"), QString("Try later."))));
    // A second error opens the alert again, so the dismissal has not broken the binding between
    // the alert and the owner's error.
    ASSERT_TRUE(waitUntil([&] { return prop(alert, "opened").toBool(); }));
    EXPECT_EQ(prop(alert, "title").toString(), "Again");
    EXPECT_EQ(prop(harness.find<QObject>("message"), "text").toString(), "Try later.");
}

// The sizes are chosen so that each layout's rule gives one number that can be worked out by hand.
TEST(Layouts, ItemsPlaceTheirChildren) {
    MessageTrap trap;
    ScreenHarness harness;
    QQuickItem *root = harness.load(doc(R"(Column {
        ClippingHStack { objectName: "clipping"; width: 60; height: 20; spacing: 8
            Item { implicitWidth: 0; implicitHeight: 10 }
            Item { objectName: "forty"; implicitWidth: 40; implicitHeight: 20 }
            Item { objectName: "thirty"; implicitWidth: 30; implicitHeight: 10 } }
        SameSizeHStack { objectName: "same"; width: 100
            Item { objectName: "s0"; implicitHeight: 10 } Item { objectName: "s1"; implicitHeight: 24 } Item { objectName: "s2" } }
        ProportionalWidthLayout { objectName: "proportional"; width: 200; proportion: 0.5; alignment: Qt.AlignRight
            Item { objectName: "half"; implicitHeight: 12 } }
        EqualWidthHStack { objectName: "equal"; spacing: 8
            Item { objectName: "e0"; implicitWidth: 40; implicitHeight: 10 } Item { objectName: "e1"; implicitWidth: 60; implicitHeight: 10 } }
        PageView { objectName: "pages"; width: 100; height: 20; selection: 1
            Item { objectName: "page0" } Item { objectName: "page1" } }
    })"));
    ASSERT_NE(root, nullptr);
    // Every layout is placed in the same polish, the pages' among them.
    EXPECT_TRUE(waitUntil([&] { return !harness.find("page0")->isVisible(); }));
    EXPECT_EQ(harness.find("forty")->x(), 0);
    // The child without width takes no room and no spacing, so the 40 wide child starts at 0 and
    // the next one at 40 + 8 = 48. That one keeps its 30 and ends at 78 in a stack 60 wide: what
    // does not fit is cut and not shrunk.
    EXPECT_EQ(harness.find("thirty")->x(), 48);
    EXPECT_EQ(harness.find("thirty")->width(), 30);
    // The row is as high as its highest child, here 24, and its width of 100 is shared by three
    // children as 33 whole pixels each.
    EXPECT_EQ(harness.find("same")->height(), 24);
    EXPECT_EQ(harness.find("s1")->x(), 33);
    EXPECT_EQ(harness.find("s2")->width(), 33);
    // Half of 200 gives a width of 100, and the alignment to the right puts the child at 200 - 100
    // = 100.
    EXPECT_EQ(harness.find("half")->x(), 100);
    EXPECT_EQ(harness.find("half")->width(), 100);
    EXPECT_EQ(harness.find("proportional")->height(), 12);
    // Both children count with the wider one's 60, which makes 60 + 8 + 60 = 128.
    EXPECT_EQ(harness.find("equal")->implicitWidth(), 128);
    // The second column starts at 68 and its middle is 98. Checking the middle leaves open whether
    // the child fills the column or is centred in it.
    EXPECT_EQ(harness.find("e1")->x() + harness.find("e1")->width() / 2, 98);
    EXPECT_FALSE(harness.find("page0")->isVisible());
    EXPECT_TRUE(harness.find("page1")->isVisible());
    // A selection beyond the two pages is no error and shows no page at all.
    harness.find("pages")->setProperty("selection", 3);
    // Placed at the next polish, which a busy machine may hold back.
    EXPECT_TRUE(waitUntil([&] { return !harness.find("page0")->isVisible() && !harness.find("page1")->isVisible(); }));
}

TEST(SmallControls, OptionToolbarAndSeparator) {
    MessageTrap trap;
    ScreenHarness harness;
    QQuickItem *root = harness.load(doc(R"(Column {
        x: 40; y: 40; spacing: 40
        property int actions: 0
        OptionSelectionButton { objectName: "option"; width: 120; text: "Allow list" }
        TappableToolbarItem { objectName: "toolbar"; text: "Done"; onClicked: parent.actions++ }
        TappableToolbarItem { objectName: "disabledItem"; text: "Save"; disabled: true; onClicked: parent.actions += 10 }
        Separator { objectName: "hairline"; thickness: Separator.Hairline; width: 100 }
        Separator { objectName: "vertical"; direction: Separator.Vertical; size: 30 }
    })"),
                                    {}, {320, 400});
    ASSERT_NE(root, nullptr);
    QQuickItem *option = harness.find("option");
    EXPECT_EQ(option->childItems().isEmpty(), false);
    // A second click leaves the option chosen: it is cleared by choosing another, not by pressing
    // it again.
    click(harness.window(), option);
    EXPECT_TRUE(prop(option, "isSelected").toBool());
    click(harness.window(), option);
    EXPECT_TRUE(prop(option, "isSelected").toBool());

    QQuickItem *toolbar = harness.find("toolbar");
    // A minimum size, so that a short text still gives an area large enough to hit.
    EXPECT_GE(toolbar->width(), 44);
    EXPECT_GE(toolbar->height(), 44);
    click(harness.window(), toolbar, {-18, -18});  // inside the enlarged tap area
    EXPECT_EQ(prop(root, "actions").toInt(), 1);
    QQuickItem *disabledItem = harness.find("disabledItem");
    EXPECT_EQ(disabledItem->opacity(), 0.5);
    click(harness.window(), disabledItem);
    // The disabled item would add 10, so a tap that got through would show as 11 and could not be
    // mistaken for one of the other item.
    EXPECT_EQ(prop(root, "actions").toInt(), 1);
    EXPECT_TRUE(prop(disabledItem, "disabled").toBool());  // never written by the item

    EXPECT_EQ(harness.find("hairline")->height(), 1);  // one device pixel at scale 1
    EXPECT_EQ(harness.find("vertical")->width(), 1);
    EXPECT_EQ(harness.find("vertical")->height(), 30);
}

TEST(SmallControls, ChipsCardsAndEffects) {
    MessageTrap trap;
    ScreenHarness harness;
    QQuickItem *root = harness.load(doc(R"(Column {
        TagView { objectName: "empty"; tag: "" }
        TagView { objectName: "flat"; tag: "news" }
        TagView { objectName: "vibrant"; tag: "news"; appearance: TagView.Vibrant }
        EditableTagView { objectName: "editable"; tag: "news" }
        EditableTagView { objectName: "editableModal"; tag: "news"; appearance: StyledTextField.Modal }
        AnalyticsCard { objectName: "card"; maxWidth: 300; padding: 10; Item { width: 500; height: 20 } }
        AnalyticsCard { objectName: "looseCard"; padding: 10; Item { width: 500; height: 20 } }
        Shimmer { objectName: "shimmer"; bandSize: 0.3; width: 50; height: 10 }
        Item { objectName: "shadows"; property real dark: Effects.shadowOpacity(true); property real light: Effects.shadowOpacity(false) }
    })"));
    ASSERT_NE(root, nullptr);
    QQuickItem *empty = harness.find("empty");
    EXPECT_EQ(empty->implicitWidth(), 16);  // 8 points on each side of no text
    EXPECT_GT(empty->implicitHeight(), 8);
    // The styles differ in colour but not in size, so changing one for the other does not move the
    // row.
    EXPECT_EQ(implicitSize(harness.find("flat")), implicitSize(harness.find("vibrant")));
    EXPECT_NE(prop(harness.find("flat"), "color"), prop(harness.find("vibrant"), "color"));
    EXPECT_EQ(prop(harness.find("editable"), "verticalPadding").toReal(), 3);
    EXPECT_EQ(prop(harness.find("editable"), "horizontalPadding").toReal(), 8);
    // For the editable tag the field's appearance changes nothing, neither its size nor its
    // colour.
    EXPECT_EQ(implicitSize(harness.find("editable")), implicitSize(harness.find("editableModal")));
    EXPECT_EQ(prop(harness.find("editable"), "color"), prop(harness.find("editableModal"), "color"));
    // The content is 500 wide but held to `maxWidth`, and the padding is added on both sides: 300
    // + 2 x 10 = 320. Without a limit the card next to it gets 500 + 20 = 520.
    EXPECT_EQ(harness.find("card")->implicitWidth(), 320);
    EXPECT_EQ(harness.find("looseCard")->implicitWidth(), 520);
    // The band starts one band's width before the item and ends one behind it, from -0.3 to 1 +
    // 0.3 = 1.3.
    EXPECT_NEAR(prop(harness.find("shimmer"), "min").toReal(), -0.3, 1e-9);
    EXPECT_NEAR(prop(harness.find("shimmer"), "max").toReal(), 1.3, 1e-9);
    EXPECT_EQ(prop(harness.find("shadows"), "dark").toReal(), 0.4);
    EXPECT_EQ(prop(harness.find("shadows"), "light").toReal(), 0.1);
}

// Every chip's fill stands apart from the surfaces the screens put it on (the
// window and panel, a dialog or sheet), in light and in dark.
TEST(SmallControls, EveryChipStandsApartFromTheSurfaceItSitsOn) {
    MessageTrap trap;
    ScreenHarness harness;
    // Two surfaces, each with the three kinds of chip, are drawn in one picture. Both take their
    // colour from the theme and change with the scheme.
    QQuickItem *root = harness.load(doc(R"(Column {
        Repeater {
            model: [Theme.backgroundPrimary, Theme.modalBackground]
            Rectangle {
                required property color modelData
                objectName: "surface"
                width: 240; height: 40
                color: modelData
                Row { x: 10; y: 10; spacing: 4
                    EditableTagView { objectName: "chip"; tag: "news" }
                    TagView { objectName: "chip"; tag: "news" }
                    TagView { objectName: "chip"; tag: "news"; appearance: TagView.Vibrant } }
            }
        }
    })"));
    ASSERT_NE(root, nullptr);
    auto *appearance = ui::SystemAppearance::instance();
    const auto previous = appearance->colorScheme();
    for (const auto scheme : {ui::SystemAppearance::ColorScheme::Light, ui::SystemAppearance::ColorScheme::Dark}) {
        SCOPED_TRACE(scheme == ui::SystemAppearance::ColorScheme::Light ? "light" : "dark");
        appearance->setColorScheme(scheme);
        // Grabbed once per scheme and after the switch, so that the surfaces and the chips are
        // compared in the same picture.
        const QImage image = harness.grab();
        for (QQuickItem *surface : harness.findAll("surface")) {
            // The row of chips starts at x 10; the sample is taken near the right end of the 240
            // wide surface, away from them.
            const QColor around = image.pixelColor(surface->mapToScene({230, 20}).toPoint());
            for (QQuickItem *chip : surface->findChildren<QQuickItem *>("chip")) {
                // Inside the rounded end, left of the text.
                const QColor fill = image.pixelColor(chip->mapToScene({3, chip->height() / 2}).toPoint());
                // The sum of the differences in red, green and blue, from 0 for equal colours to
                // 765. Grey 250 on grey 242 differs by 8 in each channel, which makes 24 and just
                // passes.
                const int distance = std::abs(fill.red() - around.red()) + std::abs(fill.green() - around.green()) +
                                     std::abs(fill.blue() - around.blue());
                EXPECT_GE(distance, 24) << chip->metaObject()->className() << " " << fill.name().toStdString() << " on "
                                        << around.name().toStdString();
            }
        }
    }
    // The scheme belongs to the whole process and would otherwise stay dark for later tests.
    appearance->setColorScheme(previous);
}

// A tag wider than its room is elided, not cut mid-letter, in a list row
// and in the tag field; the field keeps its input in view, where the keys
// go; screen readers hear each chip's tag and what its button removes.
TEST(SmallControls, LongTagsAreElidedAndChipsAreNamed) {
    MessageTrap trap;
    ScreenHarness harness;
    const QString longTag = QStringLiteral("a-tag-far-longer-than-any-row-or-sheet-is-wide-").repeated(3);
    // The single argument replaces both places marked %1, so the list row and the tag field hold
    // the same long tag.
    QQuickItem *root = harness.load(doc(QStringLiteral(R"(Column {
        LinkListCell { objectName: "cell"; width: 320; shortURL: "s.test/a"; destinationURL: "example.com/a"
                       clickCountText: "3 clicks"; tags: ["news", "%1", "after"] }
        TagTextField { objectName: "field"; width: 300; placeholder: "Add tags"; tags: ["%1", "news"] }
    })")
                                            .arg(longTag)));
    ASSERT_NE(root, nullptr);

    QQuickItem *meta = harness.find("metaLine");
    ASSERT_NE(meta, nullptr);
    // The row's tags as laid out, once the layout has placed them.
    QList<QQuickItem *> shownTags;
    // The lambda takes itself as its first argument, because it cannot name itself while its type
    // is still being deduced. It counts a tag as shown only if it is visible and not fully
    // transparent.
    const auto collect = [&](auto &self, QQuickItem *item) -> void {
        for (QQuickItem *child : item->childItems()) {
            if (child->objectName() == "tagView" && child->isVisible() && child->opacity() > 0) shownTags.append(child);
            self(self, child);
        }
    };
    // The list is emptied and gathered anew on each try, or the tags of an earlier state of the
    // layout would be counted too.
    EXPECT_TRUE(waitUntil([&] {
        shownTags.clear();
        collect(collect, meta);
        return shownTags.size() == 2;
    })) << shownTags.size()
        << " tags shown; the tag after the long one has no room";
    ASSERT_EQ(shownTags.size(), 2);
    for (QQuickItem *tag : shownTags) {
        // The tag's place is measured in the line's coordinates, since the tag may be nested
        // several items deep.
        const QRectF place = tag->mapRectToItem(meta, QRectF(0, 0, tag->width(), tag->height()));
        EXPECT_LE(place.right(), meta->width() + 0.5) << tag->property("tag").toString().toStdString();
        QQuickItem *text = tag->findChild<QQuickItem *>("tagText");
        // Only the long tag may be shortened; "news" has room enough, and shortening it would mean
        // the space is shared out wrongly.
        EXPECT_EQ(text->property("truncated").toBool(), tag->property("tag").toString() == longTag);
        EXPECT_LE(text->width(), tag->width());
        // Screen readers get the whole tag, also where the eye sees only its shortened form.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(tag)->text(QAccessible::Name), tag->property("tag").toString());
    }

    QQuickItem *field = harness.find("field");
    QMetaObject::invokeMethod(field, "requestFocus");
    auto *input = qvariant_cast<QQuickItem *>(field->property("input"));
    auto *flickable = qvariant_cast<QQuickItem *>(field->property("flickable"));
    ASSERT_TRUE(waitUntil([&] { return input->hasActiveFocus(); }));
    // The input counts as in view when its start and the next 8 pixels lie inside the visible
    // part, which leaves room for the caret.
    EXPECT_TRUE(waitUntil([&] {
        const qreal x = input->mapToItem(flickable, QPointF(0, 0)).x();
        return x >= 0 && x + 8 <= flickable->width();
    })) << "the input is at "
        << input->mapToItem(flickable, QPointF(0, 0)).x() << " of " << flickable->width();
    QList<QQuickItem *> chips;
    const auto collectChips = [&](auto &self, QQuickItem *item) -> void {
        for (QQuickItem *child : item->childItems()) {
            if (child->objectName() == "tagChip") chips.append(child);
            self(self, child);
        }
    };
    collectChips(collectChips, field);
    ASSERT_EQ(chips.size(), 2);
    for (QQuickItem *chip : chips) {
        const QString tag = chip->property("tag").toString();
        // A chip must stay narrower than the visible part, even for the long tag, or it could not
        // be brought into view whole.
        EXPECT_LT(chip->width(), flickable->width()) << tag.toStdString();
        EXPECT_EQ(chip->findChild<QQuickItem *>("tagText")->property("truncated").toBool(), tag == longTag);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(chip)->text(QAccessible::Name), tag);
        // The button's name contains the tag, so that a reader can tell the remove buttons of
        // several chips apart.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(chip->findChild<QQuickItem *>("removeButton"))
                      ->text(QAccessible::Name),
                  localized("create-link.tags.remove").arg(tag));
    }
}

// Follows the path of one step: the link asks, the stack passes the request on, the owner changes
// its list, and the stack adjusts its pages to that list.
TEST(SmallControls, NavigationLinksAskTheStepStackWhichFollowsItsPath) {
    MessageTrap trap;
    ScreenHarness harness;
    // The owner's path stands in for a model's: the links ask, the owner
    // moves the path, the stack follows.
    QQuickItem *root = harness.load(doc(R"(Item {
        id: owner
        width: 300; height: 200
        property var steps: []
        StepStack {
            objectName: "stack"
            anchors.fill: parent
            path: owner.steps
            destination: (step) => step === "detail" ? detailPage : null
            pageProperties: (step) => ({ value: step })
            onPushRequested: (value) => owner.steps = owner.steps.concat([value])
            Component { id: detailPage; Item { objectName: "detailPage"; property var value } }
            initialItem: Column {
                StyledNavigationLink { objectName: "styled"; width: 200; appearance: StatefulButton.Primary; text: "Open"; value: "detail" }
                HapticNavigationLink { objectName: "plain"; value: "unknown"; Text { text: "Elsewhere" } }
            }
        }
    })"));
    ASSERT_NE(root, nullptr);
    QQuickItem *stack = harness.find("stack");
    const auto top = [&] { return qvariant_cast<QQuickItem *>(prop(stack, "currentItem")); };
    // value(0) gives null when the link was not found, and click() then fails with a check in
    // place of a crash.
    click(harness.window(), harness.findAll("styled").value(0));
    EXPECT_EQ(prop(root, "steps").toList(), QVariantList{"detail"});
    // The depth counts the initial page too, so it is one more than the number of steps.
    EXPECT_EQ(prop(stack, "depth").toInt(), 2);
    EXPECT_EQ(top()->objectName(), "detailPage");
    EXPECT_EQ(prop(top(), "value"), QVariant("detail"));

    // One more step keeps the page of the first; a step without a
    // destination shows an empty page.
    const QPointer<QQuickItem> detail = top();
    root->setProperty("steps", QVariantList{"detail", "unknown"});
    // "unknown" has no destination, yet it takes a place in the stack; the depth keeps matching
    // the path.
    EXPECT_EQ(prop(stack, "depth").toInt(), 3);
    EXPECT_EQ(top()->objectName(), "emptyStep");
    root->setProperty("steps", QVariantList{"detail"});
    // The pointer would be null had the page been destroyed. Equality therefore shows that the
    // first page was kept below the second and not built again, with whatever state it held.
    EXPECT_EQ(top(), detail.data());
    // Back to the root at once, and on by two steps at once.
    root->setProperty("steps", QVariantList{});
    EXPECT_EQ(prop(stack, "depth").toInt(), 1);
    // Both steps are new and are pushed in the order of the path, so the page of the last one ends
    // on top.
    root->setProperty("steps", QVariantList{"unknown", "detail"});
    EXPECT_EQ(prop(stack, "depth").toInt(), 3);
    EXPECT_EQ(top()->objectName(), "detailPage");
}

TEST(SmallControls, NoFocusTextFieldReleasesTheInitialFocusOnce) {
    MessageTrap trap;
    ScreenHarness harness;
    QQuickItem *root = harness.load(doc(R"(Column {
        NoFocusTextField { objectName: "search"; width: 200; focus: true }
    })"));
    ASSERT_NE(root, nullptr);
    QQuickItem *search = harness.find("search");
    // The field asks for the focus itself while loading and has to give it up without being told
    // to.
    EXPECT_TRUE(waitUntil([&] { return !search->hasActiveFocus(); }));
    click(harness.window(), search);
    EXPECT_TRUE(search->hasActiveFocus());
    // Gives a release that comes late time to happen: after a click by the user the focus has to
    // stay.
    QTest::qWait(20);
    EXPECT_TRUE(search->hasActiveFocus());
}

}  // namespace
}  // namespace tessa::test
