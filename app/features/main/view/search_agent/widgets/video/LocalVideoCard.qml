import QtQuick
import QtQuick.Controls
import Quillmere

// A video rendered on one of the person's computers: it plays the file in place when
// the file is on this computer, and otherwise says where the video is.
Item {
    id: card
    property var attachment: ({})
    // The file on this computer, "" when it is not here; looked up once, after the
    // card is first shown, with a spinner on the stage until then.
    property string file: ""
    property bool resolved: false
    property bool playing: false

    function resolve() {
        file = MediaBubbles.localFile(attachment.local_path || "")
        resolved = true
    }
    // The lookup runs once the card is drawn, so its spinner shows while it runs.
    Timer {
        interval: 0
        running: true
        onTriggered: card.resolve()
    }

    objectName: "localVideoCard"
    implicitWidth: QmScale.w(300)
    implicitHeight: panel.height

    QmCardPanel {
        id: panel
        width: Math.min(card.width, QmScale.w(300))
        height: column.height + QmScale.w(12)

        Column {
            id: column
            width: parent.width
            spacing: QmScale.w(8)

            Rectangle {
                id: stage
                width: parent.width
                height: width / (16 / 9)
                radius: QmScale.w(14)
                color: "#15151A"
                clip: true
                Rectangle { anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom; height: parent.radius; color: parent.color }

                QmSpinner {
                    objectName: "local_video_resolving"
                    visible: !card.resolved
                    running: visible
                    anchors.centerIn: parent
                    width: QmScale.w(22)
                    height: width
                    strokeWidth: QmScale.w(2.5)
                    color: Qt.rgba(1, 1, 1, 0.8)
                }
                // Made when the play button is tapped: no player before that.
                VideoPlayerWidget {
                    objectName: "local_video_player"
                    visible: card.playing
                    anchors.fill: parent
                    source: card.playing ? card.file : ""
                    autoplay: true
                    looping: true
                }
                // A soft accent glow around the play button.
                SoftShadow {
                    objectName: "local_video_play_glow"
                    visible: playButton.visible
                    anchors.fill: playButton
                    radius: playButton.radius
                    offsetY: 0
                    blur: QmScale.w(18)
                    color: QmTone.withAlpha(QmTone.accent, 0.45)
                }
                Rectangle {
                    id: playButton
                    objectName: "local_video_play"
                    visible: card.resolved && !card.playing && card.file.length > 0
                    anchors.centerIn: parent
                    width: QmScale.w(54)
                    height: width
                    radius: width / 2
                    color: QmTone.accent
                    QmFaIcon { anchors.centerIn: parent; anchors.horizontalCenterOffset: QmScale.w(2); text: "\uf04b"; size: QmScale.sp(18); color: "#FFFFFF" }
                    MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: card.playing = true }
                }
                Column {
                    objectName: "local_video_elsewhere"
                    visible: card.resolved && card.file.length === 0
                    anchors.centerIn: parent
                    width: parent.width - QmScale.w(24)
                    spacing: QmScale.w(4)
                    QmFaIcon { anchors.horizontalCenter: parent.horizontalCenter; text: "\uf108"; size: QmScale.sp(22); color: Qt.rgba(1, 1, 1, 0.7) }
                    Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: "Rendered on your desktop"
                        color: "#FFFFFF"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: QmScale.sp(13)
                        font.weight: Font.DemiBold
                    }
                    Text {
                        objectName: "local_video_where"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: "Open Quillmere on that computer to watch"
                        color: Qt.rgba(1, 1, 1, 0.7)
                        font.family: AppTheme.fontFamily
                        font.pixelSize: QmScale.sp(12)
                    }
                }
            }
            Text {
                objectName: "local_video_title"
                x: QmScale.w(12)
                width: parent.width - 2 * QmScale.w(12)
                text: MediaBubbles.localTitle(card.attachment)
                elide: Text.ElideRight
                maximumLineCount: 1
                color: QmTone.cardText
                font.family: AppTheme.fontFamily
                font.pixelSize: QmScale.sp(14)
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "local_video_subtitle"
                x: QmScale.w(12)
                width: parent.width - 2 * QmScale.w(12)
                text: MediaBubbles.localSubtitle(card.attachment)
                elide: Text.ElideRight
                maximumLineCount: 1
                color: QmTone.cardSubtext
                font.family: AppTheme.fontFamily
                font.pixelSize: QmScale.sp(12)
            }
        }
    }
}
