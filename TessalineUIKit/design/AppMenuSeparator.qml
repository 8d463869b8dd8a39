import QtQuick
import QtQuick.Controls.Basic as Controls
import Tessaline.UI

// A hairline between groups of an AppMenu's entries.
Controls.MenuSeparator {
    contentItem: Separator { thickness: Separator.Hairline }
}
