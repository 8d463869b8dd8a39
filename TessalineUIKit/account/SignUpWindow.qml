import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Window
import Tessaline.UI

// The sign-up window the new-link form opens when its domain needs an
// account: the sign-up screen at its own size, running one sign-up flow of
// its own. It ends (done()) when the screen has finished, by completing;
// closing it ends it as well (the window layer makes a new one next time).
// Its size is fixed before it shows and never changes while it shows: the
// code step is shorter than the form and leaves room below. A shown window
// of fixed size that is resized (its content's height settles only when it
// is first laid out) keeps, under the software renderer and a window manager
// that holds it to its old bounds, a black band or the earlier page's pixels.
AppWindow {
    id: window

    // The one statement of the window's size: the form step's 268 points of
    // content and 20 of padding each side, and its height with 20 more, so
    // that its last line keeps off the edge.
    readonly property size fixedSize: Qt.size(308, 661)

    title: view.title
    width: fixedSize.width
    height: fixedSize.height
    minimumWidth: fixedSize.width
    maximumWidth: fixedSize.width
    minimumHeight: fixedSize.height
    maximumHeight: fixedSize.height
    color: Theme.backgroundPrimary

    AccountCredentialsViewModel {
        id: signUp
        mode: AccountCredentialsViewModel.SignUp
    }

    // On a screen too small for the whole form (a scaled one) the window is
    // as high as fits and the form scrolls, following the keyboard focus.
    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: view.height
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded; focusPolicy: Qt.NoFocus }

        AccountCredentialsView {
            id: view
            objectName: "accountCredentialsView"
            width: scroller.width
            // The form's height; the background fills the rest.
            height: Math.max(implicitHeight, scroller.height)
            model: signUp
            presentation: AccountCredentialsView.Presentation.Window
            context: AccountCredentialsView.CreateLink
            onIsPresentedChanged: if (!isPresented) window.done()
        }
    }
    KeepsFocusInView { flickable: scroller }
}
