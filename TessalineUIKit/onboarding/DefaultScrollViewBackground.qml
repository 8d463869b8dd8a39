import QtQuick
import Tessaline.UI

// The pages' background: the primary background colour under the whole
// page. Place it first, filling the page.
Rectangle {
    color: Theme.backgroundPrimary
}
