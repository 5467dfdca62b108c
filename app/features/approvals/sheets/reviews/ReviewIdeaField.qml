import QtQuick
import Quillmere

// A labelled field of the idea sheet bound to one key of its model.
Column {
    id: labelled
    property ReviewIdeaSheetModel controller: null
    property string key: ""
    property string label: ""
    property string hint: ""
    property bool bold: false
    property bool italic: false
    property int minLines: 1
    property int maxLines: 2
    property color ink: AppTheme.textPrimary

    spacing: 6
    Text {
        text: labelled.label
        font.family: AppTheme.fontFamily
        font.pixelSize: 12
        font.weight: Font.DemiBold
        color: AppTheme.textSecondary
    }
    SheetField {
        id: field
        objectName: "idea_" + labelled.key
        width: labelled.width
        minLines: labelled.minLines
        maxLines: labelled.maxLines
        italic: labelled.italic
        placeholder: labelled.hint
        input.font.weight: labelled.bold ? Font.DemiBold : Font.Normal
        input.color: labelled.ink
        Component.onCompleted: if (labelled.controller !== null) field.text = labelled.controller.fieldText(labelled.key)
        onEdited: (text) => { if (labelled.controller !== null) labelled.controller.setField(labelled.key, text) }
    }
}
