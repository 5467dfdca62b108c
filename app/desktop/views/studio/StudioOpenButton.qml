import QtQuick
import QtQuick.Controls
import Quillmere

// "Open Video Studio": a filled pill; while the browser is being asked it shows a
// spinner with "Opening…" and takes no click.
QmHoverable {
    id: button
    property bool opening: false
    signal open()

    objectName: "studioOpen"
    width: row.implicitWidth + 44
    height: 46
    radius: 10
    // The ring is the accent the button is filled with: drawn round it, outside.
    ringInset: -3
    hoverColor: "transparent"
    enabled: !opening
    tooltip: "Open Video Studio"
    onTapped: button.open()

    readonly property color ink: QmDt.light ? "#FFFFFF" : "#06121C"

    // The accent shadow, 6 px down, 20 px blur.
    SoftShadow {
        objectName: "studioOpenButtonShadow"
        anchors.fill: parent
        radius: 10
        offsetY: 6
        blur: 20
        color: Qt.rgba(QmDt.accent.r, QmDt.accent.g, QmDt.accent.b, 0.35)
    }
    Rectangle {
        anchors.fill: parent
        radius: 10
        color: QmDt.accent
        Behavior on opacity { NumberAnimation { duration: 110 } }
        opacity: button.opening ? 0.75 : 1.0
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 10
        BusyIndicator {
            objectName: "studioOpenSpinner"
            visible: button.opening
            running: visible
            width: 16
            height: 16
            anchors.verticalCenter: parent.verticalCenter
        }
        QmFaIcon {
            objectName: "studioOpenIcon"
            visible: !button.opening
            text: "\uf08e"
            size: 19
            color: button.ink
            anchors.verticalCenter: parent.verticalCenter
        }
        QmDtText {
            objectName: "studioOpenLabel"
            lineHeight: 1
            textStyle: "bodyStrong"
            font.pixelSize: 14
            font.weight: Font.Bold
            color: button.ink
            text: button.opening ? "Opening\u2026" : "Open Video Studio"
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
