pragma Singleton
import QtQuick
import Tessaline.UI

// The design tokens every screen draws from: spacing, the type scale, the
// named colours (light and dark), shadows and the analytics card. Screens use
// these, never literal values.
QtObject {
    // Light or dark, from the desktop's palette (or a forced scheme).
    readonly property bool dark: SystemAppearance.dark
    // The layout idiom; this application always draws the desktop layout.
    readonly property int idiom: Idiom.Desktop

    // Spacing steps.
    readonly property real paddingExtraSmall: 6
    readonly property real paddingSmall: 10
    readonly property real paddingNormal: 18
    readonly property real paddingLarge: 26
    readonly property real paddingExtraLarge: 32

    // Type scale, in pixels (the logical points of the layout).
    readonly property int titleSize: 15
    readonly property int defaultSize: 13
    readonly property int mediumSize: 12
    readonly property int smallSize: 10
    readonly property int headingSize: 26
    readonly property int symbolSize: 8
    readonly property int buttonSize: 13

    function systemFont(pixelSize: int, weight: int): font {
        return Qt.font({ pixelSize: pixelSize, weight: weight })
    }
    function titleFont(weight: int): font { return systemFont(titleSize, weight) }
    function defaultFont(weight: int): font { return systemFont(defaultSize, weight) }
    function mediumFont(weight: int): font { return systemFont(mediumSize, weight) }
    function smallFont(weight: int): font { return systemFont(smallSize, weight) }
    function headingFont(weight: int): font { return systemFont(headingSize, weight) }
    function symbolFont(): font { return systemFont(symbolSize, Font.Bold) }
    // Commands to type or copy: the desktop's fixed-width face.
    function codeFont(weight: int): font {
        return Qt.font({ family: "monospace", pixelSize: mediumSize, weight: weight })
    }
    function buttonFont(): font { return systemFont(buttonSize, Font.Medium) }

    // The keyboard focus, one rule for every control: a FocusRing of this
    // thickness, this far off the control's edge, shows around whatever
    // holds the active focus, however it got there (a click included), so
    // Return or Space never press a control that does not show its focus.
    readonly property real focusRingThickness: 2
    readonly property real focusRingOffset: 2
    function showsFocus(control: Item): bool { return control !== null && control.activeFocus }

    // Colour tokens, named after the catalogue's colours.
    readonly property color backgroundPrimary: ColorCatalog.color("background-primary", dark)
    readonly property color backgroundSecondary: ColorCatalog.color("background-secondary", dark)
    readonly property color backgroundTertiary: ColorCatalog.color("background-tertiary", dark)
    readonly property color backgroundQuaternary: ColorCatalog.color("background-quaternary", dark)
    readonly property color foregroundPrimary: ColorCatalog.color("foreground-primary", dark)
    readonly property color foregroundSecondary: ColorCatalog.color("foreground-secondary", dark)
    readonly property color foregroundSuccess: ColorCatalog.color("foreground-success", dark)
    readonly property color foregroundError: ColorCatalog.color("foreground-error", dark)
    readonly property color foregroundDestructive: ColorCatalog.color("foreground-destructive", dark)
    readonly property color foregroundAccent: ColorCatalog.color("foreground-accent", dark)
    readonly property color separatorPrimary: ColorCatalog.color("separator-primary", dark)
    readonly property color border: ColorCatalog.color("border", dark)
    readonly property color borderFocused: ColorCatalog.color("border-focused", dark)
    readonly property color toggleTint: ColorCatalog.color("toggle-tint", dark)
    readonly property color buttonPrimaryBackground: ColorCatalog.color("button-primary-background", dark)
    readonly property color buttonSecondaryBackground: ColorCatalog.color("button-secondary-background", dark)
    readonly property color buttonFloatingActionBackground: ColorCatalog.color("button-floating-action-background", dark)
    readonly property color buttonAppleBackground: ColorCatalog.color("button-apple-background", dark)
    readonly property color buttonGoogleBackground: ColorCatalog.color("button-google-background", dark)
    readonly property color buttonPrimaryForeground: ColorCatalog.color("button-primary-foreground", dark)
    readonly property color buttonSecondaryForeground: ColorCatalog.color("button-secondary-foreground", dark)
    readonly property color buttonFloatingActionForeground: ColorCatalog.color("button-floating-action-foreground", dark)
    readonly property color buttonAppleForeground: ColorCatalog.color("button-apple-foreground", dark)
    readonly property color buttonGoogleForeground: ColorCatalog.color("button-google-foreground", dark)
    readonly property color modalBackground: ColorCatalog.color("modal-background", dark)
    readonly property color modalBackgroundSecondary: ColorCatalog.color("modal-background-secondary", dark)
    readonly property color modalForegroundPrimary: ColorCatalog.color("modal-foreground-primary", dark)
    readonly property color modalForegroundSecondary: ColorCatalog.color("modal-foreground-secondary", dark)
    readonly property color modalBorder: ColorCatalog.color("modal-border", dark)
    readonly property color modalBorderFocused: ColorCatalog.color("modal-border-focused", dark)
    readonly property color chartForegroundPrimary: ColorCatalog.color("chart-foreground-primary", dark)
    readonly property color popupBackground: ColorCatalog.color("popup-background", dark)
    readonly property color popupBackgroundHighlighted: ColorCatalog.color("popup-background-highlighted", dark)
    readonly property color popupBorder: ColorCatalog.color("popup-border", dark)
    // The entry of a menu or list that Return chooses. A destructive entry
    // keeps its colour as the fill, so it still warns while highlighted.
    readonly property color menuHighlight: ColorCatalog.color("menu-highlight", dark)
    readonly property color menuHighlightForeground: ColorCatalog.color("menu-highlight-foreground", dark)
    readonly property color menuHighlightDestructive: foregroundDestructive
    // Tag chips. The editable chip is filled as the flat one: the forms it
    // sits in are drawn on the primary background, which would hide it.
    readonly property color chipBackground: backgroundTertiary
    readonly property color chipBackgroundVibrant: popupBackground

    // A colour of the catalogue by its name.
    function named(name: string): color { return ColorCatalog.color(name, dark) }

    // The symbol beside a link's click count.
    readonly property string clickCountIcon: "input-mouse"

    // Shadows: the default shadow follows the scheme; buttons carry a faint one.
    readonly property color defaultShadowColor: Qt.rgba(0, 0, 0, Effects.shadowOpacity(dark))
    readonly property color buttonShadowColor: Qt.rgba(0, 0, 0, 0.05)
    readonly property real buttonShadowRadius: 2.5
    readonly property real buttonShadowOffsetY: 0.5

    // The analytics card.
    readonly property real analyticsCardRadius: 12
    readonly property color analyticsCardColor: backgroundSecondary

    // The settings window and its panes.
    readonly property int captionSize: 11
    function captionFont(weight: int): font { return systemFont(captionSize, weight) }
    readonly property real settingsSpacing: 24
    readonly property real settingsGroupWidth: 450
    readonly property real settingsGroupLabelInset: 4
    readonly property real settingsGroupHorizontalInset: 20
    readonly property real settingsGroupRadius: 6
    readonly property real settingsToggleInset: 4
    readonly property real settingsSwitchWidth: 32
    readonly property real settingsSwitchHeight: 18
    readonly property real settingsListRowHeight: 54
    readonly property real settingsTabWidth: 80
    readonly property real settingsTabIconSize: 20

    // Overlays (dialogs, sheets, menus) and list rows.
    readonly property real dialogWidth: 360
    readonly property real dialogRadius: 10
    readonly property real sheetRadius: 12
    readonly property real sheetMinimumHeight: 120
    // What lies behind a floating sheet: all but clear, yet it takes the clicks.
    readonly property color floatingSheetScrim: Qt.rgba(backgroundPrimary.r, backgroundPrimary.g, backgroundPrimary.b, 0.01)
    readonly property color floatingSheetBackground: Qt.rgba(modalBackground.r, modalBackground.g, modalBackground.b, 0.96)
    readonly property color floatingSheetShadow: Qt.rgba(0, 0, 0, 0.33)
    readonly property real floatingSheetShadowBlur: 90
    readonly property real floatingSheetShadowOffset: 38
    readonly property int sheetAnimationDuration: 150
    readonly property real floatingSheetContentWidth: 380
    readonly property real floatingSheetPadding: 16
    readonly property real floatingSheetRadius: 14
    readonly property real menuWidth: 180
    readonly property real menuRadius: 6
    readonly property real menuPadding: 4
    readonly property real menuItemHeight: 26
    readonly property real menuCheckSize: 10
    readonly property real menuItemRadius: 4
    readonly property real rowMenuButtonWidth: 28
    readonly property real rowMenuButtonHeight: 22
    readonly property real rowMenuIconSize: 16
    readonly property real listRowInset: 14
    readonly property real listRowSpacing: 16
    readonly property real listRowLogoSize: 24
    readonly property real integrationChoiceWidth: 260
    readonly property real integrationChoiceLogoSize: 20
}
