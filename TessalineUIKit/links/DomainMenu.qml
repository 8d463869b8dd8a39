import QtQuick
import Tessaline.UI

// The create-link form's domain menu (see CreateLinkForm), under its
// drop-down, made at its first opening.
AppMenu {
    id: menu

    required property CreateLinkModel model

    objectName: "domainMenu"
    y: parent ? parent.height + 2 : 0
    marksCurrent: true

    Repeater {
        id: items
        // Read through here: qmllint types the menu's own id as a plain
        // Menu inside the delegate.
        readonly property CreateLinkModel source: menu.model

        model: source.domainList
        delegate: AppMenuItem {
            required property var modelData
            required property int index
            objectName: "domainMenuItem"
            text: modelData.name
            current: index === items.source.selectedDomainIndex
            onChosen: items.source.selectDomain(index)
        }
    }
}
