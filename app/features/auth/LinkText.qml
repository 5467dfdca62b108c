import QtQuick
import Quillmere

// A tappable text: underlined and bold when `strong`. Tab reaches it; Enter or Space follows it.
Text {
    id: link
    property bool strong: true
    signal activated()

    color: AppTheme.isLightMode ? AppColors.buttonColor : "#FFC4B5FD"
    font.family: AppTheme.fontFamily
    font.pixelSize: QmScale.sp(14)
    font.weight: strong ? Font.Bold : Font.Normal
    font.underline: strong
    Accessible.role: Accessible.Link
    Accessible.name: text
    Accessible.focusable: true
    Accessible.onPressAction: link.activated()
    activeFocusOnTab: true
    Keys.onSpacePressed: link.activated()
    Keys.onReturnPressed: link.activated()
    Keys.onEnterPressed: link.activated()

    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        anchors.margins: -QmScale.w(3)
        radius: QmScale.r(4)
        color: "transparent"
        border.width: 2
        border.color: link.color
        visible: link.activeFocus
    }

    MouseArea {
        anchors.fill: parent
        anchors.margins: -6
        cursorShape: Qt.PointingHandCursor
        onClicked: link.activated()
    }
}
