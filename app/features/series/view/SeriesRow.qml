pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// A row of series posters under its heading; it takes no space while it has no
// series. A tap plays the series here (the feed or the music player) or opens its
// page on the website; the poster being opened shows a ring.
Column {
    id: row
    property string store: "videos"
    property string avatarId: ""
    property string heading: "Series"
    property color ink: "white"
    property real posterWidth: 122
    property real headingTop: 24
    property real headingBottom: 12
    property real sideSpacing: 16
    property real listSpacing: 8
    readonly property real posterHeight: store === "music" ? posterWidth : posterWidth * 1.5
    readonly property SeriesRowController controller: rowController
    // The feed holds the series' episodes: open it.
    signal openFeed()
    signal failure(string title, string text)
    // The row was scrolled to `position` of its `extent` (0 when it cannot scroll).
    signal scrolled(real position, real extent)

    visible: rowController.cards.length > 0
    height: visible ? implicitHeight : 0
    spacing: 0

    SeriesRowController {
        id: rowController
        store: row.store
        avatarId: row.avatarId
        onOpenFeed: row.openFeed()
        onFailure: (title, text) => row.failure(title, text)
    }
    Component.onCompleted: rowController.show()
    Component.onDestruction: rowController.hide()

    Item { width: 1; height: row.headingTop }
    Text {
        x: row.sideSpacing
        text: row.heading
        color: row.ink
        font.pixelSize: 17
        font.bold: true
        font.letterSpacing: -0.2
    }
    Item { width: 1; height: row.headingBottom }
    ListView {
        objectName: "seriesRowList"
        width: row.width
        height: row.posterHeight + 46
        orientation: ListView.Horizontal
        leftMargin: row.listSpacing
        rightMargin: row.listSpacing
        clip: true
        model: rowController.cards
        onContentXChanged: row.scrolled(contentX - originX + leftMargin,
                                        Math.max(0, contentWidth + leftMargin + rightMargin - width))
        delegate: Item {
            id: card
            required property var modelData
            width: row.posterWidth + 4
            height: row.posterHeight + 46
            Rectangle {
                id: poster
                x: 2
                width: row.posterWidth
                height: row.posterHeight
                radius: 10
                clip: true
                color: Qt.rgba(row.ink.r, row.ink.g, row.ink.b, 0.08)
                QmRoundImage {
                    id: cover
                    anchors.fill: parent
                    radius: poster.radius
                    source: card.modelData.posterUrl || ""
                    sourceWidth: Math.max(240, Math.min(520, Math.round(row.posterWidth * Screen.devicePixelRatio)))
                }
                QmFaIcon {
                    anchors.centerIn: parent
                    visible: cover.status !== Image.Ready && cover.status !== Image.Loading
                    text: card.modelData.itemStore === "music" ? "\uf025" : "\uf008"
                    size: 30
                    color: Qt.rgba(row.ink.r, row.ink.g, row.ink.b, 0.35)
                }
                Rectangle {
                    anchors.fill: parent
                    visible: rowController.openingId === card.modelData.id
                    color: Qt.rgba(0, 0, 0, 0.35)
                    BusyIndicator { anchors.centerIn: parent; width: 22; height: 22; running: parent.visible; palette.dark: "white" ; palette.text: "white"}
                }
            }
            Column {
                anchors.top: poster.bottom
                anchors.topMargin: 6
                x: 2
                width: row.posterWidth
                // 11.5 and 10.5 px, set as points at 96 dpi (a pixel size takes whole numbers).
                Text {
                    objectName: "seriesCardTitle"
                    width: parent.width
                    text: card.modelData.title || "Untitled series"
                    color: row.ink
                    font.pointSize: 11.5 * 72 / 96
                    font.weight: Font.DemiBold
                    lineHeight: 1.25
                    elide: Text.ElideRight
                }
                Text {
                    width: parent.width
                    visible: (card.modelData.avatarName || "") !== ""
                    text: card.modelData.avatarName || ""
                    color: row.ink
                    opacity: 0.7
                    font.pointSize: 10.5 * 72 / 96
                    elide: Text.ElideRight
                }
            }
            // A screen reader meets the poster as a button named by its title (the creator
            // as its description); Tab stops on it and Space or Enter opens it.
            QmTapArea {
                anchors.fill: parent
                ringRadius: 10
                ringColor: row.ink
                name: card.modelData.title || "Untitled series"
                description: card.modelData.avatarName || ""
                onTapped: rowController.open(card.modelData.id)
            }
        }
    }
    Item { width: 1; height: row.listSpacing }
}
