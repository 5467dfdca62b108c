import QtQuick
import Quillmere

// A selectable text in a box with "Copy" (or "Copied" just after).
Rectangle {
    id: box
    property string text: ""
    property bool big: false
    property bool copied: false
    property color muted: "gray"
    property color textColour: "black"
    signal copy()
    height: shown.implicitHeight + 20
    radius: 9
    color: Qt.alpha(box.muted, 0.08)
    border.width: 1
    border.color: box.big ? Qt.alpha("#06b6d4", 0.5) : AppTheme.cardBorderColor
    TextEdit {
        id: shown
        objectName: "emailCopyText"
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width - 110
        readOnly: true
        selectByMouse: true
        text: box.text
        color: box.textColour
        font.family: "monospace"
        font.pixelSize: box.big ? 18 : 13
        font.letterSpacing: box.big ? 1.4 : 0
        wrapMode: TextEdit.WrapAnywhere
    }
    // "Copy" with the copy icon, "Copied" with a check just after.
    Row {
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 5
        Text {
            objectName: "emailCopyIcon"
            anchors.verticalCenter: parent.verticalCenter
            text: box.copied ? "\uf00c" : "\uf0c5"
            color: box.textColour
            font.family: AppTheme.iconFontFamily
            font.styleName: box.copied ? "Solid" : "Regular"
            font.pixelSize: 12
        }
        Text {
            objectName: "emailCopyButton"
            anchors.verticalCenter: parent.verticalCenter
            text: box.copied ? "Copied" : "Copy"
            color: box.textColour
            font.family: AppTheme.fontFamily
            font.pixelSize: 12
            font.weight: 600
        }
        TapHandler { onTapped: box.copy() }
    }
}
