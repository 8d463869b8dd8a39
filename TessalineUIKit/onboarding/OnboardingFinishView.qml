import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tessaline.UI

// The introductions' last page: a short closing message under a bolt fades
// in and shimmers; after three seconds, or at once on a click anywhere (or
// Return or Space), it completes: `completion` is emitted, once.
// A focus scope: the stack focuses the page, which takes the keys itself.
FocusScope {
    id: page

    readonly property OnboardingFinishViewModel model: finishModel
    signal completion()

    // Called each time the page is shown.
    function start() { finishModel.start() }

    implicitWidth: 1030
    implicitHeight: 745
    focus: true
    Accessible.role: Accessible.Button
    Accessible.name: Strings.localized("onboarding.finish.message")
    Accessible.onPressAction: finishModel.complete()

    OnboardingFinishViewModel {
        id: finishModel
        onCompletion: page.completion()
    }

    DefaultScrollViewBackground { anchors.fill: parent }

    Shimmer {
        objectName: "finishContent"
        anchors.centerIn: parent
        width: content.implicitWidth
        height: content.implicitHeight
        bandSize: 1
        opacity: finishModel.showContent ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 330; easing.type: Easing.InOutQuad } }

        ColumnLayout {
            id: content
            spacing: Theme.paddingSmall

            // No drop shadow: without shader effects it would be drawn as
            // a disc behind the glyph.
            Icon {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 60
                Layout.preferredHeight: 60
                name: "app.bolt"
                size: 60
                color: Theme.foregroundPrimary
            }
            OnboardingTitle {
                objectName: "finishMessage"
                Layout.alignment: Qt.AlignHCenter
                text: Strings.localized("onboarding.finish.message")
            }
        }
    }

    MouseArea {
        objectName: "finishClickArea"
        anchors.fill: parent
        onClicked: finishModel.complete()
    }
    Keys.onReturnPressed: finishModel.complete()
    Keys.onEnterPressed: finishModel.complete()
    Keys.onSpacePressed: finishModel.complete()

    Component.onCompleted: start()
    StackView.onActivated: {
        forceActiveFocus()
        start()
    }
}
