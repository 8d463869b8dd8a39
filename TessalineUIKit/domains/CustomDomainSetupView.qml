import QtQuick
import QtQuick.Templates as T
import Tessaline.UI

// The flow that adds a custom domain, 400 by 530, one page per step of its
// model: domain entry, subdomain (for a website's domain), DNS records,
// redirect. Return continues (a focused button takes it) and Escape goes back
// or cancels on every step; the DNS records, shown once the domain exists,
// have no way back: their Cancel (Escape) closes the flow, the domain kept. The flow ends through
// model.close(), which runs the opener's close
// action and emits model.closed(); a creation failure shows in its alert.
//
// For hosts (a sheet like the other settings sheets):
//   Sheet {
//       item: pane.model.setupViewModel   // a CustomDomainSetupViewModel
//       content: Component { CustomDomainSetupView { model: pane.model.setupViewModel; focus: true } }
//   }
// While model.allowsInteractiveDismissal is false (the domain exists) a
// click outside must not close the sheet.
FocusScope {
    id: flow

    required property CustomDomainSetupViewModel model
    property int idiom: Theme.idiom

    implicitWidth: 400
    implicitHeight: 530

    function modelFor(page: int): QtObject {
        return page === CustomDomainSetupViewModel.DnsSetup ? flow.model.dnsViewModel
             : page === CustomDomainSetupViewModel.Redirect ? flow.model.redirectViewModel
             : flow.model
    }
    // Each step is a FocusScope; the entry steps focus their field when
    // they become current, a step that focuses nothing of its own its first
    // field (a step without one keeps Return for its default).
    function focusCurrentStep() {
        const step = stack.currentItem
        if (!step)
            return
        step.forceActiveFocus()
        if (!TabOrder.holdsFocus(step))
            TabOrder.focusFirstField(step, false)
    }

    // The steps take Escape themselves; what one leaves must not reach the
    // sheet either.
    Keys.onEscapePressed: flow.model.goBack()

    Component.onCompleted: {
        flow.model.onAppear()
        focusCurrentStep()
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.backgroundPrimary
    }

    // The pages above the domain entry follow the model's path (Page values).
    StepStack {
        id: stack
        objectName: "setupStack"
        anchors.fill: parent
        focus: true
        initialItem: CustomDomainEnterDomainView {
            objectName: "domainStep"
            model: flow.model
            idiom: flow.idiom
        }
        path: flow.model.path
        destination: (page) => page === CustomDomainSetupViewModel.Subdomain ? subdomainPage
                             : page === CustomDomainSetupViewModel.DnsSetup ? dnsPage
                             : page === CustomDomainSetupViewModel.Redirect ? redirectPage : null
        pageProperties: (page) => ({ model: flow.modelFor(page), idiom: flow.idiom })
        onFollowed: flow.focusCurrentStep()
    }

    Component {
        id: subdomainPage
        CustomDomainEnterSubdomainView {
            objectName: "subdomainStep"
        }
    }
    Component {
        id: dnsPage
        CustomDomainDNSView {
            objectName: "dnsStep"
            cta: Strings.localized("button.continue")
            secondaryCta: Strings.localized("button.cancel")
            onDismissed: flow.model.continueFromDns()
            onSecondaryActivated: flow.model.close()
        }
    }
    Component {
        id: redirectPage
        CustomDomainRedirectView {
            objectName: "redirectStep"
            primaryCta: Strings.localized("button.done")
            // The way back to the records, as the subdomain step has one.
            secondaryCta: Strings.localized("button.back")
            onPrimaryActivated: flow.model.finish()
            onSecondaryActivated: flow.model.goBack()
        }
    }

    ErrorAlert {
        objectName: "setupErrorAlert"
        parent: T.Overlay.overlay
        error: flow.model.error
        // The step takes the keys again, with the texts to correct.
        onDismissed: {
            flow.model.error = null
            flow.focusCurrentStep()
        }
    }
}
