pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The pictures and clips of a request as a row of small squares (the request card's
// row form): at most four, 48 across, and one more square with "+" and the number of
// those not shown. A clip shows its poster on a near-black backdrop with a play mark.
// The squares are not tappable.
Flow {
    id: strip
    objectName: "media_strip"

    // The request's media, as maps with "kind", "url", "label" and "poster".
    property var items: []
    readonly property int shown: Math.min(items.length, 4)
    readonly property int more: items.length - shown

    spacing: 6
    Accessible.role: Accessible.Grouping
    Accessible.name: "Pictures and clips"

    Repeater {
        model: strip.shown

        Rectangle {
            id: square
            required property int index
            readonly property var item: strip.items[index]
            readonly property bool isClip: item.kind === "video"

            objectName: "media_strip_" + index
            width: 48
            height: 48
            radius: 8
            clip: true
            color: square.isClip ? "#0b0b0f"
                               : (AppTheme.isLightMode ? Qt.rgba(0.06, 0.09, 0.16, 0.03) : Qt.rgba(1, 1, 1, 0.03))
            border.width: 1
            border.color: AppTheme.cardBorderColor

            // The picture within the square's rounded corners, cut by a painted path that
            // every scene graph draws (a mask effect draws nothing on the software one); a
            // failing one leaves the square empty.
            QmRoundImage {
                id: picture
                objectName: "media_strip_shown_" + square.index
                anchors.fill: parent
                radius: square.radius
                source: ReviewMediaView.image(square.isClip ? square.item.poster : square.item.url)
                sourceWidth: 96
                sourceHeight: 96
                visible: picture.source != "" && picture.status === Image.Ready
            }
            // The clip tile's play mark, 16 across.
            Rectangle {
                objectName: "media_strip_play_" + square.index
                anchors.centerIn: parent
                visible: square.isClip
                width: 16
                height: 16
                radius: 8
                color: "white"
                SoftShadow {
                    z: -1
                    anchors.fill: parent
                    radius: parent.radius
                    offsetY: 1
                    blur: 4
                    layers: 2
                    color: "#40000000"
                }
                QmIcon {
                    anchors.centerIn: parent
                    size: 10
                    color: "#0b0b0f"
                    markup: '<path d="M8 5.5v13l11-6.5z"/>'
                }
            }
        }
    }

    Rectangle {
        objectName: "media_strip_more"
        visible: strip.more > 0
        width: 48
        height: 48
        radius: 8
        color: AppTheme.isLightMode ? Qt.rgba(0.06, 0.09, 0.16, 0.03) : Qt.rgba(1, 1, 1, 0.03)
        border.width: 1
        border.color: AppTheme.cardBorderColor

        Text {
            objectName: "media_strip_more_text"
            anchors.centerIn: parent
            text: "+" + strip.more
            color: AppTheme.textSecondary
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
    }
}
