import QtQuick
import Tessaline.UI

// Sign in with Apple. `isLoading` is the caller's flag for that sign-in.
ProviderSignInButton {
    title: Strings.localized("account-credentials.sign-in-with-apple.cta")
    brandIcon: "icon.apple"
    backgroundColor: Theme.buttonAppleBackground
    brandForeground: Theme.buttonAppleForeground
}
