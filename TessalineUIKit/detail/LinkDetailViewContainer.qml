pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Tessaline.UI

// The detail pane of one short link: a scrolling column with its creation
// date, click count, title and destination, the timeframe buttons, and the
// analytics area (click chart and breakdowns, or progress, the empty or
// error notice, or the card explaining why there are none). The link's
// actions float over the bottom edge. While no link is shown only the
// background shows, with the `placeholder` text when there is one, and
// nothing in the pane takes a click or focus. Each time the pane comes on
// screen it reloads the analytics once.
//
//   model            required; the window's LinkDetailViewModel.
//   actionsView      optional component for the actions footer (copy,
//                    share, QR code). Its root must declare
//                    `property LinkDetailViewModel model` and
//                    `property var link`; the pane sets both (link: the
//                    shown tessa::ShortLink, null without one).
//   placeholder      optional text shown while no link is shown.
//   signUpRequested()  the unavailable card asks for the sign-up.
//   idiom, compactSizeClass, regularSizeClass  the layout: the desktop has
//                    neither size class.
Rectangle {
    id: pane

    required property LinkDetailViewModel model
    property Component actionsView: null
    property string placeholder
    property int idiom: Theme.idiom
    property bool compactSizeClass: false
    property bool regularSizeClass: false

    readonly property bool hasLink: model.hasLink
    readonly property bool twoColumns: regularSizeClass || idiom === Idiom.Desktop
    readonly property real contentWidth: width - 2 * Theme.paddingNormal

    signal signUpRequested()

    implicitWidth: 640
    implicitHeight: 720
    color: Theme.backgroundPrimary

    onVisibleChanged: if (visible) model.reload()
    Component.onCompleted: if (visible) model.reload()

    // A timeframe button: full strength while chosen, faded otherwise. A
    // radio button of its row, as the app's other groups of choices, so that
    // assistive tools read which one is chosen. The check follows the model;
    // a press asks for the option (Return and Space as a click).
    component TimeframeChip: T.RadioButton {
        id: chip
        required property var option
        required property bool chosen
        checked: chosen
        // A press checks it before the model has the choice: bound again.
        onChosenChanged: checked = Qt.binding(() => chip.chosen)
        focusPolicy: Qt.StrongFocus
        hoverEnabled: false
        indicator: null
        opacity: pressed ? 0.8 : 1
        topPadding: 8
        bottomPadding: 8
        leftPadding: Theme.paddingSmall
        rightPadding: Theme.paddingSmall
        implicitWidth: contentItem.implicitWidth + leftPadding + rightPadding
        implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
        Accessible.name: option.name
        // Assistive tools' Press is a click.
        function accessiblePressAction() {
            if (chip.enabled)
                chip.clicked()
        }
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        Keys.onSpacePressed: clicked()
        contentItem: Text {
            text: chip.option.name
            textFormat: Text.PlainText
            font: Theme.mediumFont(Font.Medium)
            color: Theme.foregroundPrimary
            opacity: chip.chosen ? 1 : 0.33
            elide: Text.ElideRight
            maximumLineCount: 1
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 6
            color: Theme.backgroundSecondary
        }
        FocusRing {
            target: chip
            targetRadius: 6
        }
    }

    // The room the floating footer takes at the bottom edge, with a gap
    // above it: scrolled to the end, no card's caption lies under it.
    readonly property real footerInset: footer.item ? footer.height + 2 * Theme.paddingNormal : 60

    // Tab through the actions and charts brings each into view, above the
    // footer that lies over the content.
    KeepsFocusInView {
        flickable: scroller
        bottomInset: pane.footerInset
    }

    Flickable {
        id: scroller
        objectName: "detailScroll"
        anchors.fill: parent
        opacity: pane.hasLink ? 1 : 0
        enabled: pane.hasLink
        clip: true
        contentWidth: width
        // Room under the content for the footer that lies over it, however
        // tall a narrow window makes it.
        contentHeight: content.height + 2 * Theme.paddingExtraSmall + pane.footerInset
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded; focusPolicy: Qt.NoFocus }

        Column {
            id: content
            x: Theme.paddingNormal
            y: Theme.paddingExtraSmall
            width: pane.contentWidth

            Text {
                objectName: "createdDate"
                width: parent.width
                text: pane.model.createdDateText
                textFormat: Text.PlainText
                font: Theme.smallFont(Font.Normal)
                color: Theme.foregroundSecondary
                horizontalAlignment: Text.AlignHCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Item { width: 1; height: Theme.paddingNormal }

            Column {
                objectName: "linkFacts"
                width: parent.width
                spacing: Theme.paddingSmall

                Text {
                    objectName: "clickCount"
                    width: parent.width
                    text: pane.model.clickCountText
                    textFormat: Text.PlainText
                    font: Theme.titleFont(Font.DemiBold)
                    color: Theme.foregroundPrimary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Column {
                    width: parent.width
                    spacing: Theme.paddingExtraSmall
                    visible: pane.hasLink

                    Text {
                        objectName: "linkTitle"
                        visible: pane.model.title.length > 0
                        width: parent.width
                        text: pane.model.title
                        textFormat: Text.PlainText
                        font: Theme.mediumFont(Font.Normal)
                        color: Theme.foregroundPrimary
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Text {
                        objectName: "destination"
                        width: parent.width
                        text: pane.model.destinationText
                        textFormat: Text.PlainText
                        font: Theme.mediumFont(Font.Normal)
                        color: Theme.foregroundSecondary
                        wrapMode: Text.WrapAnywhere
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }
            Item { width: 1; height: Theme.paddingNormal }

            // The timeframes, only when there is a choice.
            Item {
                id: timeframeRow
                objectName: "timeframeRow"
                readonly property bool shown: pane.model.timeframeOptions.length >= 2
                readonly property bool naturalWidth: pane.idiom === Idiom.Desktop || pane.regularSizeClass
                                                     || pane.model.timeframeOptions.length < 3
                visible: shown
                width: parent.width
                height: shown ? chips.height + Theme.paddingSmall : 0

                // Centred where the chips fit on one line; in a narrower
                // pane (a scaled screen) they wrap onto more lines, each
                // chip whole.
                Flow {
                    id: chips
                    objectName: "timeframeChips"
                    readonly property real oneLineWidth: {
                        let total = 0
                        for (let i = 0; i < chipRepeater.count; ++i) {
                            const chip = chipRepeater.itemAt(i)
                            if (chip)
                                total += chip.implicitWidth + (i > 0 ? spacing : 0)
                        }
                        return total
                    }
                    width: timeframeRow.naturalWidth ? Math.min(parent.width, oneLineWidth) : parent.width
                    x: (parent.width - width) / 2
                    spacing: 8
                    Repeater {
                        id: chipRepeater
                        model: pane.model.timeframeOptions
                        delegate: TimeframeChip {
                            required property var modelData
                            objectName: "timeframe-" + modelData.id
                            option: modelData
                            chosen: pane.model.analyticsTimeframe === modelData.id
                            width: timeframeRow.naturalWidth ? Math.min(implicitWidth, timeframeRow.width)
                                 : (timeframeRow.width - chips.spacing * (pane.model.timeframeOptions.length - 1))
                                   / pane.model.timeframeOptions.length
                            onClicked: pane.model.analyticsTimeframe = modelData.id
                        }
                    }
                }
            }

            // The analytics area: one view per state.
            Item {
                objectName: "analyticsProgress"
                visible: pane.model.analyticsKind === AnalyticsStateKind.Loading
                width: parent.width
                height: 80
                ProgressIndicator {
                    anchors.centerIn: parent
                    idiom: pane.idiom
                    color: Theme.foregroundSecondary
                    Accessible.role: Accessible.ProgressBar
                    Accessible.name: Strings.localized("link-details.analytics.loading")
                }
            }
            ErrorAnalyticsView {
                objectName: "emptyAnalytics"
                visible: pane.model.analyticsKind === AnalyticsStateKind.Empty
                width: parent.width
                topPadding: Theme.paddingLarge
                iconName: "x-office-spreadsheet-symbolic"
                text: Strings.localized("link-details.empty-analytics-placeholder")
            }
            ErrorAnalyticsView {
                objectName: "errorAnalytics"
                visible: pane.model.analyticsKind === AnalyticsStateKind.Error
                width: parent.width
                topPadding: Theme.paddingLarge
                iconName: "dialog-warning-symbolic"
                text: pane.model.analyticsErrorDescription
            }
            AnalyticsCard {
                objectName: "unavailableCard"
                visible: pane.model.analyticsKind === AnalyticsStateKind.Unsupported
                width: parent.width
                padding: 16
                AnalyticsUnavailableView {
                    readonly property real limit: pane.compactSizeClass ? parent.width : Math.min(420, parent.width)
                    x: pane.compactSizeClass ? 0 : (parent.width - width) / 2
                    width: limit
                    model: pane.model
                    idiom: pane.idiom
                    onSignUpRequested: pane.signUpRequested()
                }
            }
            Column {
                id: grid
                objectName: "analyticsGrid"
                visible: pane.model.analyticsKind === AnalyticsStateKind.Content
                width: parent.width
                spacing: Theme.paddingSmall

                readonly property var sections: pane.model.sections
                readonly property real columnWidth: pane.twoColumns ? (width - spacing) / 2 : width
                // What a cell without a section holds.
                readonly property var noSection: ({ type: "", title: "", colorName: "chart-country",
                                                    placeholderText: "", placeholderImages: [], rows: [],
                                                    maxValue: 1 })

                function section(type: string): var {
                    for (let i = 0; i < sections.length; ++i)
                        if (sections[i].type === type)
                            return sections[i]
                    return null
                }

                Rectangle {
                    objectName: "clickChartCell"
                    width: grid.width
                    height: pane.compactSizeClass ? 200 : 300
                    radius: Theme.analyticsCardRadius
                    color: Theme.analyticsCardColor
                    ClickChartView {
                        anchors.fill: parent
                        anchors.margins: 16
                        timeline: pane.model.timeline
                    }
                }

                // Two columns: countries | devices, regions | referrers; a
                // missing section leaves its cell empty. One column: one per
                // row.
                Repeater {
                    model: pane.twoColumns ? [["countries", "devices"], ["regions", "referrers"]]
                                           : [["countries"], ["devices"], ["regions"], ["referrers"]]
                    delegate: Row {
                        id: sectionRow
                        required property var modelData
                        spacing: grid.spacing
                        visible: modelData.some(type => grid.section(type) !== null)
                        Repeater {
                            model: sectionRow.modelData
                            delegate: Item {
                                id: cell
                                required property string modelData
                                readonly property var section: grid.section(modelData)
                                width: grid.columnWidth
                                height: chart.visible ? chart.implicitHeight : 0
                                // One chart per cell for the pane's life: its
                                // expanded state stays while links change.
                                BarChartView {
                                    id: chart
                                    objectName: "section-" + cell.modelData
                                    visible: cell.section !== null
                                    width: cell.width
                                    section: cell.section !== null ? cell.section : grid.noSection
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    // The actions footer, over the bottom edge.
    Loader {
        id: footer
        objectName: "actionsFooter"
        x: Theme.paddingNormal
        width: parent.width - 2 * Theme.paddingNormal
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Theme.paddingNormal
        opacity: pane.hasLink ? 1 : 0
        enabled: pane.hasLink
        active: pane.actionsView !== null
        sourceComponent: pane.actionsView
    }
    Binding {
        target: footer.item
        property: "model"
        value: pane.model
        when: footer.status === Loader.Ready
    }
    Binding {
        target: footer.item
        property: "link"
        value: pane.model.link
        when: footer.status === Loader.Ready
    }

    Text {
        objectName: "detailPlaceholder"
        anchors.centerIn: parent
        width: pane.contentWidth
        visible: !pane.hasLink && text.length > 0
        text: pane.placeholder
        textFormat: Text.PlainText
        font: Theme.defaultFont(Font.Normal)
        color: Theme.foregroundSecondary
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
