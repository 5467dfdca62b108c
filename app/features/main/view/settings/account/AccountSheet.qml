import QtQuick
import Quillmere

// The bottom sheet of the settings pages: a dark navy sheet with a grab handle over a
// shade; a tap on the shade closes it, it cannot be dragged away. While it is open the
// window's toasts and snack bars stay above it, so that none lies over its buttons and
// takes their clicks. By the keys: open, it takes them onto its first control, Tab goes
// round its own controls, Escape closes it (when it may be dismissed), and closed it
// gives them back to the control that opened it.
QmModalScope {
    id: sheet
    default property alias content: sheetColumn.data
    property bool dismissible: true
    onDismissed: if (sheet.dismissible) sheet.close()
    anchors.fill: parent
    visible: false
    z: 5
    function open() { visible = true }
    function close() { visible = false }

    // The window's toast host (none in a view shown alone).
    function toastHost() {
        for (let item = sheet.parent; item; item = item.parent) {
            if (item.objectName === "toastHost")
                return item as ToastHost
        }
        return null
    }
    onVisibleChanged: {
        const host = sheet.toastHost()
        if (!host)
            return
        if (sheet.visible)
            host.keepClear(body)
        else
            host.release(body)
    }
    Component.onDestruction: {
        const host = sheet.toastHost()
        if (host)
            host.release(body)
    }
    Rectangle { anchors.fill: parent; color: Qt.rgba(0, 0, 0, 0.5); MouseArea { anchors.fill: parent; onClicked: if (sheet.dismissible) sheet.close() } }
    Rectangle {
        id: body
        objectName: "sheetBody"
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: Math.min(sheetColumn.implicitHeight + 48, sheet.height * 0.95)
        radius: 32
        color: "#161E33"
        MouseArea { anchors.fill: parent }
        Rectangle { anchors { left: parent.left; right: parent.right; bottom: parent.bottom } height: 32; color: parent.color }
        // As tall as its content; past 95 % of the window it scrolls, so the lowest
        // field and button stay within reach.
        Flickable {
            objectName: "sheetScroll"
            anchors.fill: parent
            contentWidth: width
            contentHeight: sheetColumn.implicitHeight + 48
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            Column {
                id: sheetColumn
                x: 16
                y: 8
                width: parent.width - 32
                spacing: 14
                Rectangle { objectName: "sheetHandle"; anchors.horizontalCenter: parent.horizontalCenter; width: 44; height: 5; radius: 2.5; color: AppTheme.isLightMode ? "grey" : Qt.rgba(1, 1, 1, 0.7) }
            }
        }
    }
}
