import QtQuick
import Quillmere

// "All" and "None" beside the platforms' heading.
Rectangle {
    id: button
    property string label: ""
    signal tapped()

    width: labelText.implicitWidth + 20
    height: 24
    radius: 12
    color: area.containsMouse ? AppTheme.semanticWash(AppTheme.accentColor) : "transparent"
    border.width: 1
    border.color: AppTheme.dividerColor
    Text {
        id: labelText
        anchors.centerIn: parent
        text: button.label
        font.family: AppTheme.fontFamily
        font.pixelSize: 12
        font.weight: Font.DemiBold
        color: AppTheme.accentColor
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.tapped()
    }
}
