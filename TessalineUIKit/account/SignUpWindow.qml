import QtQuick
import QtQuick.Window
import Tessaline.UI

// The sign-up window the new-link form opens when its domain needs an
// account: the sign-up screen at its own size, running one sign-up flow of
// its own. It ends (done()) when the screen has finished, by completing;
// closing it ends it as well (the window layer makes a new one next time).
AppWindow {
    id: window

    title: view.title
    width: view.implicitWidth
    // 20 more than the screen asks for: its last line keeps off the edge.
    height: view.implicitHeight + 20
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    color: Theme.backgroundPrimary

    AccountCredentialsViewModel {
        id: signUp
        mode: AccountCredentialsViewModel.SignUp
    }

    AccountCredentialsView {
        id: view
        objectName: "accountCredentialsView"
        anchors.fill: parent
        model: signUp
        presentation: AccountCredentialsView.Presentation.Window
        context: AccountCredentialsView.CreateLink
        onIsPresentedChanged: if (!isPresented) window.done()
    }
}
