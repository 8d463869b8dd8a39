import QtQuick
import QtQuick.Controls.Basic as Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Tessaline.UI

// The DNS records to publish for a custom domain: one card per record (type,
// name, value, time to live), each value with a copy button that shows a
// check mark for a second, the disclaimers, the help link, and one button
// whose title and action are the owner's, with an optional secondary one
// beside it. It opens with the keys on that button, so Return presses it
// unless another button has the focus; Escape presses the secondary.
//
// For hosts:
//   model     required; a CustomDomainDNSViewModel (C++ owners pass the
//             domain, QML ones `CustomDomainDNSViewModel { domainID: row.id }`).
//   cta       the button's title, already localised.
//   dismissed()  the button was pressed.
//   secondaryCta  the secondary button's title; empty: no such button, and
//             Escape is left to the host.
//   secondaryActivated()  the secondary button was pressed.
FocusScope {
    id: view

    required property CustomDomainDNSViewModel model
    property string cta
    property string secondaryCta
    property int idiom: Theme.idiom
    readonly property bool mobile: idiom === Idiom.Mobile

    signal dismissed()
    signal secondaryActivated()

    implicitWidth: mobile ? content.implicitWidth + 2 * Theme.paddingNormal : 400
    implicitHeight: 530

    Accessible.role: Accessible.Pane
    Accessible.name: model.title

    // Reported each time it comes into view: in a flow also when the user
    // comes back to it.
    Component.onCompleted: if (!Controls.StackView.view) model.onAppear()
    Controls.StackView.onActivated: model.onAppear()
    Keys.onReturnPressed: view.dismissed()
    Keys.onEnterPressed: view.dismissed()
    Keys.onEscapePressed: (event) => {
        if (view.secondaryCta.length > 0)
            view.secondaryActivated()
        else
            event.accepted = false
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.backgroundPrimary
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.implicitHeight + Theme.paddingNormal + 80
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        Controls.ScrollBar.vertical: Controls.ScrollBar {
            policy: scroller.contentHeight > scroller.height ? Controls.ScrollBar.AlwaysOn : Controls.ScrollBar.AlwaysOff
            focusPolicy: Qt.NoFocus
        }

        ColumnLayout {
            id: content
            x: Theme.paddingNormal
            y: Theme.paddingNormal
            width: scroller.width - 2 * Theme.paddingNormal
            spacing: Theme.paddingNormal

            ColumnLayout {
                Layout.fillWidth: true
                spacing: Theme.paddingExtraSmall
                RowLayout {
                    Layout.fillWidth: true
                    Text {
                        Layout.fillWidth: true
                        text: Strings.localized("settings.custom-domains.dns.heading")
                        textFormat: Text.PlainText
                        font: Theme.titleFont(Font.Medium)
                        color: Theme.foregroundPrimary
                        wrapMode: Text.Wrap
                    }
                    StatefulButton {
                        objectName: "helpButton"
                        iconName: "dialog-question-symbolic"
                        iconSize: 16
                        iconColor: Theme.foregroundSecondary
                        Accessible.name: Strings.localized("settings.custom-domains.dns.help")
                        onClicked: view.model.openHelp()
                    }
                }
                Text {
                    Layout.fillWidth: true
                    text: Strings.localized("settings.custom-domains.dns.message")
                    textFormat: Text.PlainText
                    font: Theme.defaultFont(Font.Normal)
                    color: Theme.foregroundSecondary
                    wrapMode: Text.Wrap
                }
            }

            Repeater {
                // Cards by position: records of one type are cards of their own.
                model: view.model.records
                delegate: ColumnLayout {
                    id: card
                    objectName: "recordCard"
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: 4

                    Text {
                        objectName: "recordTitle"
                        text: card.modelData.title
                        textFormat: Text.PlainText
                        font: Theme.defaultFont(Font.Medium)
                        color: Theme.foregroundPrimary
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: rows.implicitHeight + 2 * Theme.paddingSmall
                        radius: 12
                        color: Theme.backgroundSecondary
                        ColumnLayout {
                            id: rows
                            y: Theme.paddingSmall
                            width: parent.width
                            spacing: Theme.paddingSmall
                            Repeater {
                                model: card.modelData.rows
                                delegate: ColumnLayout {
                                    id: row
                                    required property var modelData
                                    required property int index
                                    Layout.fillWidth: true
                                    spacing: Theme.paddingSmall
                                    Separator {
                                        Layout.fillWidth: true
                                        visible: row.index > 0
                                        thickness: Separator.Hairline
                                    }
                                    RowLayout {
                                        Layout.fillWidth: true
                                        Layout.leftMargin: Theme.paddingSmall
                                        Layout.rightMargin: Theme.paddingSmall
                                        ColumnLayout {
                                            Layout.fillWidth: true
                                            spacing: Theme.paddingExtraSmall
                                            Text {
                                                text: row.modelData.title
                                                textFormat: Text.PlainText
                                                font: Theme.defaultFont(Font.Medium)
                                                color: Theme.foregroundPrimary
                                            }
                                            Text {
                                                objectName: "recordValue"
                                                Layout.fillWidth: true
                                                text: row.modelData.value
                                                textFormat: Text.PlainText
                                                font.family: "monospace"
                                                font.pixelSize: Theme.mediumSize
                                                color: Theme.foregroundSecondary
                                                wrapMode: Text.WrapAnywhere
                                            }
                                        }
                                        StatefulButton {
                                            id: copyButton
                                            objectName: "copyButton"
                                            readonly property bool confirmed: view.model.confirmedCopies.indexOf(row.modelData.key) >= 0
                                            Accessible.name: Strings.localized("settings.custom-domains.dns.copy-cta") + " " + row.modelData.title
                                            onClicked: view.model.copy(row.modelData.key)
                                            Rectangle {
                                                implicitWidth: copyText.implicitWidth + 24
                                                implicitHeight: copyText.implicitHeight + 16
                                                radius: height / 2
                                                color: Theme.backgroundTertiary
                                                Text {
                                                    id: copyText
                                                    anchors.centerIn: parent
                                                    text: Strings.localized("settings.custom-domains.dns.copy-cta")
                                                    textFormat: Text.PlainText
                                                    font: Theme.mediumFont(Font.Medium)
                                                    color: Theme.foregroundSecondary
                                                    opacity: copyButton.confirmed ? 0 : 1
                                                }
                                                Icon {
                                                    objectName: "checkmark"
                                                    anchors.centerIn: parent
                                                    name: "object-select-symbolic"
                                                    size: 12
                                                    color: Theme.foregroundSecondary
                                                    opacity: copyButton.confirmed ? 1 : 0
                                                }
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: Theme.paddingExtraSmall
                Text {
                    objectName: "hostDisclaimer"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: view.model.hostDisclaimer
                    textFormat: Text.PlainText
                    font: Theme.smallFont(Font.Normal)
                    color: Theme.foregroundSecondary
                    wrapMode: Text.Wrap
                }
                Text {
                    Layout.fillWidth: true
                    text: Strings.localized("settings.custom-domains.dns.disclaimer-propagation")
                    textFormat: Text.PlainText
                    font: Theme.smallFont(Font.Normal)
                    color: Theme.foregroundSecondary
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    // Tab through the copy buttons brings each into view, above the band.
    KeepsFocusInView {
        flickable: scroller
        bottomInset: band.height
    }

    // The records scroll under the button's band.
    Rectangle {
        id: band
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: ctaButton.height + 2 * Theme.paddingNormal
        color: Theme.backgroundPrimary
    }
    RowLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: Theme.paddingNormal
        spacing: Theme.paddingSmall

        StatefulButton {
            objectName: "secondaryButton"
            visible: view.secondaryCta.length > 0
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.preferredHeight: ctaButton.height
            appearance: StatefulButton.Secondary
            idiom: view.idiom
            text: view.secondaryCta
            Accessible.name: text
            onClicked: view.secondaryActivated()
        }
        StatefulButton {
            id: ctaButton
            objectName: "ctaButton"
            focus: true
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            appearance: StatefulButton.Primary
            idiom: view.idiom
            text: view.cta
            Accessible.name: text
            onClicked: view.dismissed()
        }
    }

    // No browser took the guide: its address to copy.
    UnopenedLinkAlert {
        objectName: "helpUnopenedAlert"
        parent: T.Overlay.overlay
        opener: view.model.helpLink
    }
}
