import QtQuick
import QtQuick.Controls
import Quillmere

// How a music video is made of a track: queued in the video studio, or created now
// from a clip chosen in the trim dialog. A press outside closes it.
Popup {
    id: dialog
    objectName: "musicVideoOptions"
    required property DesktopMusicPage music
    property int row: -1
    property string trackName: ""

    function openFor(index, name) {
        row = index
        trackName = name
        open()
    }

    parent: Overlay.overlay
    modal: true
    focus: true
    width: 380
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 3 : 0
    padding: 22
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: Rectangle { radius: 16; color: QmDt.elevatedBg; border.width: 1; border.color: QmDt.border }

    Column {
        width: dialog.availableWidth
        spacing: 16
        Row {
            spacing: 12
            Rectangle {
                width: 38
                height: 38
                radius: 10
                color: Qt.rgba(QmDt.accent.r, QmDt.accent.g, QmDt.accent.b, 0.14)
                QmFaIcon { anchors.centerIn: parent; text: "\uf03d"; size: 16; color: QmDt.accent }
            }
            Column {
                width: dialog.availableWidth - 50
                anchors.verticalCenter: parent.verticalCenter
                QmDtText { textStyle: "title"; text: "Create Video" }
                QmDtText {
                    objectName: "musicVideoOptionsTrack"
                    width: parent.width
                    color: QmDt.textSecondary
                    text: dialog.trackName
                }
            }
        }
        QmDtText {
            width: parent.width
            wrapMode: Text.Wrap
            elide: Text.ElideNone
            maximumLineCount: 3
            text: "How would you like to create this music video?"
        }
        // Queueing is teal with a list glyph; creating now is purple with a play glyph.
        QmButton {
            objectName: "musicVideoQueue"
            width: parent.width
            label: "Add to Automation Queue"
            icon: "\uf03a"
            fillGradient: Gradient {
                GradientStop { position: 0; color: "#14B8A6" }
                GradientStop { position: 1; color: "#0D9488" }
            }
            onTapped: { dialog.close(); dialog.music.queueRow(dialog.row) }
        }
        QmButton {
            objectName: "musicVideoCreateNow"
            width: parent.width
            label: "Create Now"
            icon: "\uf04b"
            fillGradient: Gradient {
                GradientStop { position: 0; color: "#8B5CF6" }
                GradientStop { position: 1; color: "#7C3AED" }
            }
            onTapped: { dialog.close(); dialog.music.createVideoRow(dialog.row) }
        }
        QmGhostButton {
            objectName: "musicVideoCancel"
            anchors.horizontalCenter: parent.horizontalCenter
            label: "Cancel"
            onTapped: dialog.close()
        }
    }
}
