import QtQuick
import Quillmere

// A one-line filled field of the publish dialog, with an optional fixed prefix ("r/").
Rectangle {
    id: field
    property alias text: input.text
    property string placeholder: ""
    property string prefix: ""
    property color tint: AppTheme.accentColor
    property int maximumLength: 32767
    signal edited(string value)

    height: 44
    radius: 12
    color: AppTheme.inputBackground
    border.width: input.activeFocus ? 1.5 : 1
    border.color: input.activeFocus ? field.tint : AppTheme.dividerColor

    Text {
        id: prefixText
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        visible: field.prefix.length > 0
        text: field.prefix
        font.family: AppTheme.fontFamily
        font.pixelSize: 14
        font.weight: Font.DemiBold
        color: field.tint
    }
    TextInput {
        id: input
        objectName: field.objectName + "Input"
        anchors.left: prefixText.visible ? prefixText.right : parent.left
        anchors.leftMargin: prefixText.visible ? 2 : 12
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        maximumLength: field.maximumLength
        clip: true
        color: AppTheme.textPrimary
        font.family: AppTheme.fontFamily
        font.pixelSize: 14
        onTextEdited: field.edited(input.text)
    }
    Text {
        anchors.fill: input
        verticalAlignment: Text.AlignVCenter
        visible: input.text.length === 0
        text: field.placeholder
        elide: Text.ElideRight
        font.family: AppTheme.fontFamily
        font.pixelSize: 14
        color: AppTheme.textHint
    }
}
