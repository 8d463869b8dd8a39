import QtQuick
import Tessaline.UI

// Asks before a link is deleted, wherever the deletion starts (the history's
// toolbar or a detail pane).
//   DeleteLinkConfirmation { onConfirmed: model.deleteLink() }
ConfirmationDialog {
    // Its own width even in a narrow window, as both of its places had.
    width: Theme.dialogWidth
    title: Strings.localized("link-details.delete-link.confirmation.title")
    message: Strings.localized("link-details.delete-link.confirmation.message")
}
