import QtQuick
import Tessaline.UI

// Sign in with Google. `isLoading` is the caller's flag for that sign-in.
ProviderSignInButton {
    title: Strings.localized("account-credentials.sign-in-with-google.cta")
    brandIcon: "icon.google"
    tintsIcon: false
    backgroundColor: Theme.buttonGoogleBackground
    brandForeground: Theme.buttonGoogleForeground
}
