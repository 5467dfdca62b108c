import QtQuick
import QtQuick.Controls
import Quillmere

// A bottom sheet of the avatar editor: rounded top corners, a drag handle and the
// theme's card colour, as tall as its content needs. The page behind is dimmed unless
// the sheet clears `scrim` (it then lies over the page as it is).
Popup {
    id: sheet
    default property alias content: body.data
    property bool scrim: true
    parent: Overlay.overlay
    modal: true
    width: parent ? Math.min(parent.width, 640) : 640
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    dim: sheet.scrim
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    background: Rectangle {
        color: AppTheme.cardColor
        radius: 18
        Rectangle { anchors { left: parent.left; right: parent.right; bottom: parent.bottom } height: 18; color: AppTheme.cardColor }
    }
    // As tall as its content, scrolling when the window is shorter.
    height: parent ? Math.min(wrapper.height, parent.height - 24) : wrapper.height
    Flickable {
        anchors.fill: parent
        contentHeight: wrapper.height
        clip: true
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        Column {
            id: wrapper
            width: sheet.width
            spacing: 0
            topPadding: 10
            bottomPadding: 20
            Rectangle { anchors.horizontalCenter: parent.horizontalCenter; width: 40; height: 4; radius: 2; color: AppTheme.cardBorderColor }
            Column {
                id: body
                x: 20
                width: sheet.width - 40
                topPadding: 14
                spacing: 12
            }
        }
    }
}
