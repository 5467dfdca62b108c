import QtQuick
import Quillmere

// A tappable text: underlined and bold when `strong`.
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

    MouseArea {
        anchors.fill: parent
        anchors.margins: -6
        cursorShape: Qt.PointingHandCursor
        onClicked: link.activated()
    }
}
