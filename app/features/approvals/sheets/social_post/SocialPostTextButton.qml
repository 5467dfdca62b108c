import QtQuick
import Quillmere

// A text button of the social post sheet: an optional icon and a label in one colour;
// without an action (`enabledState` false) it is dimmed and does nothing.
Item {
    id: button

    property string label: ""
    property string icon: ""
    property color tint: AppTheme.textSecondary
    property bool enabledState: true
    signal clicked()

    implicitWidth: row.implicitWidth + 8
    implicitHeight: 30
    width: implicitWidth
    height: implicitHeight
    opacity: enabledState ? 1 : 0.45

    Row {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        x: 4
        spacing: 6
        Text {
            visible: button.icon.length > 0
            anchors.verticalCenter: parent.verticalCenter
            text: button.icon
            font.family: AppTheme.iconFontFamily
            font.styleName: "Solid"
            font.pixelSize: 12
            color: button.tint
        }
        Text {
            objectName: button.objectName + "_label"
            anchors.verticalCenter: parent.verticalCenter
            text: button.label
            textFormat: Text.PlainText
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: button.tint
        }
    }
    MouseArea {
        objectName: button.objectName + "_area"
        anchors.fill: parent
        enabled: button.enabledState
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
