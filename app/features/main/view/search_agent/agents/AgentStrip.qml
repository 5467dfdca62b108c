pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The agent strip of an empty chat (shown with at least two agents): collapsed, the
// agent talked to and a chevron; expanded, every agent on a pill, the active one
// highlighted. A tap outside collapses it. Its width animates over 220 ms. The
// keyboard reaches it with Tab: Enter or Space opens it and picks, Esc closes it.
// Made by its chat when first shown, with the chat's model.
Item {
    id: strip
    objectName: "agentStrip"
    required property AgentStripModel model
    visible: model.shown
    height: model.shown ? 56 : 0
    implicitWidth: pill.width + 13
    clip: false

    component AgentItem: Item {
        id: item
        property string name: ""
        property string imageUrl: ""
        property bool highlighted: false
        implicitWidth: faceAndName.implicitWidth
        implicitHeight: faceAndName.implicitHeight
        width: implicitWidth
        height: implicitHeight
        // The pill says it in words; its faces and names are not read one by one.
        Accessible.ignored: true
        Column {
            id: faceAndName
            spacing: 2
            AgentRowFace { anchors.horizontalCenter: parent.horizontalCenter; size: 26; agentImageUrl: item.imageUrl }
            Text {
                objectName: "agentStripName"
                width: Math.min(implicitWidth, 44)
                anchors.horizontalCenter: parent.horizontalCenter
                horizontalAlignment: Text.AlignHCenter
                text: item.name.length > 0 ? item.name : "Companion"
                elide: Text.ElideRight
                color: item.highlighted ? AppTheme.textPrimary : AgentCardColors.muted
                font.family: AppTheme.fontFamily
                font.pixelSize: 10
                font.weight: item.highlighted ? Font.DemiBold : Font.Normal
            }
        }
    }

    // Opened from the keyboard, the focus goes to the agent talked to; closed, it comes
    // back to the collapsed pill.
    function open() {
        model.expanded = true
        for (let i = 0; i < picks.count; ++i) {
            const pick = picks.itemAt(i)
            if (pick && pick.highlighted) {
                pick.forceActiveFocus()
                return
            }
        }
        if (picks.count > 0)
            picks.itemAt(0).forceActiveFocus()
    }
    function close() {
        model.expanded = false
        collapsedRow.forceActiveFocus()
    }

    // A press anywhere outside the expanded strip collapses it; the press itself goes on
    // to whatever lies below.
    MouseArea {
        parent: strip.Window.contentItem
        anchors.fill: parent
        enabled: strip.model.expanded
        z: 1000
        onPressed: (mouse) => {
            const p = mapToItem(pill, mouse.x, mouse.y)
            if (p.x < 0 || p.y < 0 || p.x > pill.width || p.y > pill.height)
                strip.model.expanded = false
            mouse.accepted = false
        }
    }

    Rectangle {
        id: pill
        x: 13
        anchors.verticalCenter: parent.verticalCenter
        height: 52
        radius: 26
        width: (strip.model.expanded ? expandedRow.implicitWidth : collapsedRow.implicitWidth) + 20
        color: strip.model.expanded ? AppTheme.cardColor : "transparent"
        // Ringed while the keyboard is on the collapsed strip.
        border.width: collapsedRow.activeFocus ? 2 : 0
        border.color: AgentChatPalette.accent
        Behavior on width { NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }
        Row {
            id: collapsedRow
            objectName: "agentStripCollapsed"
            visible: !strip.model.expanded
            anchors.centerIn: parent
            spacing: 4
            // Tab reaches the collapsed pill, which opens on Enter or Space.
            Accessible.role: Accessible.Button
            Accessible.name: "Talking to " + strip.model.activeName + ". Choose another agent"
            Accessible.focusable: true
            Accessible.onPressAction: strip.open()
            activeFocusOnTab: visible || activeFocus
            Keys.onSpacePressed: strip.open()
            Keys.onReturnPressed: strip.open()
            Keys.onEnterPressed: strip.open()
            AgentItem { name: strip.model.activeName; imageUrl: strip.model.activeImageUrl; highlighted: true }
            QmFaIcon { text: "\uf054"; size: 10; color: AgentCardColors.muted; anchors.verticalCenter: parent.verticalCenter }
        }
        MouseArea {
            anchors.fill: parent
            visible: !strip.model.expanded
            onClicked: strip.model.expanded = true
        }
        Row {
            id: expandedRow
            objectName: "agentStripExpanded"
            visible: strip.model.expanded
            anchors.centerIn: parent
            spacing: 6
            Repeater {
                id: picks
                model: strip.model.agents
                delegate: AgentItem {
                    id: pickable
                    required property var model
                    required property int index
                    objectName: "agentStripItem_" + model.id
                    name: model.name
                    imageUrl: model.imageUrl
                    highlighted: model.highlighted
                    Accessible.ignored: false
                    Accessible.role: Accessible.Button
                    Accessible.name: (model.name.length > 0 ? model.name : "Companion") +
                                     (model.highlighted ? ", talking now" : "")
                    Accessible.description: "Talk to this agent"
                    Accessible.focusable: true
                    Accessible.onPressAction: strip.model.pick(pickable.model.id)
                    activeFocusOnTab: strip.model.expanded || activeFocus
                    Keys.onSpacePressed: strip.model.pick(pickable.model.id)
                    Keys.onReturnPressed: strip.model.pick(pickable.model.id)
                    Keys.onEnterPressed: strip.model.pick(pickable.model.id)
                    Keys.onEscapePressed: strip.close()
                    // The focused pick is ringed.
                    Rectangle {
                        z: -1
                        x: -3
                        y: -3
                        width: pickable.width + 6
                        height: pickable.height + 6
                        radius: 8
                        color: "transparent"
                        border.width: 2
                        border.color: AgentChatPalette.accent
                        visible: pickable.activeFocus
                    }
                    TapHandler { onTapped: strip.model.pick(pickable.model.id) }
                }
            }
        }
    }
}
