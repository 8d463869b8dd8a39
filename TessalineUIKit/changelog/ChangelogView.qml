import QtQuick
import Tessaline.UI

// What's new: the four changelog pages as a story with a close button.
// `completion` is emitted once, when the story ends or is closed; the host
// then removes the screen. With `needsTopMargin` the story starts lower,
// clear of a sheet's top edge. Each appearance is reported. Given the
// focus, it holds it on the story's Continue (Return steps on); Escape
// closes the story.
FocusScope {
    id: view

    property bool needsTopMargin: false
    property int idiom: Theme.idiom
    property int sizeClass: SizeClass.None
    readonly property ChangelogViewModel model: changelogModel
    readonly property StoryView story: pager

    signal completion()

    implicitWidth: 900
    implicitHeight: 700

    ChangelogViewModel { id: changelogModel }

    Rectangle {
        anchors.fill: parent
        color: Theme.backgroundPrimary
    }

    StoryView {
        id: pager
        objectName: "changelogStory"
        anchors.fill: parent
        anchors.topMargin: view.needsTopMargin ? Theme.paddingLarge : 0
        count: 4
        showCloseButton: true
        onCompleted: view.completion()

        ChangelogContentStep1 { idiom: view.idiom; sizeClass: view.sizeClass }
        ChangelogContentStep2 { idiom: view.idiom; sizeClass: view.sizeClass }
        ChangelogContentStep3 { idiom: view.idiom; sizeClass: view.sizeClass }
        ChangelogContentStep4 { idiom: view.idiom; sizeClass: view.sizeClass }
    }

    Keys.onEscapePressed: pager.model.close()

    Component.onCompleted: changelogModel.appeared()
}
