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
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "\uf390"
                textFormat: Text.PlainText
                font.family: AppTheme.iconFontFamily
                font.styleName: "Solid"
                font.pixelSize: watch.showLabel ? 15 : 17
                color: AppTheme.accentInk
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
