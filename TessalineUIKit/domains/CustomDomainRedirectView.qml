import QtQuick
import QtQuick.Layouts
import Tessaline.UI

// Where the bare custom domain sends its visitors: what that means, the
// domain, the address editor and the owner's buttons. The screen never saves
// by itself: the primary button (Return) and the optional secondary one
// (Escape) report to the owner, who usually calls model.save().
//
// For hosts:
//   model          required; a CustomDomainRedirectViewModel.
//   primaryCta     the primary button's title, already localised.
//   secondaryCta   the secondary button's title; empty: no such button, and
//                  Escape is left to the host.
//   primaryActivated(), secondaryActivated()
//   The settings pane's sheet:
//     CustomDomainRedirectView {
//         model: CustomDomainRedirectViewModel { domainID: row.id; onSaved: sheet.close() }
//         primaryCta: Strings.localized("settings.custom-domains.redirect.save-cta")
//         secondaryCta: Strings.localized("button.cancel")
//         onPrimaryActivated: model.save()
//         onSecondaryActivated: sheet.close()
//     }
FocusScope {
    id: view

    required property CustomDomainRedirectViewModel model
    property string primaryCta
    property string secondaryCta
    property int idiom: Theme.idiom
    readonly property bool mobile: idiom === Idiom.Mobile
    readonly property bool canActivatePrimary: primaryButton.enabled

    signal primaryActivated()
    signal secondaryActivated()

    implicitWidth: mobile ? column.implicitWidth + 2 * Theme.paddingNormal : 400
    implicitHeight: column.implicitHeight + 2 * Theme.paddingNormal

    Accessible.role: Accessible.Pane
    Accessible.name: model.domainTitle

    Keys.onReturnPressed: (event) => { if (view.canActivatePrimary) view.primaryActivated() }
    Keys.onEnterPressed: (event) => { if (view.canActivatePrimary) view.primaryActivated() }
    Keys.onEscapePressed: (event) => {
        if (view.secondaryCta.length > 0)
            view.secondaryActivated()
        else
            event.accepted = false
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.backgroundPrimary
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: Theme.paddingNormal
        spacing: Theme.paddingNormal

        CustomDomainRedirectHeaderView {
            Layout.fillWidth: true
            model: view.model
        }
        CustomDomainRedirectEditView {
            id: editor
            Layout.fillWidth: true
            model: view.model
            idiom: view.idiom
        }
        Item { Layout.fillHeight: true }
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.paddingSmall
            Item { Layout.fillWidth: true }
            StatefulButton {
                objectName: "secondaryButton"
                visible: view.secondaryCta.length > 0
                appearance: StatefulButton.Secondary
                idiom: view.idiom
                text: view.secondaryCta
                Accessible.name: text
                onClicked: view.secondaryActivated()
            }
            StatefulButton {
                id: primaryButton
                objectName: "primaryButton"
                appearance: StatefulButton.Primary
                idiom: view.idiom
                text: view.primaryCta
                Accessible.name: text
                isLoading: view.model.isLoading
                isDefault: view.model.isRedirectValid
                onClicked: view.primaryActivated()
            }
        }
    }
}
