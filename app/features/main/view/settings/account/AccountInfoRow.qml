import QtQuick
import Quillmere

// One fact of the login details: an icon, a label in a fixed column, the value at the
// right, at most two lines.
Item {
    id: row
    property string icon: ""
    property string label: ""
    property string value: ""
    property bool last: false
    width: parent ? parent.width : 0
    height: Math.max(40, valueText.implicitHeight + 16)
    Text { id: glyph; anchors.verticalCenter: parent.verticalCenter; width: 20; text: row.icon; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 13; color: AppTheme.textHint }
    Text { id: labelText; anchors { left: glyph.right; leftMargin: 8; verticalCenter: parent.verticalCenter } width: 92; text: row.label; font.family: AppTheme.fontFamily; font.pixelSize: 14; color: AppTheme.textSecondary }
    Text {
        id: valueText
        objectName: "accountInfo_" + row.label.replace(/ /g, "")
        anchors { left: labelText.right; leftMargin: 8; right: parent.right; verticalCenter: parent.verticalCenter }
        horizontalAlignment: Text.AlignRight
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        text: row.value
        font.family: AppTheme.fontFamily
        font.pixelSize: 14
        font.weight: Font.Medium
        color: AppTheme.textPrimary
    }
    Rectangle { visible: !row.last; anchors.bottom: parent.bottom; width: parent.width; height: 1; color: AppTheme.dividerColor }
}
