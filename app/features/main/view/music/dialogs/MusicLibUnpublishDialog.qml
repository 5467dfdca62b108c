import QtQuick
import Quillmere

// "Unpublish Music?": what leaving the public costs the track. Only "Unpublish"
// answers yes; Cancel, Escape or a tap outside answer no, once.
MusicLibDialogFrame {
    id: dialog
    property string trackTitle: ""
    property bool answeredOnce: true
    signal answered(bool yes)
    heading: "Unpublish Music?"
    glyph: "\uf070"
    tint: "#fb8c00"

    function openFor(title) {
        trackTitle = title
        answeredOnce = false
        open()
    }
    function answer(yes) {
        if (answeredOnce)
            return
        answeredOnce = true
        close()
        answered(yes)
    }
    onClosed: answer(false)

    QmDtText {
        objectName: "musicUnpublishQuestion"
        width: parent.width
        wrapMode: Text.WordWrap
        maximumLineCount: 3
        text: "Remove \u201c" + dialog.trackTitle + "\u201d from public?"
        color: QmDt.textPrimary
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
            QmDtText { text: "This will permanently remove:"; font.weight: Font.DemiBold; color: QmDt.danger }
            QmDtText { width: parent.width; text: "\u2022 All likes on this track"; color: QmDt.textSecondary }
            QmDtText { width: parent.width; text: "\u2022 All view counts"; color: QmDt.textSecondary }
            QmDtText { width: parent.width; text: "\u2022 All comments and interactions"; color: QmDt.textSecondary }
            QmDtText { width: parent.width; text: "\u2022 Track from public recommendations"; color: QmDt.textSecondary }
        }
    }
    QmDtText {
        width: parent.width
        wrapMode: Text.WordWrap
        text: "Your music file will remain in your library."
        font.italic: true
        color: QmDt.textTertiary
    }
    Row {
        anchors.right: parent.right
        spacing: 10
        MusicLibDialogButton {
            objectName: "musicUnpublishCancel"
            width: 96
            label: "Cancel"
            onClicked: dialog.answer(false)
        }
        MusicLibDialogButton {
            objectName: "musicUnpublishConfirm"
            width: 110
            label: "Unpublish"
            filled: true
            danger: true
            onClicked: dialog.answer(true)
        }
    }
}
