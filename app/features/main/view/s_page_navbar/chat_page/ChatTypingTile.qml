pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The other side is answering: the typing animation (three pulsing dots in its 36 by
// 22 box) in a bubble on their edge.
Item {
    id: typing
    objectName: "chatTypingTile"
    property bool senderColumn: false
    height: 40

    SoftShadow {
        objectName: "chatTypingLift"
        visible: ChatPalette.hasLift
        anchors.fill: typingBubble
        radius: typingBubble.radius
        offsetY: ChatPalette.liftOffsetY
        blur: ChatPalette.liftBlur
        layers: 2
        color: ChatPalette.liftColor
    }
    Rectangle {
        id: typingBubble
        x: typing.senderColumn ? 8 + 28 + 6 : 8
        y: 4
        width: 52
        height: 32
        radius: 17
        color: ChatPalette.theirs
        Item {
            objectName: "chatTypingAnimation"
            anchors.centerIn: parent
            width: 36
            height: 22
            Row {
                anchors.centerIn: parent
                spacing: 5
                Repeater {
                    model: 3
                    Rectangle {
                        id: dot
                        required property int index
                        width: 7
                        height: 7
                        radius: 3.5
                        color: ChatPalette.meta
                        SequentialAnimation on opacity {
                            loops: Animation.Infinite
                            running: dot.visible && AnimationPolicy.motionAllowed
                            PauseAnimation { duration: dot.index * 150 }
                            NumberAnimation { from: 0.3; to: 1; duration: 300 }
                            NumberAnimation { from: 1; to: 0.3; duration: 300 }
                        }
                    }
                }
            }
        }
    }
}
