import QtQuick
import Quillmere

// One conversation of the sidebar: a clickable tile (selected tint for the open
// conversation, hover tint otherwise). First line: a computer icon for chats started
// on this computer, the agent's face with its editor badge, the chat's activity mark,
// the title (accent and semi-bold when selected) and two buttons (rename, delete)
// that show only under the pointer but always keep their room. Second line: the
// editor's name for an editor thread and the relative time.
QmHoverable {
    id: row
    required property var model
    required property int index
    objectName: "conversationRow_" + index
    signal openRequested(string id)
    signal renameRequested(string id, string title)
    signal deleteRequested(string id, string title)

    height: 50
    radius: 6
    selected: model.selected
    onTapped: row.openRequested(model.id)

    Column {
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; leftMargin: 8; rightMargin: 4 }
        spacing: 2
        Row {
            width: parent.width
            height: 22
            spacing: 0
            QmFaIcon {
                objectName: "conversationHomeIcon"
                visible: row.model.homeAgent
                text: "\uf109"
                size: 12
                color: QmDt.light ? "#8A94A2" : "#6B7684"
                anchors.verticalCenter: parent.verticalCenter
            }
            Item { width: row.model.homeAgent ? 6 : 0; height: 1 }
            AgentBadgedFace {
                objectName: "conversationFace"
                visible: row.model.hasAgent
                size: 20
                agent: ({ known: row.model.hasAgent, imageUrl: row.model.agentImage })
                surface: row.model.surface
                anchors.verticalCenter: parent.verticalCenter
            }
            Item { width: row.model.hasAgent ? 6 : 0; height: 1 }
            ChatActivityMark {
                objectName: "conversationActivityMark"
                chatId: row.model.id
                // The open conversation's work streams in the chat column beside the list.
                workShown: row.model.selected
                size: 8
                gap: 6
                anchors.verticalCenter: parent.verticalCenter
            }
            QmDtText {
                id: title
                objectName: "conversationTitle"
                lineHeight: 1
                width: parent.width - x - actions.width
                text: row.model.title
                elide: Text.ElideRight
                maximumLineCount: 1
                font.weight: row.model.selected ? 600 : 500
                color: row.model.selected ? QmDt.accent : (QmDt.light ? "#10151C" : "#EDF1F6")
                anchors.verticalCenter: parent.verticalCenter
            }
            Row {
                id: actions
                width: 48
                spacing: 4
                anchors.verticalCenter: parent.verticalCenter
                QmIconButton {
                    objectName: "renameChatButton"
                    size: 22; iconSize: 14
                    icon: "\uf304"
                    tooltip: "Rename chat"
                    opacity: row.hovered ? 1 : 0
                    onTapped: row.renameRequested(row.model.id, row.model.title)
                }
                QmIconButton {
                    objectName: "deleteChatButton"
                    size: 22; iconSize: 14
                    icon: "\uf1f8"
                    tooltip: "Delete chat"
                    opacity: row.hovered ? 1 : 0
                    onTapped: row.deleteRequested(row.model.id, row.model.title)
                }
            }
        }
        QmDtText {
            objectName: "conversationSubline"
            width: parent.width - 52
            textStyle: "caption"
            text: row.model.subline
            elide: Text.ElideRight
        }
    }
}
