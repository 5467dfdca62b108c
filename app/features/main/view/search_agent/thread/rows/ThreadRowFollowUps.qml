pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The follow-up questions the person can send with a tap.
Flow {
    id: part
    required property AgentThreadRow row
    objectName: "follow_up_questions"
    spacing: 8
    Repeater {
        model: part.row.rowData.questions || []
        delegate: Rectangle {
            id: chip
            required property string modelData
            required property int index
            objectName: "follow_up_chip"
            width: Math.min(chipText.implicitWidth + 28, part.row.columnWidth)
            height: chipText.implicitHeight + 16
            radius: 14
            color: AgentChatPalette.surface
            border.width: 1
            border.color: AgentChatPalette.withAlpha(AgentChatPalette.accent, 0.35)
            Text {
                id: chipText
                anchors.centerIn: parent
                width: Math.min(implicitWidth, part.row.columnWidth - 28)
                text: chip.modelData
                wrapMode: Text.Wrap
                font.family: AgentChatPalette.family
                font.pixelSize: QmScale.sp(12)
                color: AgentChatPalette.darkText
            }
            TapHandler { onTapped: part.row.screen.sendQuestion(part.row.rowData.sent[chip.index] || chip.modelData) }
        }
    }
}
