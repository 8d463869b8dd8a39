import QtQuick
import QtQuick.Window
import Tessaline.UI

// The one-line what's-new banner: a tap anywhere on it is "learn more"
// (the what's-new window, asked for through the navigation), its × hides it
// for good. Normal: over its picture with a hairline border
// (the history list); flat: on a faint backdrop (the panel).
Item {
    id: banner

    enum Appearance { Normal, Flat }

    property int appearance: ChangelogBanner.Normal
    required property ChangelogBannerModel model

    readonly property real cornerRadius: appearance === ChangelogBanner.Normal ? 14 : 6

    implicitWidth: row.implicitWidth + 2 * Theme.paddingSmall + closeButton.width
    implicitHeight: 1 + row.implicitHeight + 2 * Theme.paddingNormal

    Item {
        id: body
        anchors.fill: parent
        anchors.topMargin: 1

        Rectangle {
            anchors.fill: parent
            visible: banner.appearance === ChangelogBanner.Flat
            radius: banner.cornerRadius
            color: Qt.rgba(Theme.backgroundPrimary.r, Theme.backgroundPrimary.g, Theme.backgroundPrimary.b, 0.2)
        }

        // Normal: the picture, stretched and cut to the rounded shape.
        RoundedPicture {
            anchors.fill: parent
            visible: banner.appearance === ChangelogBanner.Normal
            source: "qrc:/qt/qml/Tessaline/UI/assets/images/changelog-banner.svg"
            cornerRadius: banner.cornerRadius
        }
        Rectangle {
            anchors.fill: parent
            visible: banner.appearance === ChangelogBanner.Normal
            radius: banner.cornerRadius
            color: "transparent"
            border.width: 1 / Math.max(1, Screen.devicePixelRatio)
            border.color: Theme.border
        }

        MouseArea {
            objectName: "bannerTapArea"
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: banner.model.learnMore()
        }

        Row {
            id: row
            anchors.left: parent.left
            anchors.leftMargin: Theme.paddingSmall
            anchors.verticalCenter: parent.verticalCenter
            spacing: Theme.paddingExtraSmall

            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "web-browser-symbolic"
                    size: 13
                    color: Theme.foregroundPrimary
                }
                Text {
                    objectName: "bannerLabel"
                    text: Strings.localized("changelog.5-2-1.cta")
                    textFormat: Text.PlainText
                    font: Theme.defaultFont(Font.Medium)
                    color: Theme.foregroundPrimary
                }
            }
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: badge.implicitWidth + 12
                height: badge.implicitHeight + 4
                radius: height / 2
                color: Theme.foregroundAccent
                Text {
                    id: badge
                    anchors.centerIn: parent
                    text: Strings.localized("changelog.new")
                    textFormat: Text.PlainText
                    font: Theme.smallFont(Font.Normal)
                    color: "white"
                }
            }
        }

        StatefulButton {
            id: closeButton
            objectName: "bannerCloseButton"
            anchors.right: parent.right
            anchors.rightMargin: Theme.paddingSmall
            anchors.verticalCenter: parent.verticalCenter
            implicitWidth: 16
            implicitHeight: 16
            iconName: "window-close-symbolic"
            iconSize: Theme.symbolSize
            iconColor: Theme.foregroundPrimary
            containmentMask: QtObject {
                function contains(point: point): bool {
                    return point.x >= -20 && point.y >= -20
                        && point.x <= closeButton.width + 20 && point.y <= closeButton.height + 20
                }
            }
            Accessible.role: Accessible.Button
            Accessible.name: Strings.localized("button.close")
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: banner.model.dismiss()
        }

        // The banner itself, for the keyboard: Return is "learn more".
        Item {
            objectName: "bannerFocus"
            anchors.fill: parent
            activeFocusOnTab: true
            z: -1
            Accessible.role: Accessible.Button
            Accessible.name: Strings.localized("changelog.5-2-1.cta")
            Accessible.onPressAction: banner.model.learnMore()
            Keys.onReturnPressed: banner.model.learnMore()
            Keys.onEnterPressed: banner.model.learnMore()
            Keys.onSpacePressed: banner.model.learnMore()
            Rectangle {
                anchors.fill: parent
                visible: parent.activeFocus
                radius: banner.cornerRadius
                color: "transparent"
                border.width: 2
                border.color: Theme.borderFocused
            }
        }
    }
}
