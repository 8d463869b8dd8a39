import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tessaline.UI

// The get-started page: under its header a row per shortcut (each records
// its event, then opens its settings tab or its sheet) and the button on to
// the finish page. Rows and button are reached with Tab and pressed with
// Return or Space.
// A focus scope: the stack focuses the page, the page its own control.
FocusScope {
    id: page

    required property OnboardingModel model
    property int idiom: Theme.idiom
    property int sizeClass: SizeClass.None
    readonly property OnboardingGetStartedViewModel viewModel: getStarted

    implicitWidth: 1030
    implicitHeight: 745

    OnboardingGetStartedViewModel {
        id: getStarted
        idiom: page.idiom
    }

    Component.onCompleted: if (!StackView.view) getStarted.appeared()
    StackView.onActivated: {
        getStarted.appeared()
        // The keyboard starts on the first row.
        const first = rowRepeater.itemAt(0)
        if (first)
            first.forceActiveFocus()
    }

    DefaultScrollViewBackground { anchors.fill: parent }

    // One shortcut: a symbol, a title and a description that wraps, and a
    // chevron, on a rounded secondary face.
    component FeatureButton: StatefulButton {
        id: row
        property string symbol
        property string title
        property string description
        signal activated()

        Layout.fillWidth: true
        idiom: page.idiom
        padding: Theme.paddingSmall
        topPadding: Theme.paddingSmall
        bottomPadding: Theme.paddingSmall
        leftPadding: Theme.paddingSmall
        rightPadding: Theme.paddingSmall
        Accessible.role: Accessible.Button
        Accessible.name: title
        Accessible.description: description
        onClicked: activated()
        Keys.onReturnPressed: activated()
        Keys.onEnterPressed: activated()

        background: Rectangle {
            radius: 12
            color: Theme.backgroundSecondary
        }
        FocusRing {
            target: row
            targetRadius: 12
        }
        contentItem: RowLayout {
            spacing: Theme.paddingSmall
            Item {
                Layout.preferredWidth: 23
                Layout.preferredHeight: 23
                Icon {
                    anchors.centerIn: parent
                    width: 20
                    height: 20
                    name: row.symbol
                    size: 20
                    color: Theme.foregroundSecondary
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                Text {
                    Layout.fillWidth: true
                    text: row.title
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Theme.defaultFont(Font.Medium)
                    color: Theme.foregroundPrimary
                }
                Text {
                    objectName: "featureDescription"
                    Layout.fillWidth: true
                    text: row.description
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Theme.defaultFont(Font.Normal)
                    color: Theme.foregroundSecondary
                }
            }
            Icon {
                Layout.preferredWidth: 8
                Layout.preferredHeight: 8
                name: "go-next-symbolic"
                size: 8
                color: Theme.foregroundPrimary
            }
        }
    }

    // On a screen too small for the whole page (a scaled one) the window is
    // as high as fits and the page scrolls, by wheel, drag or the keyboard's
    // focus, down to Continue.
    Flickable {
        id: scroller
        objectName: "getStartedScroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: centred.height
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded; focusPolicy: Qt.NoFocus }

        Item {
            id: centred
            width: scroller.width
            height: Math.max(scroller.height, content.implicitHeight + 2 * Theme.paddingNormal)

            OnboardingContent {
                id: content
                anchors.horizontalCenter: parent.horizontalCenter
                y: Math.max(Theme.paddingNormal, (parent.height - height) / 2)
                size: page.idiom === Idiom.Desktop ? OnboardingContent.Large : OnboardingContent.Default
                padding: Theme.paddingSmall
                sizeClass: page.sizeClass

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: Theme.paddingExtraLarge

                    PhoneLayoutSpacer { sizeClass: page.sizeClass; regularSpacing: 0 }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: Theme.paddingExtraSmall
                        Text {
                            Layout.alignment: Qt.AlignHCenter
                            text: Strings.localized("onboarding.get-started.title")
                            textFormat: Text.PlainText
                            font: Theme.mediumFont(Font.Normal)
                            color: Theme.foregroundAccent
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        OnboardingTitle {
                            Layout.fillWidth: true
                            text: Strings.localized("onboarding.get-started.heading")
                        }
                    }
                    PhoneLayoutSpacer { sizeClass: page.sizeClass; regularSpacing: 0 }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: Theme.paddingSmall
                        Repeater {
                            id: rowRepeater
                            model: getStarted.rows
                            FeatureButton {
                                required property var modelData
                                required property int index
                                objectName: "featureRow"
                                focus: index === 0
                                symbol: modelData.icon
                                title: modelData.title
                                description: modelData.description
                                onActivated: getStarted.activate(index)
                            }
                        }
                    }
                    StatefulButton {
                        objectName: "continueButton"
                        Layout.fillWidth: true
                        appearance: StatefulButton.Primary
                        idiom: page.idiom
                        text: Strings.localized("onboarding.cross-platform-advert.cta")
                        Accessible.role: Accessible.Button
                        Accessible.name: text
                        onClicked: page.model.navigate(OnboardingStep.Finish)
                        Keys.onReturnPressed: page.model.navigate(OnboardingStep.Finish)
                        Keys.onEnterPressed: page.model.navigate(OnboardingStep.Finish)
                    }
                }
            }
        }
    }
    KeepsFocusInView { flickable: scroller }

    Sheet {
        objectName: "crossPlatformAdSheet"
        title: Strings.localized("onboarding.cross-platform-advert.desktop.title")
        item: getStarted.showCrossPlatformAdSheet ? 1 : null
        onDismissRequested: getStarted.showCrossPlatformAdSheet = false
        content: Component {
            CrossPlatformAdvertView {
                idiom: page.idiom
                sizeClass: page.sizeClass
                isPresented: getStarted.showCrossPlatformAdSheet
                onIsPresentedChanged: if (!isPresented) getStarted.showCrossPlatformAdSheet = false
            }
        }
    }
    Sheet {
        objectName: "widgetAdSheet"
        title: Strings.localized("widget-teaser.title")
        item: getStarted.showWidgetAdSheet ? 1 : null
        onDismissRequested: getStarted.showWidgetAdSheet = false
        content: Component {
            WidgetTeaserView {
                sizeClass: page.sizeClass
                onDismiss: getStarted.showWidgetAdSheet = false
            }
        }
    }
    Sheet {
        objectName: "extensionAdSheet"
        title: Strings.localized("onboarding.get-started.extensions.title")
        item: getStarted.showExtensionAdSheet ? 1 : null
        onDismissRequested: getStarted.showExtensionAdSheet = false
        content: Component {
            ExtensionTeaserView {
                sizeClass: page.sizeClass
                onDismiss: getStarted.showExtensionAdSheet = false
            }
        }
    }
    // The phone layout's custom-domain row: the set-up flow, which takes
    // Escape itself and, once the domain exists, closes only by its own end.
    Sheet {
        objectName: "customDomainSetupSheet"
        title: Strings.localized("settings.custom-domains.add-cta")
        item: getStarted.showCustomDomainSetupSheet ? 1 : null
        closePolicy: getStarted.customDomainSetupViewModel
                     && getStarted.customDomainSetupViewModel.allowsInteractiveDismissal
                     ? Popup.CloseOnPressOutside : Popup.NoAutoClose
        onDismissRequested: getStarted.showCustomDomainSetupSheet = false
        content: Component {
            CustomDomainSetupView {
                objectName: "customDomainSetupView"
                model: getStarted.customDomainSetupViewModel
                idiom: page.idiom
                focus: true
            }
        }
    }
}
