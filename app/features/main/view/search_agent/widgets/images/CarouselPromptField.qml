import QtQuick
import Quillmere

// A labelled field of the slide prompt sheet, on its dark panel: filled, rounded, its
// border in the accent while focused.
Column {
    id: field
    property string label: ""
    property int minLines: 1
    property int maxLines: 1
    property alias text: editor.text
    spacing: QmScale.w(4)
    Text { text: field.label; color: Qt.rgba(1, 1, 1, 0.7); font.family: AppTheme.fontFamily; font.pixelSize: QmScale.sp(11) }
    Rectangle {
        width: field.width
        height: Math.min(Math.max(editor.contentHeight, field.minLines * metrics.height), field.maxLines * metrics.height) + QmScale.w(16)
        radius: QmScale.w(10)
        color: Qt.rgba(1, 1, 1, 0.07)
        border.color: editor.activeFocus ? QmTone.accent : Qt.rgba(1, 1, 1, 0.15)
        FontMetrics { id: metrics; font: editor.font }
        TextEdit {
            id: editor
            objectName: field.objectName.length > 0 ? field.objectName + "_editor" : ""
            x: QmScale.w(8)
            y: QmScale.w(8)
            width: parent.width - 2 * QmScale.w(8)
            height: parent.height - 2 * QmScale.w(8)
            wrapMode: field.maxLines > 1 ? TextEdit.Wrap : TextEdit.NoWrap
            clip: true
            color: "#FFFFFF"
            selectByMouse: true
            font.family: AppTheme.fontFamily
            font.pixelSize: QmScale.sp(13)
        }
    }
}
