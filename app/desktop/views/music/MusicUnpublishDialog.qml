import QtQuick
import QtQuick.Controls
import Quillmere

// "Unpublish Music?": what leaving the public costs the track. Only "Unpublish"
// answers yes; Cancel, Escape or a press outside answer no.
Popup {
    id: dialog
    required property DesktopMusicPage music
    property string trackTitle: ""
    property bool answered: false

    function openFor(title) {
        trackTitle = title
        answered = false
        open()
    }
    function answer(yes) {
        if (answered)
            return
        answered = true
        close()
        music.unpublishAnswered(yes)
    }

    parent: Overlay.overlay
    modal: true
    focus: true
    width: 400
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 3 : 0
    padding: 22
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onClosed: answer(false)
    background: Rectangle { radius: 16; color: QmDt.elevatedBg; border.width: 1; border.color: QmDt.border }

    Column {
        width: dialog.availableWidth
        spacing: 14
        Row {
            spacing: 12
            Rectangle {
                width: 36
                height: 36
                radius: 10
                color: Qt.rgba(0.96, 0.55, 0.13, 0.16)
                QmFaIcon { anchors.centerIn: parent; text: "\uf070"; size: 15; color: "#F08C21" }
            }
            QmDtText { objectName: "musicUnpublishTitle"; lineHeight: 1; anchors.verticalCenter: parent.verticalCenter; textStyle: "title"; text: "Unpublish Music?" }
        }
        QmDtText {
            objectName: "musicUnpublishQuestion"
            width: parent.width
            wrapMode: Text.Wrap
            elide: Text.ElideNone
            maximumLineCount: 3
            text: "Remove \u201c" + dialog.trackTitle + "\u201d from public?"
        }
        Rectangle {
            width: parent.width
            height: losses.implicitHeight + 20
            radius: 10
            color: Qt.rgba(0.9, 0.28, 0.3, 0.10)
            Column {
                id: losses
                x: 12
                y: 10
                width: parent.width - 24
                spacing: 4
                Row {
                    spacing: 8
                    QmFaIcon { text: "\uf071"; size: 12; color: QmDt.danger; anchors.verticalCenter: parent.verticalCenter }
                    QmDtText { text: "This will permanently remove:"; font.weight: 600; color: QmDt.danger }
                }
                QmDtText { text: "\u2022 All likes on this track"; color: QmDt.textSecondary }
                QmDtText { text: "\u2022 All view counts"; color: QmDt.textSecondary }
                QmDtText { text: "\u2022 All comments and interactions"; color: QmDt.textSecondary }
                QmDtText { text: "\u2022 Track from public recommendations"; color: QmDt.textSecondary }
            }
        }
        QmDtText {
            text: "Your music file will remain in your library."
            font.italic: true
            color: QmDt.textTertiary
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            QmGhostButton { objectName: "musicUnpublishCancel"; label: "Cancel"; onTapped: dialog.answer(false) }
            QmButton { objectName: "musicUnpublishConfirm"; label: "Unpublish"; danger: true; onTapped: dialog.answer(true) }
        }
    }
}
