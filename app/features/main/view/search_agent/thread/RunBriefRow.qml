import QtQuick
import Quillmere

// A task brief that arrived in the conversation from the system, folded into one line
// ("Task details"); a tap opens it to the brief as selectable text.
Column {
    id: brief
    property string text
    property bool open: false
    // The thread's record of what the person opened, and the row's key in it: the row is
    // made again when it comes back into view, and opens as it was left.
    property var openRecord: null
    property string openKey
    Component.onCompleted: if (openRecord && openKey !== "" && openRecord[openKey] === true) open = true
    objectName: "run_brief"
    spacing: 6

    Row {
        objectName: "run_brief_row"
        spacing: 8
        QmFaIcon { text: "\uf46d"; size: 12; color: AgentChatPalette.muted; anchors.verticalCenter: parent.verticalCenter }
        Text {
            text: "Task details"
            font.family: AgentChatPalette.family
            font.pixelSize: QmScale.sp(12)
            font.weight: Font.Medium
            color: AgentChatPalette.muted
            anchors.verticalCenter: parent.verticalCenter
        }
        QmFaIcon {
            text: "\uf078"; size: 9
            color: AgentChatPalette.muted
            rotation: brief.open ? 180 : 0
            Behavior on rotation { NumberAnimation { duration: 200 } }
            anchors.verticalCenter: parent.verticalCenter
        }
        TapHandler {
            onTapped: {
                brief.open = !brief.open
                if (brief.openRecord && brief.openKey !== "")
                    brief.openRecord[brief.openKey] = brief.open
            }
        }
    }
    Item {
        visible: brief.open
        width: brief.width
        height: visible ? briefText.implicitHeight : 0
        Rectangle { width: 2; height: parent.height; color: AppTheme.dividerColor }
        TextEdit {
            id: briefText
            objectName: "run_brief_text"
            x: 10
            width: parent.width - 10
            readOnly: true
            selectByMouse: true
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            text: brief.text.trim()
            font.family: AgentChatPalette.family
            font.pixelSize: QmScale.sp(12)
            color: AgentChatPalette.darkText
        }
    }
}
