import QtQuick
import Quillmere

// A labelled text field of the music card's tray: the label in capitals, a field box
// of minLines to maxLines (one line takes no line breaks), and a hint while empty.
Column {
    id: field
    property string label: ""
    property string hint: ""
    property int minLines: 1
    property int maxLines: 1
    property alias text: editor.text
    property alias editor: editor
    property bool editable: true
    spacing: QmScale.w(4)

    Text {
        text: field.label.toUpperCase()
        color: QmTone.cardSubtext
        font.family: AppTheme.fontFamily
        font.pixelSize: QmScale.sp(10)
        font.weight: Font.DemiBold
    }
    QmFieldPanel {
        width: field.width
        height: Math.min(Math.max(editor.contentHeight, field.minLines * metrics.height), field.maxLines * metrics.height) + QmScale.w(16)
        opacity: field.editable ? 1 : 0.5
        FontMetrics { id: metrics; font: editor.font }
        TextEdit {
            id: editor
            objectName: field.objectName.length > 0 ? field.objectName + "_editor" : ""
            x: QmScale.w(8)
            y: QmScale.w(8)
            width: parent.width - 2 * QmScale.w(8)
            height: parent.height - 2 * QmScale.w(8)
            wrapMode: field.maxLines > 1 ? TextEdit.Wrap : TextEdit.NoWrap
            readOnly: !field.editable
            color: QmTone.cardText
            selectByMouse: true
            clip: true
            font.family: AppTheme.fontFamily
            font.pixelSize: QmScale.sp(13)
            Keys.onReturnPressed: event => { event.accepted = field.maxLines === 1 }
            Text {
                visible: editor.length === 0
                text: field.hint
                color: QmTone.cardSubtext
                font: editor.font
            }
        }
    }
}
