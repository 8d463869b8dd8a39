pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tessaline.UI

// The automatic-shortening pane: the main switch, the root-domain switch,
// the rule and the host list of that rule. Everything below the main switch
// is dimmed and disabled while automatic shortening is off.
SettingsScrollView {
    id: view

    objectName: "autoShortPane"
    property AutoShortSettingsModel model: AutoShortSettingsModel {}

    SettingsGroup {
        SettingsToggle {
            switchName: "autoShortSwitch"
            title: Strings.localized("settings.auto-short.title")
            description: Strings.localized("settings.auto-short.description")
            isOn: view.model.autoShortEnabled
            onToggled: (on) => view.model.autoShortEnabled = on
        }
        Separator { Layout.fillWidth: true }
        SettingsToggle {
            switchName: "ignoreRootDomainSwitch"
            title: Strings.localized("settings.auto-short.ignore-root-domain.title")
            description: Strings.localized("settings.auto-short.ignore-root-domain.description")
            isOn: view.model.autoShortIgnoreRootDomain
            enabled: view.model.autoShortEnabled
            opacity: enabled ? 1 : 0.5
            onToggled: (on) => view.model.autoShortIgnoreRootDomain = on
        }
    }

    SettingsGroup {
        objectName: "ruleGroup"
        enabled: view.model.autoShortEnabled
        opacity: enabled ? 1 : 0.5

        RowLayout {
            Layout.fillWidth: true
            Layout.bottomMargin: Theme.paddingNormal - 2
            spacing: Theme.paddingSmall

            Column {
                id: ruleLabels
                Layout.fillWidth: true
                spacing: 2
                Text {
                    text: Strings.localized("settings.auto-short.rule.title")
                    textFormat: Text.PlainText
                    font: Theme.defaultFont(Font.Normal)
                    color: Theme.foregroundPrimary
                }
                Text {
                    width: ruleLabels.width * 0.9
                    text: Strings.localized(view.model.whitelistRule ? "settings.auto-short.rule.whitelist.description"
                                                                  : "settings.auto-short.rule.blacklist.description")
                    textFormat: Text.PlainText
                    font: Theme.captionFont(Font.Normal)
                    color: Theme.foregroundSecondary
                    wrapMode: Text.Wrap
                }
            }
            SegmentedPicker {
                objectName: "rulePicker"
                Layout.alignment: Qt.AlignTop
                labels: [Strings.localized("settings.auto-short.rule.blacklist.title"),
                         Strings.localized("settings.auto-short.rule.whitelist.title")]
                currentIndex: view.model.whitelistRule ? 1 : 0
                onActivated: (index) => view.model.whitelistRule = index === 1
            }
        }

        Text {
            id: listName
            objectName: "listName"
            text: Strings.localized(view.model.whitelistRule ? "settings.auto-short.rule.whitelist.list-name"
                                                          : "settings.auto-short.rule.blacklist.list-name")
            textFormat: Text.PlainText
            font: Theme.captionFont(Font.Normal)
            color: Theme.foregroundSecondary
        }
        Separator { Layout.fillWidth: true }

        Repeater {
            model: view.model.listModel

            T.TextField {
                id: field
                required property int index
                required property string value

                objectName: "hostField"
                Layout.fillWidth: true
                implicitWidth: Math.max(implicitBackgroundWidth, contentWidth + leftPadding + rightPadding)
                implicitHeight: Math.max(implicitBackgroundHeight, contentHeight + topPadding + bottomPadding)
                text: value
                placeholderText: Strings.localized("settings.auto-short.rule.list-placeholder")
                placeholderTextColor: Theme.foregroundSecondary
                color: Theme.foregroundPrimary
                selectionColor: Theme.foregroundAccent
                selectedTextColor: Theme.buttonPrimaryForeground
                font: Theme.defaultFont(Font.Normal)
                topPadding: Theme.paddingExtraSmall / 2
                bottomPadding: Theme.paddingExtraSmall / 2
                Accessible.role: Accessible.EditableText
                // Named by the list it belongs to: the placeholder is only
                // an example host.
                Accessible.name: listName.text
                onTextEdited: view.model.listModel.setValue(index, text)

                background: Item {
                    implicitHeight: 22
                    Rectangle {
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        height: 1
                        color: field.activeFocus ? Theme.borderFocused : "transparent"
                    }
                }
                Text {
                    // The placeholder, drawn while the row is empty.
                    visible: field.text.length === 0 && !field.activeFocus
                    anchors.verticalCenter: parent.verticalCenter
                    x: field.leftPadding
                    text: field.placeholderText
                    textFormat: Text.PlainText
                    font: field.font
                    color: field.placeholderTextColor
                }
            }
        }
    }
}
