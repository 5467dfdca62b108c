import QtQuick
import Quillmere

// A button of the damaged-data screen: outlined, or filled in the danger colour.
Rectangle {
    id: button
    property string label
    property bool primary: false
    signal activated()
    width: Math.max(140, caption.implicitWidth + 40)
    height: 44
    radius: 10
    color: primary ? AppTheme.dangerColor : "transparent"
    border.width: primary ? 0 : 1
    border.color: AppTheme.cardBorderColor
    activeFocusOnTab: true
    Keys.onReturnPressed: activated()
    Keys.onSpacePressed: activated()
    Text {
        id: caption
        anchors.centerIn: parent
        text: button.label
        font.family: AppTheme.fontFamily
        font.pixelSize: 15
        font.weight: Font.DemiBold
        color: button.primary ? "#FFFFFF" : AppTheme.textPrimary
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: button.activated()
    }
}
