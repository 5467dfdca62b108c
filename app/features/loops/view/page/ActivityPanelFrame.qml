import QtQuick
import QtQuick.Controls
import Quillmere

// A side panel's frame: a rounded bordered card on a soft shadow, with its title, the
// expand button when the page lets the panel grow, a close button, a thin divider and
// the body (clipped to the frame).
Rectangle {
    id: frame
    property string title: ""
    property bool expandable: false
    property bool expanded: false
    default property alias body: bodyHolder.data
    signal closeRequested()
    signal expandRequested()

    objectName: "panel_frame"
    radius: 16
    color: AppTheme.cardColor
    border.color: AppTheme.cardBorderColor

    SoftShadow {
        objectName: "panel_frame_shadow"
        z: -1
        anchors.fill: parent
        radius: frame.radius
        offsetY: 4
        blur: 16
        color: AppTheme.isLightMode ? Qt.rgba(0x0B / 255, 0x12 / 255, 0x20 / 255, 0.10) : Qt.rgba(0, 0, 0, 0.35)
    }

    Item {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        height: 48
        Text {
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: frame.title
            textFormat: Text.PlainText
            color: AppTheme.textPrimary
            font.family: AppTheme.fontFamily
            font.pixelSize: 15
            font.weight: Font.Bold
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            ActivityPanelToggle {
                objectName: "panel_expand"
                visible: frame.expandable
                tip: frame.expanded ? "Shrink" : "Expand"
                iconOn: '<path d="m15 3 6 6M9 21l-6-6M21 3l-7 7M3 21l7-7"/>'
                iconOff: iconOn
                onClicked: frame.expandRequested()
            }
            ActivityPanelToggle {
                objectName: "panel_close"
                tip: "Close"
                iconOn: '<path d="M18 6 6 18M6 6l12 12"/>'
                iconOff: iconOn
                onClicked: frame.closeRequested()
            }
        }
    }
    Rectangle {
        id: divider
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        height: 1
        color: AppTheme.dividerColor
    }
    Item {
        id: bodyHolder
        anchors.top: divider.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
    }
}
