import QtQuick
import Quillmere

// The person's own line in a story thread, on the right in the chat's colours: dimmed
// while it is sent, with a red border and "Not sent · Tap to retry" when it failed,
// otherwise with the energy of its move (or the energy the person chose) under it.
Item {
    id: line
    objectName: "storyPlayerLine"
    // The line: "content", "status" ("sending", "sent" or "failed"), "moveEnergy" and
    // "chosenEnergy" (each may be empty).
    property var message: ({})
    signal retry()

    readonly property bool failed: message.status === "failed"
    readonly property string energy: failed ? "" : (message.moveEnergy || message.chosenEnergy || "")
    readonly property color failure: ChatPalette.failure

    implicitHeight: column.implicitHeight + 12

    Column {
        id: column
        y: 6
        anchors.right: parent.right
        anchors.rightMargin: 12
        width: parent.width - 56 - 12
        spacing: 4

        Item {
            id: bubbleBox
            anchors.right: parent.right
            width: bubble.width
            height: bubble.height
            // The bubble's lift in light mode.
            SoftShadow {
                objectName: "storyPlayerLift"
                visible: ChatPalette.hasLift
                anchors.fill: bubble
                radius: bubble.radius
                offsetY: ChatPalette.liftOffsetY
                blur: ChatPalette.liftBlur
                layers: 2
                color: ChatPalette.liftColor
                opacity: bubble.opacity
            }
            Rectangle {
                id: bubble
                objectName: "storyPlayerBubble"
                anchors.right: parent.right
                width: Math.min(column.width, text.implicitWidth + 28)
                height: text.implicitHeight + 20
                radius: 18
                color: ChatPalette.mine
                opacity: line.message.status === "sending" ? 0.7 : 1
                border.width: line.failed ? 1.5 : 0
                border.color: Qt.rgba(line.failure.r, line.failure.g, line.failure.b, 0.7)
                // The small top-right corner.
                Rectangle {
                    anchors.right: parent.right
                    anchors.top: parent.top
                    width: 18
                    height: 18
                    radius: 4
                    color: bubble.color
                    border.width: bubble.border.width
                    border.color: bubble.border.color
                    Rectangle {
                        x: bubble.border.width
                        y: 14
                        width: 18 - 2 * bubble.border.width
                        height: 6
                        color: bubble.color
                    }
                    Rectangle {
                        x: 0
                        y: bubble.border.width
                        width: 14
                        height: 18
                        color: bubble.color
                    }
                }
                Text {
                    id: text
                    objectName: "storyPlayerLineText"
                    x: 14
                    y: 10
                    width: Math.min(implicitWidth, column.width - 28)
                    wrapMode: Text.Wrap
                    text: line.message.content || ""
                    font.family: "Inter"
                    font.pointSize: 14.5 * 72 / 96 // 14.5 px
                    lineHeight: 1.45
                    color: ChatPalette.ink
                }
                TapHandler {
                    enabled: line.failed
                    onTapped: line.retry()
                }
            }
        }
        Text {
            objectName: "storyPlayerRetry"
            visible: line.failed
            anchors.right: parent.right
            text: "Not sent \u00B7 Tap to retry"
            font.family: AppTheme.fontFamily
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: line.failure
            // The line's own retry, as a screen reader and the keys reach it.
            Accessible.role: Accessible.Button
            Accessible.name: "Send again"
            Accessible.description: line.message.content || ""
            Accessible.focusable: visible
            Accessible.onPressAction: line.retry()
            activeFocusOnTab: visible || activeFocus
            Keys.onSpacePressed: line.retry()
            Keys.onReturnPressed: line.retry()
            Keys.onEnterPressed: line.retry()
            TapHandler { onTapped: line.retry() }
        }
        EnergyTag {
            objectName: "storyPlayerEnergy"
            visible: line.energy !== ""
            anchors.right: parent.right
            energy: line.energy
        }
    }
}
