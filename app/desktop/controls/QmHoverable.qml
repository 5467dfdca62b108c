import QtQuick
import QtQuick.Controls
import Quillmere

// The desktop controls' interaction primitive: a wash under its content that shows
// hover, press and selection (selected wins, then pressed, then hovered), animated
// over 110 ms; a completed left click runs `tapped` when enabled; the whole box
// takes the pointer, including its transparent parts; the hand cursor when enabled.
Item {
    id: hoverable

    default property alias content: holder.data
    property real radius: 6
    property color hoverColor: QmDt.hover
    property bool selected: false
    property string tooltip: ""
    property real padding: 0
    readonly property bool hovered: area.containsMouse
    readonly property bool pressed: area.pressed && area.containsMouse
    signal tapped()

    readonly property color washColor: selected ? QmDt.selected
                                      : (enabled && pressed) ? QmDt.pressed
                                      : (!enabled || !hovered) ? "transparent"
                                      : hoverColor

    implicitWidth: holder.childrenRect.width + 2 * padding
    implicitHeight: holder.childrenRect.height + 2 * padding

    Rectangle {
        objectName: "hoverWash"
        anchors.fill: parent
        radius: hoverable.radius
        color: hoverable.washColor
        Behavior on color { ColorAnimation { duration: QmDt.transitionMs; easing.type: Easing.OutCubic } }
    }
    Item {
        id: holder
        anchors.fill: parent
        anchors.margins: hoverable.padding
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton
        cursorShape: hoverable.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: if (hoverable.enabled) hoverable.tapped()
    }
    ToolTip {
        visible: hoverable.tooltip.length > 0 && area.containsMouse
        delay: 500
        text: hoverable.tooltip
        y: parent.height + 4
        padding: 6
        contentItem: QmDtText { textStyle: "caption"; text: hoverable.tooltip; color: QmDt.textPrimary; maximumLineCount: 3 }
        background: Rectangle { color: QmDt.elevatedBg; border.color: QmDt.borderStrong; border.width: 1; radius: 6 }
    }
}
