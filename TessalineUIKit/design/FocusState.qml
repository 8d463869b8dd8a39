import QtQuick

// A form's focus: which of its fields holds the keyboard focus. A form owns
// one and hands it to each field together with the field's own value; a
// field takes the focus while `value` equals its value and writes its value
// here when it gains the focus.
QtObject {
    property var value: null
}
