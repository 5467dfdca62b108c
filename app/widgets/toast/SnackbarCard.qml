import QtQuick
import QtQuick.Controls
import Quillmere

// The bottom snack bar: a bold title over the message, on the caller's colour
// (or the information palette).
Item {
    id: bar
    objectName: "snackbarCard"

    property var entry: ({})
    // Elevation of a snack bar on a messenger; the overlay form uses its own shadow.
    property bool inOverlay: false

    Accessible.role: Accessible.AlertMessage
    Accessible.name: entry.title || entry.message || ""
    Accessible.description: entry.title ? (entry.message || "") : ""

    readonly property real pad: QmScale.w(16)
    implicitHeight: column.implicitHeight + 2 * QmScale.h(14)
    height: implicitHeight

    SoftShadow {
        anchors.fill: box
        radius: box.radius
        color: bar.inOverlay ? (bar.entry.shadowColor || "transparent") : Qt.rgba(0, 0, 0, 0.22)
        offsetY: bar.inOverlay ? 6 : 3
        blur: bar.inOverlay ? 16 : 12
    }

    Rectangle {
        id: box
        objectName: "snackbarBox"
        anchors.fill: parent
        radius: QmScale.r(14)
        color: bar.entry.background || "transparent"
        border.width: 1
        border.color: bar.entry.border || "transparent"
    }

    // Work under way: a small spinner before the message.
    BusyIndicator {
        id: spinner
        objectName: "snackbarSpinner"
        visible: bar.entry.busy === true
        running: visible
        x: bar.pad
        anchors.verticalCenter: parent.verticalCenter
        width: QmScale.w(18)
        height: width
    }

    Column {
        id: column
        x: spinner.visible ? spinner.x + spinner.width + QmScale.w(12) : bar.pad
        anchors.verticalCenter: parent.verticalCenter
        width: bar.width - x - bar.pad
        spacing: QmScale.h(4)

        Text {
            objectName: "snackbarTitle"
            visible: text !== ""
            width: parent.width
            text: bar.entry.title || ""
            color: bar.entry.textColor || "transparent"
            font.family: AppTheme.fontFamily
            font.pixelSize: QmScale.sp(14)
            font.weight: Font.Bold
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "snackbarMessage"
            width: parent.width
            text: bar.entry.message || ""
            color: bar.entry.messageColor || "transparent"
            font.family: AppTheme.fontFamily
            font.pixelSize: QmScale.sp(13)
            font.weight: Font.Medium
            lineHeight: 1.25
            wrapMode: Text.Wrap
        }
    }
}
