// Every component of the design system loads offscreen without a single QML
// warning, and (with TESSALINE_GALLERY_DIR set) is rendered in light and dark.
#include "support/message_trap.h"
#include "uikit/screen_harness.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace tessa::test {
namespace {

// Holds a table of small QML snippets, one entry per design component, and runs two independent
// tests over it. The first compares the component names in the table with the types the module's
// qmldir resource lists under design/, so a component added to the module without a snippet fails.
// The second wraps each snippet in a full QML document, loads it in a new harness under a message
// trap, and renders it once a root item exists. The tests share nothing but the table, which is
// built on first use and then only read, so they can run in either order or alone.
struct Showcase {
    // Must be spelled exactly as the type is in the qmldir, because the coverage test compares the
    // two as text and doesn't look inside the body. The same string labels failures and is the
    // name handed to the harness for rendering.
    QString component;  // the module type it shows
    // May hold several siblings, and non-visual objects such as FocusState too, since they become
    // children of a Column. Direct children must not use vertical anchors, which a Column rejects
    // with a warning; snippets that need them wrap the item in a Rectangle or Item first. A plain
    // Item takes no size from its children, so such wrappers state their own width and height. Ids
    // need only be unique within one snippet, as each is loaded as its own document, but "column"
    // is taken by the wrapper.
    QString body;       // QML placed in a padded column
};

// One showcase per component, in states worth looking at.
const QList<Showcase> &showcases() {
    // Built once, on the first call, and handed out by reference, so both tests walk the same list
    // without copying it. The bodies are raw strings, which end at the first closing parenthesis
    // directly followed by a double quote; a snippet containing that pair needs a custom
    // delimiter. Plain literals become QString as UTF-8, which matters for non-ASCII text such as
    // the arrow in the HapticNavigationLink entry.
    static const QList<Showcase> list{
        {"StatefulButton", R"(
            StatefulButton { width: 220; appearance: StatefulButton.Primary; text: "Create link" }
            StatefulButton { width: 220; appearance: StatefulButton.Primary; text: "Create link"; isLoading: true }
            StatefulButton { width: 220; appearance: StatefulButton.Secondary; text: "Cancel" }
            StatefulButton { width: 220; appearance: StatefulButton.Secondary; text: "Saving"; isLoading: true; loadingLayout: StatefulButton.Replace }
            StatefulButton { width: 220; appearance: StatefulButton.Tertiary; text: "Not now" }
            StatefulButton { width: 220; appearance: StatefulButton.Primary; text: "Created"; isDefault: false }
            StatefulButton { appearance: StatefulButton.Primary; idiom: Idiom.Mobile; width: 220; text: "Phone layout" }
            StatefulButton { iconName: "edit-copy-symbolic"; iconSize: 16 })"},
        {"ProgressIndicator", R"(
            ProgressIndicator { color: Theme.foregroundPrimary }
            ProgressIndicator { color: Theme.foregroundAccent; idiom: Idiom.Mobile })"},
        {"StyledTextField", R"(
            FocusState { id: formFocus; value: "url" }
            StyledTextField { width: 280; placeholder: "Paste a long link"; focusState: formFocus; focusValue: "url"; accessories: StyledTextField.Clear | StyledTextField.Paste }
            StyledTextField { width: 280; text: "https://example.com/a/long/path"; focusState: formFocus; focusValue: "slug"; accessories: StyledTextField.Clear | StyledTextField.Paste }
            StyledTextField { width: 280; placeholder: "slug"; appearance: StyledTextField.Modal; leadingView: Component { Text { text: "tessaline.example/"; color: Theme.foregroundSecondary; font.pixelSize: 12 } } }
            StyledTextField { width: 280; idiom: Idiom.Mobile; placeholder: "Phone layout" })"},
        {"WrappedTextField", R"(
            WrappedTextField { width: 240; fontSize: 15; placeholder: "Paste a long link" }
            WrappedTextField { width: 240; fontSize: 12; text: "https://example.com/a/long/path/that/is/cut" }
            WrappedTextField { shouldSelfSize: true; placeholder: "slug" })"},
        {"InlineButton", R"(
            InlineButton { text: "Paste" }
            InlineButton { isRounded: true; iconName: "window-close-symbolic" })"},
        {"TagTextField", R"(
            Rectangle { width: 320; height: 36; radius: 5; color: Theme.backgroundSecondary
                TagTextField { x: 8; width: 304; anchors.verticalCenter: parent.verticalCenter; placeholder: "Add tags"; tags: ["news", "design", "links"] } }
            Rectangle { width: 320; height: 36; radius: 5; color: Theme.modalBackgroundSecondary
                TagTextField { x: 8; width: 304; anchors.verticalCenter: parent.verticalCenter; placeholder: "Add tags"; appearance: StyledTextField.Modal } })"},
        {"TagView", R"(
            Row { spacing: 4; TagView { tag: "news" } TagView { tag: "vibrant"; appearance: TagView.Vibrant } TagView { tag: "" } })"},
        {"EditableTagView", R"(
            Row { spacing: 4; EditableTagView { tag: "news" } EditableTagView { tag: "phone"; idiom: Idiom.Mobile } })"},
        {"Separator", R"(
            Separator { width: 240; thickness: Separator.Hairline }
            Separator { width: 240 }
            Separator { direction: Separator.Vertical; size: 30; color: Theme.foregroundSecondary })"},
        {"AnalyticsCard", R"(
            AnalyticsCard { maxWidth: 200; padding: 10; Text { width: 200; text: "Clicks, last 7 days"; wrapMode: Text.Wrap; color: Theme.foregroundPrimary; font: Theme.titleFont(Font.Bold) } })"},
        {"ErrorView", R"(
            ErrorView { width: 260; error: "The link service did not answer. Check your connection and try again later, please." })"},
        {"PasteNotice", R"(
            Item { width: 300; height: 100
                StyledTextField { id: pasted; width: 260; text: "see " }
                PasteNotice { field: pasted; message: "The program that holds the clipboard did not answer, so nothing was pasted. Copy the text again." } })"},
        {"ErrorAlert", R"(
            Item { width: 380; height: 180
                ErrorAlert { error: { "errorDescription": "Could not create the link", "recoverySuggestion": "Check the address and try again." } } })"},
        {"UnopenedLinkAlert", R"(
            Item { width: 380; height: 200
                // No URL opener is installed here: opening fails, once the
                // alert is in the window.
                LinkOpener { id: link; address: "https://tessaline.example/support/" }
                Timer { interval: 0; running: true; onTriggered: link.open() }
                UnopenedLinkAlert { opener: link } })"},
        {"AlertDialog", R"(
            Item { width: 380; height: 180
                AlertDialog { title: "Remove is.gd?"; message: "Links it made stay in the history."
                              actions: [DialogAction { text: "Cancel"; cancels: true }, DialogAction { id: go; text: "Remove"; destructive: true }]
                              defaultAction: go } })"},
        {"AlertBody", R"(
            AlertBody { width: 300; height: 60; title: "No browser opened the page"
                        Text { Layout.fillWidth: true; text: "Copy its address and open it in a web browser, or scroll to read the rest."
                               wrapMode: Text.Wrap; color: Theme.modalForegroundSecondary } })"},
        {"DialogAction", R"(
            DialogAction { text: "Remove"; destructive: true })"},
        {"ConfirmationDialog", R"(
            Item { width: 380; height: 180
                ConfirmationDialog { title: "Delete this link?"; message: "Nothing brings it back." } })"},
        {"Sheet", R"(
            Item { width: 380; height: 200
                Sheet { title: "Edit"; item: 1
                        content: Component { Text { text: "Sheet content"; padding: 18; color: Theme.foregroundPrimary } } } })"},
        {"AppMenu", R"(
            Item { width: 240; height: 160
                AppMenu {
                          AppMenuItem { text: "Edit" }
                          AppMenuItem { text: "Hidden"; shown: false }
                          AppMenuSeparator {}
                          AppMenuItem { text: "Delete"; destructive: true } } })"},
        {"AppComboBox", R"(
            AppComboBox { width: 200; model: ["Amazon", "Apple", "eBay"]; currentIndex: 1; Accessible.name: "Store" }
            AppComboBox { width: 200; model: ["Amazon", "Apple", "eBay"]; enabled: false; Accessible.name: "Store" })"},
        {"AppMenuItem", R"(
            AppMenuItem { width: 180; text: "Refresh" })"},
        {"AppMenuSeparator", R"(
            AppMenuSeparator { width: 180 })"},
        {"RowMenuButton", R"(
            RowMenuButton { Accessible.name: "More"; AppMenuItem { text: "Delete" } })"},
        {"ListRow", R"(
            ListRow { width: 380; logo: "dialog-question-symbolic"; logoTinted: true; title: "is.gd"; subtitle: "someone"
                      menuName: "More is.gd"; AppMenuItem { text: "Delete"; destructive: true } }
            ListRow { width: 380; title: "tessaline.example"; menuName: "More tessaline.example" })"},
        {"CopyButton", R"(
            CopyButton { width: 160 }
            CopyButton { width: 160; appearance: StatefulButton.Primary; showCopyConfirmation: true; shortcutEnabled: false })"},
        {"OptionSelectionButton", R"(
            Row { spacing: 8
                OptionSelectionButton { width: 110; text: "Allow list"; isSelected: true }
                OptionSelectionButton { width: 110; text: "Block list" } })"},
        {"StepStack", R"(
            StepStack { width: 240; height: 60
                initialItem: Column { StyledNavigationLink { width: 220; appearance: StatefulButton.Secondary; text: "Open details"; value: 1 } } })"},
        {"StyledNavigationLink", R"(
            StyledNavigationLink { width: 220; appearance: StatefulButton.Primary; text: "Continue"; value: "next" })"},
        {"HapticNavigationLink", R"(
            HapticNavigationLink { value: "next"; Text { text: "Next page ›"; color: Theme.foregroundAccent } })"},
        {"TappableToolbarItem", R"(
            Row { TappableToolbarItem { text: "Done" } TappableToolbarItem { iconName: "window-close-symbolic"; placement: TappableToolbarItem.Leading } TappableToolbarItem { text: "Save"; disabled: true } })"},
        {"NoFocusTextField", R"(
            NoFocusTextField { width: 240; placeholderText: "Search" }
            NoFocusTextField { width: 240; placeholderText: "Borderless"; bordered: false })"},
        {"FadeOut", R"(
            FadeOut { width: 200; height: 60; fade: FadeOut.TopToBottom; percentage: 1; gradientSize: 4
                Rectangle { anchors.fill: parent; color: Theme.foregroundAccent } })"},
        {"GradientMask", R"(
            GradientMask { width: 200; height: 24; start: Qt.point(0, 0.5); end: Qt.point(1, 0.5)
                stops: [{ position: 0, color: Theme.foregroundAccent }, { position: 1, color: Theme.backgroundPrimary }] })"},
        {"Shimmer", R"(
            Shimmer { width: 200; height: 40
                Rectangle { anchors.fill: parent; radius: 6; color: Theme.backgroundTertiary } })"},
        {"DefaultShadow", R"(
            Item { width: 200; height: 70
                DefaultShadow { x: 12; y: 8; width: 170; height: 48; radius: 8; offsetY: 2
                    Rectangle { anchors.fill: parent; radius: 6; color: Theme.backgroundSecondary } } })"},
        {"CancellableSheet", R"(
            CancellableSheet { cta: CancellableSheet.Close; Text { text: "Sheet content"; color: Theme.foregroundPrimary } })"},
        {"HostingContainer", R"(
            HostingContainer { content: Component { Text { text: "Hosted content"; color: Theme.foregroundPrimary } } })"},
        {"BottomSafeAreaPadding", R"(
            Rectangle { width: 200; height: 60; color: Theme.backgroundSecondary
                BottomSafeAreaPadding { anchors.fill: parent; padding: 20
                    Rectangle { width: parent.width; height: parent.height; color: Theme.foregroundAccent } } })"},
        {"TermsFooter", R"(
            TermsFooter { width: 260 })"},
        {"FocusState", R"(
            FocusState { value: "none" })"},
        {"FocusRing", R"(
            Row { spacing: 16
                Rectangle { width: 90; height: 28; radius: 6; color: Theme.buttonPrimaryBackground
                    FocusRing { shown: true; targetRadius: 6 } }
                Rectangle { width: 90; height: 28; radius: 6; color: Theme.backgroundSecondary
                    FocusRing { shown: true; targetRadius: 6 } } })"},
        {"FocusFallback", R"(
            FocusFallback {})"},
        {"FocusReturn", R"(
            FocusReturn {})"},
        {"KeepsFocusInView", R"(
            KeepsFocusInView {})"},
        {"RemovedRowFocus", R"(
            RemovedRowFocus {})"},
        {"ScreenReaderNotice", R"(
            ScreenReaderNotice {})"},
        {"Icon", R"(
            Row { spacing: 8
                Icon { name: "edit-copy-symbolic"; size: 20; color: Theme.foregroundPrimary }
                Icon { name: "object-select-symbolic"; size: 20; color: Theme.foregroundSuccess }
                Icon { name: "weather-showers-symbolic"; size: 20; color: Theme.foregroundError }
                Icon { name: "app.mark"; size: 32 }
                Icon { name: "icon.bitly"; size: 32 }
                Icon { name: "icon.rebrandly"; size: 32 }
                Icon { name: "icon.tinycc"; size: 32 } })"},
        {"SameSizeHStack", R"(
            SameSizeHStack { width: 240
                Rectangle { implicitHeight: 20; color: Theme.foregroundAccent }
                Rectangle { implicitHeight: 30; color: Theme.foregroundSuccess }
                Rectangle { implicitHeight: 20; color: Theme.foregroundError } })"},
        {"ClippingHStack", R"(
            ClippingHStack { width: 150; spacing: 4; clip: true
                TagView { tag: "news" } TagView { tag: "design" }
                // As the rows do: elided at the end, not cut mid-letter.
                TagView { tag: "clipped-tag"; maximumWidth: Math.max(0, parent.width - x) } })"},
        {"ProportionalWidthLayout", R"(
            ProportionalWidthLayout { width: 240; proportion: 0.5; alignment: Qt.AlignHCenter
                Rectangle { implicitHeight: 20; color: Theme.foregroundAccent } })"},
        {"EqualWidthHStack", R"(
            EqualWidthHStack {
                StatefulButton { appearance: StatefulButton.Secondary; text: "Day" }
                StatefulButton { appearance: StatefulButton.Secondary; text: "Month" } })"},
        {"PageView", R"(
            PageView { width: 200; height: 30; selection: 1
                Text { text: "Page one"; color: Theme.foregroundPrimary }
                Text { text: "Page two"; color: Theme.foregroundPrimary } })"},
    };
    return list;
}

// Unlike a helper that takes a whole root object, this one supplies the root itself, so the body
// is only what goes inside the column. The result is a complete document that can be loaded
// without any other context.
QString document(const QString &body) {
    // The root's implicit size follows the column plus padding on both sides, with a floor of 120
    // by 40 so that a snippet with nothing visible still gets a usable area. Were the padding 16,
    // a column 380 wide would give 380 + 32 = 412, and an empty one would stay at 120.
    // QtQuick.Layouts is imported for snippets that use attached Layout properties, as AlertBody
    // does. The body replaces the single %1; chaining a second arg() would also search the
    // inserted QML for markers.
    return QStringLiteral(R"(import QtQuick
import QtQuick.Layouts
import Tessaline.UI
Rectangle {
    color: Theme.backgroundPrimary
    implicitWidth: Math.max(120, column.implicitWidth + 2 * Theme.paddingNormal)
    implicitHeight: Math.max(40, column.implicitHeight + 2 * Theme.paddingNormal)
    Column {
        id: column
        x: Theme.paddingNormal
        y: Theme.paddingNormal
        spacing: Theme.paddingSmall
%1
    }
}
)")
        .arg(body);
}

// The design system's QML types as the module's qmldir lists them
// (singletons aside); the screens have galleries of their own.
QSet<QString> moduleQmlTypes() {
    // Reads the qmldir from the Qt resource system, not from the source tree, so the list is the
    // one built into the module this test is linked with.
    QFile qmldir(QStringLiteral(":/qt/qml/Tessaline/UI/qmldir"));
    // An expectation, not an assertion, because the fatal gtest macros can't be used in a function
    // that returns a value. After a failed open, readAll() gives no bytes, no line matches, and
    // the caller receives an empty set.
    EXPECT_TRUE(qmldir.open(QIODevice::ReadOnly));
    // A set, so a type listed under several versions counts once.
    QSet<QString> out;
    // Matches lines of the form "Icon 1.0 design/Icon.qml" and captures the leading "Icon". The
    // name has to start with a capital at the beginning of the line, which rules out entries
    // opening with a lower-case keyword such as "singleton" or "module". The path has to start
    // with design/, so a type kept in another folder is left out; subfolders of design/ still
    // match. Being static, the pattern is compiled once.
    static const QRegularExpression line(QStringLiteral(R"(^([A-Z]\w*) \d+\.\d+ design/\S+\.qml$)"));
    for (const QString &l : QString::fromUtf8(qmldir.readAll()).split('\n')) {
        // Trimming drops a trailing carriage return or stray spaces, which would otherwise keep
        // the pattern's end anchor from matching.
        auto m = line.match(l.trimmed());
        // Takes the type name from the first column and not from the file name, since the first
        // column is what QML code uses.
        if (m.hasMatch()) out.insert(m.captured(1));
    }
    return out;
}

TEST(DesignGallery, EveryModuleComponentHasAShowcase) {
    QSet<QString> shown;
    // Collapses the table to its names, so a component could have more than one entry without
    // affecting the check below.
    for (const Showcase &s : showcases()) shown.insert(s.component);
    const QSet<QString> types = moduleQmlTypes();
    // Without this the test would pass when the qmldir is missing or its lines no longer fit the
    // pattern, because the loop below would have nothing to check.
    EXPECT_FALSE(types.isEmpty());
    // Goes from the module to the table and not back, so a table entry whose name isn't in the set
    // isn't reported here. Expecting instead of asserting lets one run name all the missing types,
    // in no fixed order since a QSet is unordered. The name is converted because a standard stream
    // can't print a QString.
    for (const QString &type : types) EXPECT_TRUE(shown.contains(type)) << "no showcase for " << type.toStdString();
}

TEST(DesignGallery, EveryComponentLoadsWithoutWarningsAndRenders) {
    for (const Showcase &s : showcases()) {
        // Adds the component's name to failures raised in this iteration. It is declared first and
        // so destroyed last, which keeps the label in place while the harness and the trap are
        // torn down.
        SCOPED_TRACE(s.component.toStdString());
        // Must stay above the harness. Locals are destroyed in reverse order, so the trap exists
        // before the harness is created and until after it is gone, covering messages from setup
        // and teardown as well as from loading. Nothing here calls it; its work is done by its
        // construction and destruction.
        MessageTrap trap;
        // Created anew for each entry, so items left from one showcase don't carry over into the
        // next.
        ScreenHarness harness;
        QQuickItem *root = harness.load(document(s.body));
        // Fatal, as there would be nothing to render. It returns from the whole test, so entries
        // later in the table aren't tried after the first one that fails to load; the harness and
        // trap are still destroyed on the way out.
        ASSERT_NE(root, nullptr);
        // Runs only after a successful load, and while the trap is still alive, so messages caused
        // by drawing fall within its lifetime too. Component names should stay distinct in the
        // table, since the name is all that tells one render call from another.
        harness.render(s.component);
    }
}

}  // namespace
}  // namespace tessa::test
