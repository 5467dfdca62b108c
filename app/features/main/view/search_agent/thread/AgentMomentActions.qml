import QtQuick
import QtQuick.Layouts
import Quillmere

// The action buttons under an assistant message (a day moment's actions, or a reply's):
// outlined buttons, and "Not useful" for a moment; once an action went through, only
// its short confirmation. While one is being sent the row is dimmed and does nothing.
Item {
    id: root
    property var metadata: ({})
    property string messageId

    objectName: "moment_actions"
    implicitHeight: rowModel.said !== "" ? saidText.implicitHeight : flow.implicitHeight

    MomentActionsModel {
        id: rowModel
        metadata: root.metadata
        messageId: root.messageId
        onOpenLink: (url) => Qt.openUrlExternally(url)
    }

    Text {
        id: saidText
        objectName: "moment_actions_said"
        visible: rowModel.said !== ""
        text: rowModel.said
        font.family: AgentChatPalette.family
        font.pixelSize: AgentChatPalette.sp(11)
        color: AgentChatPalette.muted
    }

    Flow {
        id: flow
        width: parent.width
        visible: rowModel.said === ""
        spacing: 8
        opacity: rowModel.busy ? 0.5 : 1
        Repeater {
            model: rowModel.actions
            // qmllint disable unqualified
            delegate: Rectangle {
                required property var modelData
                required property int index
                objectName: "moment_action"
                visible: modelData.drawable
                width: actionText.implicitWidth + 24
                height: 30
                radius: 15
                color: "transparent"
                border.width: 1
                border.color: AgentChatPalette.withAlpha(AgentChatPalette.accent, 0.5)
                Text {
                    id: actionText
                    anchors.centerIn: parent
                    text: modelData.label
                    font.family: AgentChatPalette.family
                    font.pixelSize: AgentChatPalette.sp(12)
                    color: AgentChatPalette.accent
                }
                TapHandler { enabled: !rowModel.busy; onTapped: rowModel.tap(index) }
            }
            // qmllint enable unqualified
        }
        Text {
            objectName: "moment_not_useful"
            visible: !rowModel.reply
            height: 30
            verticalAlignment: Text.AlignVCenter
            text: "Not useful"
            font.family: AgentChatPalette.family
            font.pixelSize: AgentChatPalette.sp(12)
            color: AgentChatPalette.muted
            TapHandler { enabled: !rowModel.busy; onTapped: rowModel.notUseful() }
        }
    }
}
