pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Quillmere

// The account's approval mode: two tappable options ("careful" and "auto"), each a
// radio mark, its label in bold and its description; the selected one is tinted with
// the accent (8 %) and has a stronger accent border. Then the note and any error.
ColumnLayout {
    id: choice
    objectName: "account_mode_choice"
    property ApprovalModeChoiceModel model: ApprovalModeChoiceModel {}
    spacing: 8

    Repeater {
        model: ["careful", "auto"]
        delegate: Rectangle {
            id: option
            required property string modelData
            readonly property bool isSelected: choice.model.selected === modelData
            objectName: "approval_mode_" + modelData
            Layout.fillWidth: true
            implicitHeight: optionRow.implicitHeight + 20
            radius: 10
            color: isSelected ? Qt.rgba(AgentCardColors.accent.r, AgentCardColors.accent.g, AgentCardColors.accent.b, 0.08) : "transparent"
            border.width: isSelected ? 1.3 : 1.0
            border.color: isSelected ? Qt.rgba(AgentCardColors.accent.r, AgentCardColors.accent.g, AgentCardColors.accent.b, 0.7)
                                     : Qt.rgba(0.5, 0.5, 0.5, 0.18)
            Behavior on color { ColorAnimation { duration: 140 } }
            Accessible.role: Accessible.Button
            Accessible.name: choice.model.label(modelData)
            Accessible.checked: isSelected
            RowLayout {
                id: optionRow
                x: 12
                y: 10
                width: option.width - 24
                spacing: 10
                Rectangle {
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 2
                    width: 16; height: 16; radius: 8
                    color: "transparent"
                    border.width: 1.5
                    border.color: option.isSelected ? AgentCardColors.accent : AgentCardColors.muted
                    Rectangle {
                        anchors.centerIn: parent
                        width: 8; height: 8; radius: 4
                        color: AgentCardColors.accent
                        visible: option.isSelected
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        objectName: "approval_mode_label"
                        Layout.fillWidth: true
                        text: choice.model.label(option.modelData)
                        color: AppTheme.textPrimary
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 14
                        font.weight: Font.Bold
                    }
                    Text {
                        Layout.fillWidth: true
                        text: choice.model.description(option.modelData)
                        wrapMode: Text.Wrap
                        color: AgentCardColors.muted
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 12
                    }
                }
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: choice.model.pick(option.modelData)
            }
        }
    }
    Text {
        Layout.fillWidth: true
        text: choice.model.note()
        wrapMode: Text.Wrap
        color: AgentCardColors.muted
        font.family: AppTheme.fontFamily
        font.pixelSize: 12
    }
    Text {
        objectName: "approval_mode_error"
        Layout.fillWidth: true
        visible: choice.model.error.length > 0
        text: choice.model.error
        wrapMode: Text.Wrap
        color: AppTheme.isLightMode ? "#C0362C" : "#FF8A80"
        font.family: AppTheme.fontFamily
        font.pixelSize: 12
    }
}
