import QtQuick
import QtQuick.Controls
import Quillmere

// A text field of the avatar pages: the theme's input background and a border that
// names the field's state (neutral, good or wrong).
TextArea {
    id: field
    property string hint: ""
    property color frame: AppTheme.cardBorderColor
    property int limit: -1

    placeholderText: hint
    placeholderTextColor: AppTheme.textHint
    wrapMode: TextArea.Wrap
    color: AppTheme.textPrimary
    font.family: AppTheme.fontFamily
    font.pixelSize: 15
    padding: 12
    background: Rectangle {
        radius: 12
        color: AppTheme.inputBackground
        border.width: 1
        border.color: field.activeFocus && field.frame === AppTheme.cardBorderColor ? AppTheme.accentColor : field.frame
    }
    Text {
        objectName: field.objectName + "Counter"
        visible: field.limit > 0
        anchors { right: parent.right; bottom: parent.bottom; rightMargin: 10; bottomMargin: 4 }
        text: field.length + "/" + field.limit
        font.family: AppTheme.fontFamily
        font.pixelSize: 11
        color: AppTheme.textHint
    }
}
