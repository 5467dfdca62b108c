pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The agent strip of an empty chat (shown with at least two agents): collapsed, the
// agent talked to and a chevron; expanded, every agent on a pill, the active one
// highlighted. A tap outside collapses it. Its width animates over 220 ms.
Item {
    id: strip
    objectName: "agentStrip"
    property AgentStripModel model: AgentStripModel {}
    visible: model.shown
    height: model.shown ? 56 : 0
    implicitWidth: pill.width + 13
    clip: false

    component AgentItem: Column {
        id: item
        property string name: ""
        property string imageUrl: ""
        property bool highlighted: false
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
        Behavior on width { NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }
        Row {
            id: collapsedRow
            objectName: "agentStripCollapsed"
            visible: !strip.model.expanded
            anchors.centerIn: parent
            spacing: 4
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
                model: strip.model.agents
                delegate: AgentItem {
                    id: pickable
                    required property var model
                    objectName: "agentStripItem_" + model.id
                    name: model.name
                    imageUrl: model.imageUrl
                    highlighted: model.highlighted
                    TapHandler { onTapped: strip.model.pick(pickable.model.id) }
                }
            }
        }
    }
}
