import QtQuick
import QtQuick.Controls
import Quillmere

// "Watch live": beside work that runs on another of the person's computers whose
// screen the roster offers and that is running. With its label, a compact text button
// (screen icon and "Watch live" in the accent ink) at least `size` high; without, the
// icon alone in a square of `size` with rounded corners. Draws nothing (and takes no
// room) when there is no computer to watch.
AbstractButton {
    id: watch
    objectName: "watch_live"

    // The executor id of the work (a run's device).
    property alias executor: live.executor
    property bool showLabel: true
    // The least height of the labelled button, the side of the icon-only square.
    property real size: 36
    readonly property WatchLiveButtonModel model: live

    visible: live.available
    implicitWidth: live.available ? (showLabel ? implicitContentWidth + leftPadding + rightPadding : size) : 0
    implicitHeight: live.available ? size : 0
    leftPadding: showLabel ? 8 : 0
    rightPadding: showLabel ? 8 : 0
    topPadding: 0
    bottomPadding: 0
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    text: live.label

    ToolTip.visible: hovered
    ToolTip.delay: 500
    ToolTip.text: live.label

    Accessible.name: live.label

    onClicked: live.open(watch)
    Component.onCompleted: live.appear()

    WatchLiveButtonModel { id: live }

    background: Rectangle {
        radius: 8
        color: watch.hovered || watch.pressed
               ? Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, watch.pressed ? 0.16 : 0.08)
               : "transparent"
        border.width: watch.visualFocus ? 2 : 0
        border.color: AppTheme.accentColor
    }

    contentItem: Item {
        implicitWidth: children[0].implicitWidth
        implicitHeight: children[0].implicitHeight
        Row {
            objectName: "watchLiveContent"
            anchors.centerIn: parent
            spacing: 6
            // The screen-share mark: a screen with an arrow leaving its corner.
            QmIcon {
                objectName: "watchLiveIcon"
                anchors.verticalCenter: parent.verticalCenter
                size: watch.showLabel ? 15 : 17
                color: AppTheme.accentInk
                markup: '<path d="M13 3H4a2 2 0 0 0-2 2v10a2 2 0 0 0 2 2h16a2 2 0 0 0 2-2v-3"/>'
                        + '<path d="M8 21h8"/><path d="M12 17v4"/><path d="m17 8 5-5"/><path d="M17 3h5v5"/>'
                Accessible.ignored: true
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                visible: watch.showLabel
                text: watch.text
                textFormat: Text.PlainText
                font.family: AppTheme.fontFamily
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: AppTheme.accentInk
            }
        }
    }
}
