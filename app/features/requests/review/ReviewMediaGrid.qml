import QtQuick
import Quillmere

// Qt 6.4's qmllint loses the document's ids inside a delegate that holds components.
// qmllint disable unqualified

// The pictures and clips of a request as tiles about 100 wide that open in place, one
// at a time (the request card's full form, the run sheet's answer box). An open clip
// plays in the shared video player with a close button; an open picture shows whole
// and closes on a tap. Nothing at all shows for an empty list.
Item {
    id: mediaGrid
    objectName: keyPrefix + "_grid"

    // The request's media, as maps with "kind", "url", "label" and "poster".
    property var items: []
    // The greatest height of an open tile.
    property real openHeight: 320
    // The start of the identifiers of the grid's controls.
    property string keyPrefix: "media"
    // The open tile's index, or -1.
    property int openIndex: -1

    property var shownItems: []
    readonly property real usedWidth: width > 0 && isFinite(width) ? width : 320
    readonly property int side: ReviewMediaRules.sideFor(usedWidth)
    readonly property color fieldFill: AppTheme.isLightMode ? Qt.rgba(0.06, 0.09, 0.16, 0.03) : Qt.rgba(1, 1, 1, 0.04)
    readonly property color fieldBorder: AppTheme.isLightMode ? Qt.rgba(0, 0, 0, 0.06) : Qt.rgba(1, 1, 1, 0.08)

    onItemsChanged: {
        openIndex = ReviewMediaRules.openAfter(shownItems, items, openIndex);
        shownItems = items;
    }
    // An opened tile is brought into view after the frame that lays it out.
    onOpenIndexChanged: if (openIndex >= 0) revealLater.restart()
    // Waits for the current event to finish, so that the opened tile is made.
    Timer {
        id: revealLater
        interval: 0
        onTriggered: mediaGrid.revealOpen()
    }

    // The nearest list or scroll area around the grid, or null.
    function scroller() {
        for (let p = mediaGrid.parent; p; p = p.parent) {
            if (p instanceof Flickable)
                return p
        }
        return null
    }
    // Scrolls so that the open tile's end shows, over 180 ms.
    function revealOpen() {
        // A cell is a Column, which the repeater hands out as an Item.
        const tile = openIndex >= 0 ? [cells.itemAt(openIndex)][0] : null
        const area = scroller()
        if (!tile || !area)
            return
        // The open tile's own layout first, so that its height is the opened one.
        tile.forceLayout()
        flow.forceLayout()
        const end = tile.mapToItem(area.contentItem, 0, tile.height).y
        const top = tile.mapToItem(area.contentItem, 0, 0).y
        let target = area.contentY
        if (end > area.contentY + area.height)
            target = Math.min(top, end - area.height)
        else if (top < area.contentY)
            target = top
        // The surrounding layout may not have grown yet; the tile's end is content, so the
        // target stays within the content once it has.
        target = Math.max(0, target)
        if (target === area.contentY)
            return
        reveal.target = area
        reveal.to = target
        reveal.restart()
    }
    NumberAnimation {
        id: reveal
        objectName: mediaGrid.keyPrefix + "_reveal"
        property: "contentY"
        duration: 180
        easing.type: Easing.OutCubic
    }

    visible: items.length > 0
    implicitWidth: 320
    implicitHeight: items.length > 0 ? flow.implicitHeight : 0
    Accessible.role: Accessible.Grouping
    Accessible.name: "Pictures and clips"

    Flow {
        id: flow
        width: mediaGrid.usedWidth
        spacing: 8

        Repeater {
            id: cells
            model: mediaGrid.items.length

            Column {
                id: cell
                required property int index
                readonly property var item: mediaGrid.items[index]
                readonly property bool isClip: item.kind === "video"
                readonly property bool open: mediaGrid.openIndex === index
                readonly property string label: item.label || ""

                width: open ? mediaGrid.usedWidth : mediaGrid.side
                spacing: 4
                bottomPadding: 2 // rows stand 10 apart

                // The closed tile.
                Rectangle {
                    objectName: mediaGrid.keyPrefix + "_tile_" + cell.index
                    visible: !cell.open
                    width: mediaGrid.side
                    height: mediaGrid.side
                    radius: 10
                    clip: true
                    // The request card's field look: a faint fill under a faint 1-pixel
                    // border; a clip's tile is near-black.
                    color: cell.isClip ? "#0b0b0f" : mediaGrid.fieldFill
                    Accessible.role: Accessible.Button
                    Accessible.name: cell.isClip ? "Play " + (cell.label || "clip")
                                                 : "Show larger: " + (cell.label || "picture")

                    // The picture covers the tile within its rounded corners; a failing
                    // one leaves the tile empty.
                    QmRoundImage {
                        objectName: mediaGrid.keyPrefix + "_tile_picture_" + cell.index
                        anchors.fill: parent
                        radius: 10
                        source: ReviewMediaView.image(cell.isClip ? cell.item.poster : cell.item.url)
                        sourceWidth: mediaGrid.side * 2
                        visible: source != "" && status === Image.Ready
                    }
                    Rectangle {
                        objectName: mediaGrid.keyPrefix + "_play_" + cell.index
                        visible: cell.isClip
                        anchors.centerIn: parent
                        width: 24
                        height: 24
                        radius: 12
                        color: "white"
                        SoftShadow {
                            z: -1
                            anchors.fill: parent
                            radius: parent.radius
                            offsetY: 1
                            blur: 6
                            layers: 3
                            color: "#40000000"
                        }
                        QmIcon {
                            anchors.centerIn: parent
                            size: 14
                            color: "#0b0b0f"
                            markup: '<path d="M8 5.5v13l11-6.5z"/>'
                        }
                    }
                    Rectangle {
                        objectName: mediaGrid.keyPrefix + "_tile_border_" + cell.index
                        anchors.fill: parent
                        radius: parent.radius
                        color: "transparent"
                        border.width: 1
                        border.color: mediaGrid.fieldBorder
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: mediaGrid.openIndex = cell.index
                    }
                }

                // The open tile.
                Loader {
                    active: cell.open
                    visible: active
                    sourceComponent: cell.isClip ? openClip : openPicture
                }

                Component {
                    id: openClip
                    Rectangle {
                        objectName: mediaGrid.keyPrefix + "_open_" + cell.index
                        width: mediaGrid.usedWidth
                        height: mediaGrid.openHeight
                        radius: 10
                        clip: true
                        color: "#0b0b0f"

                        // The process's clip player (ReviewMediaView.player), else the
                        // shared video player; either plays at once and does not loop.
                        Loader {
                            objectName: mediaGrid.keyPrefix + "_player_" + cell.index
                            anchors.fill: parent
                            Component.onCompleted: {
                                const settings = { "source": cell.item.url, "autoplay": true, "looping": false }
                                if (ReviewMediaView.player.toString() !== "")
                                    setSource(ReviewMediaView.player, settings)
                                else
                                    setSource("qrc:/qt/qml/Quillmere/widgets/video/VideoPlayerWidget.qml", settings)
                            }
                        }
                        Rectangle {
                            objectName: mediaGrid.keyPrefix + "_close_" + cell.index
                            anchors.top: parent.top
                            anchors.right: parent.right
                            anchors.margins: 6
                            width: 28
                            height: 28
                            radius: 14
                            color: Qt.rgba(0, 0, 0, 0.55)
                            Accessible.role: Accessible.Button
                            Accessible.name: "Show smaller: " + cell.label
                            QmIcon {
                                anchors.centerIn: parent
                                size: 16
                                color: "white"
                                markup: '<path d="M18 6 6 18M6 6l12 12"/>'
                            }
                            MouseArea {
                                anchors.fill: parent
                                cursorShape: Qt.PointingHandCursor
                                onClicked: mediaGrid.openIndex = -1
                            }
                        }
                    }
                }

                Component {
                    id: openPicture
                    Item {
                        objectName: mediaGrid.keyPrefix + "_open_" + cell.index
                        width: mediaGrid.usedWidth
                        height: picture.status === Image.Ready
                                ? Math.min(mediaGrid.openHeight, mediaGrid.usedWidth * picture.implicitHeight
                                           / Math.max(1, picture.implicitWidth))
                                : mediaGrid.usedWidth / 2
                        Accessible.role: Accessible.Button
                        Accessible.name: "Show smaller: " + cell.label

                        Image {
                            id: picture
                            anchors.fill: parent
                            source: ReviewMediaView.image(cell.item.url)
                            visible: status === Image.Ready
                            fillMode: Image.PreserveAspectFit
                            asynchronous: true
                        }
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: mediaGrid.openIndex = -1
                        }
                    }
                }

                Text {
                    objectName: mediaGrid.keyPrefix + "_label_" + cell.index
                    visible: cell.label !== ""
                    width: parent.width
                    text: cell.label
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: AppTheme.textSecondary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 11
                }
            }
        }
    }
}
