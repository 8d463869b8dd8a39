import QtQuick
import Tessaline.UI

// The introduction, still to come: its owner (the app) finishes it on its
// button (done()); closing it is no completion. Asked for with true, it is
// the introduction for a user of the previous generation.
PlaceholderWindow {
    property bool legacy: false

    title: heading
    heading: Strings.localized(legacy ? "legacy-onboarding.landing-page.title" : "onboarding.landing-page.title")
    message: qsTr("The introduction comes here.")
    actionText: Strings.localized("onboarding.landing-page.cta")

    onPresenting: (argument) => legacy = argument === true
}
