import QtQuick
import QtQuick.Controls.Basic

// A stack of pages pushed by value. The screen declares `destination`, a
// function from a pushed value to the Component that shows it (the page
// gets the value in its `value` property when it has one).
StackView {
    id: stack

    property var destination: function(value) { return null }
    property var path: []

    function pushValue(value) {
        const destinationFor = destination
        const page = destinationFor(value)
        if (!page)
            return
        path = path.concat([value])
        push(page, { value: value })
    }
    function popValue() {
        if (path.length === 0)
            return
        path = path.slice(0, path.length - 1)
        pop()
    }
}
