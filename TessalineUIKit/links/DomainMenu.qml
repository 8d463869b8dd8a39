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
        model: menu.model.domainList
        delegate: AppMenuItem {
            required property var modelData
            required property int index
            objectName: "domainMenuItem"
            text: modelData.name
            current: index === menu.model.selectedDomainIndex
            onChosen: menu.model.selectDomain(index)
        }
    }
}
