import QtQuick
import QtQuick.Controls
import Quillmere

// The round close button of the approval sheets (tooltip "Close").
Rectangle {
    id: closeButton

    property bool enabledState: true
    property color tint: AppTheme.textSecondary
    signal clicked()

    implicitWidth: 32
    implicitHeight: 32
    radius: 16
    color: area.containsMouse ? AppTheme.dividerColor : "transparent"
    opacity: enabledState ? 1 : 0.4
    Accessible.role: Accessible.Button
    Accessible.name: "Close"

    Text {
        anchors.centerIn: parent
        text: "\uf00d"
        font.family: AppTheme.iconFontFamily
        font.styleName: "Solid"
        font.pixelSize: 15
        color: closeButton.tint
    }
    MouseArea {
        id: area
        objectName: closeButton.objectName.length > 0 ? closeButton.objectName + "_area" : "sheetCloseArea"
        anchors.fill: parent
        hoverEnabled: true
        enabled: closeButton.enabledState
        cursorShape: Qt.PointingHandCursor
        onClicked: closeButton.clicked()
    }
    ToolTip.visible: area.containsMouse
    ToolTip.delay: 500
    ToolTip.text: "Close"
}
