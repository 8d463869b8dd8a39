import QtQuick
import QtQuick.Layouts
import Tessaline.UI

// The advert for the app on the user's other devices, in a sheet 600 high.
// On the desktop: a picture of the app beside a code to scan; in the phone
// layout: a button to the website above the picture. Done clears
// `isPresented`. Each showing is recorded.
Item {
    id: advert

    property bool isPresented: true
    property int idiom: Theme.idiom
    property int sizeClass: SizeClass.None

    readonly property bool desktop: idiom === Idiom.Desktop

    implicitWidth: 560
    implicitHeight: 600

    CrossPlatformAdvertModel { id: advertModel }
    Component.onCompleted: advertModel.appeared()

    DefaultScrollViewBackground { anchors.fill: parent; radius: 12 }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: advert.desktop ? Theme.paddingLarge : 0
        spacing: Theme.paddingNormal

        MobileLayoutSpacer { idiom: advert.idiom }
        OnboardingContent {
            size: OnboardingContent.Large
            sizeClass: advert.sizeClass
            ColumnLayout {
                Layout.fillWidth: true
                Layout.topMargin: Theme.paddingSmall
                spacing: Theme.paddingExtraSmall
                Text {
                    objectName: "titleDeco"
                    visible: !advert.desktop
                    Layout.alignment: Qt.AlignHCenter
                    text: Strings.localized("onboarding.cross-platform-advert.mobile.title-deco")
                    textFormat: Text.PlainText
                    font: Theme.mediumFont(Font.Normal)
                    color: Theme.foregroundAccent
                }
                OnboardingTitle {
                    objectName: "advertTitle"
                    Layout.fillWidth: true
                    text: Strings.localized(advert.desktop ? "onboarding.cross-platform-advert.desktop.title"
                                                           : "onboarding.cross-platform-advert.mobile.title")
                }
            }
        }

        // The desktop's advert.
        RowLayout {
            objectName: "desktopAd"
            visible: advert.desktop
            Layout.alignment: Qt.AlignHCenter
            Layout.fillHeight: true
            spacing: Theme.paddingLarge
            NamedImage {
                Layout.fillHeight: true
                Layout.preferredWidth: implicitWidth * Math.min(1, height / Math.max(1, implicitHeight))
                name: "onboarding.ad.app"
                sourceSize.height: 520
            }
            ColumnLayout {
                Layout.alignment: Qt.AlignVCenter
                spacing: Theme.paddingNormal
                DefaultShadow {
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: code.implicitWidth
                    implicitHeight: code.implicitHeight
                    radius: 0
                    offsetY: 0
                    cornerRadius: 14
                    shadowColor: Qt.rgba(0, 0, 0, 0.33)
                    NamedImage { id: code; name: "onboarding.ad.ios-qr" }
                }
                Text {
                    Layout.preferredWidth: 160
                    text: Strings.localized("onboarding.cross-platform-advert.scan-qr-label")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    font: Theme.defaultFont(Font.Normal)
                    color: Theme.foregroundSecondary
                }
            }
        }

        // The phone layout's advert.
        ColumnLayout {
            objectName: "mobileAd"
            visible: !advert.desktop
            Layout.fillWidth: true
            Layout.preferredWidth: advert.width
            Layout.fillHeight: true
            StatefulButton {
                objectName: "websiteButton"
                Layout.alignment: Qt.AlignHCenter
                idiom: advert.idiom
                Accessible.role: Accessible.Button
                Accessible.name: Strings.localized("onboarding.cross-platform-advert.visit-website")
                onClicked: advertModel.openWebsite()
                Rectangle {
                    width: websiteLabel.implicitWidth + 2 * Theme.paddingSmall
                    height: websiteLabel.implicitHeight + 2 * Theme.paddingExtraSmall
                    radius: height / 2
                    color: Theme.foregroundSecondary
                    RowLayout {
                        id: websiteLabel
                        anchors.centerIn: parent
                        spacing: 4
                        Text {
                            text: Strings.localized("onboarding.cross-platform-advert.visit-website")
                            textFormat: Text.PlainText
                            font: Theme.mediumFont(Font.Medium)
                            color: "white"
                        }
                        Icon { name: "send-to-symbolic"; size: 8; width: 8; height: 8; color: "white" }
                    }
                }
            }
            Item { Layout.fillHeight: true }
            FadeOut {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: Math.min(app.implicitWidth, advert.sizeClass === SizeClass.Compact ? 330 : 280)
                implicitHeight: implicitWidth * app.implicitHeight / Math.max(1, app.implicitWidth)
                fade: FadeOut.LeftToRight
                percentage: 0.9
                gradientSize: 4
                FadeOut {
                    width: parent.width
                    height: parent.height
                    fade: FadeOut.RightToLeft
                    percentage: 0.9
                    gradientSize: 8
                    NamedImage { id: app; anchors.fill: parent; name: "onboarding.ad.app" }
                }
            }
            Item { Layout.fillHeight: true }
        }

        StatefulButton {
            objectName: "doneButton"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.paddingSmall
            Layout.rightMargin: Theme.paddingSmall
            Layout.bottomMargin: Theme.paddingNormal + (advert.sizeClass === SizeClass.Regular ? Theme.paddingNormal : 0)
            appearance: StatefulButton.Primary
            idiom: advert.idiom
            focus: true
            text: Strings.localized("button.done")
            Accessible.role: Accessible.Button
            Accessible.name: text
            onClicked: advert.isPresented = false
            Keys.onReturnPressed: advert.isPresented = false
        }
    }
}
