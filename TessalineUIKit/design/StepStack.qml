import QtQuick
import QtQuick.Controls.Basic

// The pages of a multi-step flow: the root page (initialItem) and one page
// per step of `path`, the model's read-only path, the last one showing. It
// follows the path, popping back to what the pages shown share with it and
// pushing the rest, without a slide; it never writes the path. A navigation
// link inside it (StyledNavigationLink, HapticNavigationLink) asks for a
// step through pushRequested, which the screen hands to its model.
//
//   StepStack {
//       path: model.path
//       initialItem: FirstPage {}
//       destination: (step) => step === Flow.Details ? detailsPage : null
//       pageProperties: (step) => ({ model: model.modelFor(step) })
//   }
StackView {
    id: stack

    // The steps after the root, first to last.
    property var path: []
    // The page of a step (a Component); null shows an empty page.
    property var destination: function(step) { return null }
    // The properties a step's page is made with.
    property var pageProperties: function(step) { return ({}) }

    // A link inside asked for `value` to be pushed.
    signal pushRequested(var value)
    // The pages match the path again.
    signal followed()

    // For the navigation links.
    function pushValue(value) { pushRequested(value) }

    // The steps the pages show, after the root.
    property var shown: []

    function follow() {
        // A copy: the path may be the model's list.
        const steps = Array.from(path)
        let kept = 0
        while (kept < shown.length && kept < steps.length && shown[kept] === steps[kept])
            ++kept
        if (kept < shown.length)
            pop(get(kept), StackView.Immediate)
        for (let i = kept; i < steps.length; ++i) {
            const page = destination(steps[i])
            if (page)
                push(page, pageProperties(steps[i]), StackView.Immediate)
            else
                push(emptyPage, {}, StackView.Immediate)
        }
        shown = steps
        followed()
    }

    onPathChanged: follow()
    Component.onCompleted: follow()

    Component {
        id: emptyPage
        Item { objectName: "emptyStep" }
    }
}
