import QtQuick
import QtQuick.Controls
import Quillmere

// The spoken-language field: a dense outlined box with a globe in front and the arrow
// at the end; it lists every row of the language table.
QmComboBox {
    id: box
    property var languages: []
    model: box.languages
    textRole: "label"
    valueRole: "code"
    implicitHeight: 32
    font.family: AppTheme.fontFamily
    font.pixelSize: 12
    leftPadding: 30
    background: Rectangle {
        radius: 8
        color: AppTheme.inputBackground
        border.color: AppTheme.cardBorderColor
        opacity: box.enabled ? 1 : 0.5
        Text {
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            text: "\uf0ac"
            color: AppTheme.textHint
            font.family: AppTheme.iconFontFamily
            font.styleName: "Solid"
            font.pixelSize: 12
        }
    }
    contentItem: Text {
        leftPadding: 0
        rightPadding: 24
        verticalAlignment: Text.AlignVCenter
        text: box.displayText
        elide: Text.ElideRight
        color: box.enabled ? AppTheme.textPrimary : AppTheme.textHint
        font: box.font
    }
    indicator: Text {
        x: box.width - width - 10
        anchors.verticalCenter: parent.verticalCenter
        text: "\uf0d7"
        color: AppTheme.textHint
        font.family: AppTheme.iconFontFamily
        font.styleName: "Solid"
        font.pixelSize: 12
    }
}
