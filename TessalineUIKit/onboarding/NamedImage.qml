import QtQuick

// One of the screens' own illustrations, by its name ("landing-page.hero"),
// at its natural size unless the user sizes it.
Image {
    property string name

    source: name.length > 0 ? "qrc:/qt/qml/Tessaline/UI/assets/images/" + name + ".svg" : ""
    fillMode: Image.PreserveAspectFit
    smooth: true
    mipmap: true
    Accessible.ignored: true
}
