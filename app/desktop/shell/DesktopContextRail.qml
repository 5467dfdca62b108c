import QtQuick
import Quillmere

// The context rail on the right: a 320-wide panel with a title and a close button
// over what the shell controller gives it (a queue, lyrics); no width while it has
// nothing or the window is narrower than 1260 (its content is kept meanwhile).
Rectangle {
    id: rail
    objectName: "contextRail"
    readonly property bool open: ShellController.hasContextRail && !ShellController.compactWindow
    implicitWidth: open ? 320 : 0
    width: implicitWidth
    clip: true
    color: QmDt.railBg
    Behavior on implicitWidth { NumberAnimation { duration: 160; easing.type: Easing.OutCubic } }

    Rectangle { width: 1; height: parent.height; color: QmDt.border }
    Item {
        id: header
        x: 1
        width: 319
        height: 48
        QmDtText {
            objectName: "contextRailTitle"
            lineHeight: 1
            anchors { left: parent.left; leftMargin: 16; right: closeButton.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
            textStyle: "overline"
            text: ShellController.contextTitle.toUpperCase()
        }
        QmIconButton {
            id: closeButton
            objectName: "contextRailClose"
            anchors { right: parent.right; rightMargin: 10; verticalCenter: parent.verticalCenter }
            icon: "\uf00d"
            tooltip: "Hide panel"
            size: 26
            iconSize: 13
            onTapped: ShellController.hideContextRail()
        }
    }
    QmDivider { id: divider; x: 1; width: 319; anchors.top: header.bottom }
    Item {
        id: body
        objectName: "contextRailBody"
        x: 1
        width: 319
        anchors { top: divider.bottom; bottom: parent.bottom }
        Loader {
            anchors.fill: parent
            readonly property var given: ShellController.contextRailContent
            active: given !== null && given !== undefined && given.createObject !== undefined
            sourceComponent: active ? given : null
        }
        // A view given by its address (the player's queue and lyrics panels).
        Loader {
            objectName: "contextRailView"
            anchors.fill: parent
            readonly property string given: ShellController.contextRailSource
            active: given !== ""
            source: given
        }
        readonly property var givenItem: {
            const c = ShellController.contextRailContent
            return c && c.createObject === undefined ? c : null
        }
        onGivenItemChanged: if (givenItem && givenItem.anchors !== undefined) { givenItem.parent = body; givenItem.anchors.fill = body }
    }
}
