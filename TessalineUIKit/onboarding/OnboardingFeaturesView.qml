import QtQuick
import QtQuick.Layouts
import QtQuick.Window
import Tessaline.UI

// The feature tour: shortening, analytics, click locations and custom
// domains as illustrated cards. On the desktop (and a regular-width phone
// screen) a fixed collage centred in the page; on a compact phone screen, or
// a desktop window too narrow for the collage, a snapping carousel of equal
// cards, one per page, starting on shortening.
// It only shows: no buttons, no events.
Item {
    id: tour

    property int idiom: Theme.idiom
    property int sizeClass: SizeClass.None
    // The carousel page in view; only the carousel writes it.
    property int currentIdx: 0

    // A desktop window narrower than the collage (fitted to a small or
    // scaled screen) shows the carousel instead of cutting the collage.
    readonly property bool collage: sizeClass === SizeClass.Regular
                                    || (idiom === Idiom.Desktop && (width <= 0 || width >= collageRow.implicitWidth))
    readonly property real hairline: 1 / Math.max(1, Screen.devicePixelRatio)
    // The four features, in carousel order.
    readonly property var contents: [
        card("service", "onboarding.shortener", Theme.paddingSmall),
        card("analytics", "onboarding.analytics", 0),
        card("geo", "onboarding.map", 0),
        card("domains", "onboarding.domains", Theme.paddingSmall)
    ]

    function card(feature: string, imageName: string, imagePadding: real): var {
        return {
            title: Strings.localized("onboarding.features." + feature + ".title"),
            heading: Strings.localized("onboarding.features." + feature + ".heading"),
            message: Strings.localized("onboarding.features." + feature + ".message"),
            imageName: imageName,
            imagePadding: imagePadding,
            width: 290
        }
    }

    implicitWidth: collage ? collageRow.implicitWidth : 290
    implicitHeight: collage ? collageRow.implicitHeight : carousel.implicitHeight

    DefaultScrollViewBackground { anchors.fill: parent }

    component FeatureTitleLabel: Text {
        textFormat: Text.PlainText
        font: Theme.mediumFont(Font.Normal)
        color: Theme.foregroundAccent
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    component RegularHeaderView: ColumnLayout {
        property string title
        property string heading
        spacing: Theme.paddingExtraSmall / 2
        FeatureTitleLabel { text: parent.title; Layout.fillWidth: true; wrapMode: Text.Wrap }
        Text {
            Layout.fillWidth: true
            text: parent.heading
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.defaultFont(Font.Medium)
            color: Theme.foregroundPrimary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
    // A card's face: its colour in a rounded rectangle, a hairline border.
    component CardFace: Rectangle {
        radius: 24
        border.width: tour.hairline
        border.color: Theme.separatorPrimary
    }
    component CompactFeatureCard: DefaultShadow {
        id: compactCard
        property var feature
        // The collage's service card keeps its content at the top.
        property bool regular: tour.collage
        radius: 10
        offsetY: 4
        cornerRadius: 24
        implicitWidth: feature.width
        implicitHeight: cardColumn.implicitHeight + 2 * Theme.paddingSmall

        CardFace {
            width: compactCard.width
            height: compactCard.height
            color: Theme.backgroundPrimary
        }
        ColumnLayout {
            id: cardColumn
            x: Theme.paddingSmall
            y: Theme.paddingSmall
            width: compactCard.width - 2 * Theme.paddingSmall
            height: compactCard.height - 2 * Theme.paddingSmall
            spacing: Theme.paddingSmall

            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 160
                radius: 17
                color: Theme.backgroundPrimary
                border.width: tour.hairline
                border.color: Theme.separatorPrimary
                NamedImage {
                    anchors.fill: parent
                    anchors.margins: compactCard.feature.imagePadding
                    name: compactCard.feature.imageName
                    sourceSize.height: 2 * height
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: Theme.paddingExtraSmall / 2
                FeatureTitleLabel { Layout.fillWidth: true; text: compactCard.feature.title; wrapMode: Text.Wrap }
                Text {
                    Layout.fillWidth: true
                    text: compactCard.feature.heading
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Theme.titleFont(Font.Medium)
                    color: Theme.foregroundPrimary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Text {
                    Layout.fillWidth: true
                    text: compactCard.feature.message
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Theme.defaultFont(Font.Normal)
                    color: Theme.foregroundSecondary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            Item {
                visible: compactCard.regular
                Layout.fillHeight: true
            }
        }
    }

    // The collage.
    RowLayout {
        id: collageRow
        objectName: "featureCollage"
        visible: tour.collage
        anchors.centerIn: parent
        spacing: Theme.paddingSmall

        CompactFeatureCard {
            objectName: "serviceCard"
            Layout.fillHeight: true
            Layout.preferredWidth: 220
            feature: Object.assign({}, tour.contents[0], { width: 220 })
        }
        ColumnLayout {
            spacing: Theme.paddingSmall
            RowLayout {
                Layout.preferredHeight: 175
                spacing: Theme.paddingSmall

                CardFace {
                    objectName: "geoCard"
                    Layout.fillHeight: true
                    implicitWidth: geoRow.implicitWidth
                    color: Theme.backgroundSecondary
                    RowLayout {
                        id: geoRow
                        anchors.fill: parent
                        spacing: 0
                        RegularHeaderView {
                            Layout.leftMargin: Theme.paddingSmall
                            Layout.preferredWidth: 110
                            title: tour.contents[2].title
                            heading: tour.contents[2].heading
                        }
                        NamedImage { name: "onboarding.map" }
                    }
                }
                CardFace {
                    objectName: "domainsCard"
                    Layout.fillHeight: true
                    Layout.preferredWidth: 200
                    color: Theme.backgroundSecondary
                    ColumnLayout {
                        anchors.fill: parent
                        RegularHeaderView {
                            Layout.fillWidth: true
                            Layout.margins: Theme.paddingSmall
                            Layout.bottomMargin: 0
                            title: tour.contents[3].title
                            heading: tour.contents[3].heading
                        }
                        NamedImage {
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            name: "onboarding.domains"
                            sourceSize.width: 400
                        }
                    }
                }
            }
            CardFace {
                objectName: "analyticsCard"
                Layout.fillWidth: true
                implicitHeight: analyticsRow.implicitHeight + Theme.paddingSmall
                color: Theme.backgroundPrimary
                RowLayout {
                    id: analyticsRow
                    anchors.fill: parent
                    RegularHeaderView {
                        Layout.leftMargin: Theme.paddingSmall
                        Layout.preferredWidth: 180
                        title: tour.contents[1].title
                        heading: tour.contents[1].heading
                    }
                    Item { Layout.fillWidth: true }
                    NamedImage {
                        Layout.rightMargin: Theme.paddingSmall
                        name: "onboarding.analytics"
                        rotation: 5
                    }
                    Item { Layout.fillWidth: true }
                }
            }
        }
    }

    // The carousel.
    ListView {
        id: carousel
        objectName: "featureCarousel"
        visible: !tour.collage
        anchors.fill: parent
        implicitHeight: 420
        orientation: ListView.Horizontal
        snapMode: ListView.SnapOneItem
        highlightRangeMode: ListView.StrictlyEnforceRange
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        model: tour.collage ? [] : tour.contents
        currentIndex: 0
        onCurrentIndexChanged: tour.currentIdx = currentIndex
        delegate: Item {
            required property var modelData
            width: carousel.width
            height: carousel.height
            CompactFeatureCard {
                anchors.horizontalCenter: parent.horizontalCenter
                y: 20
                regular: false
                feature: parent.modelData
            }
        }
    }
}
