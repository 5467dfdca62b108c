import QtQuick
import QtQuick.Layouts
import Quillmere

// A modal prompt of the agent settings, on the sheet background: a title, a short
// explanation, an optional autofocused text field (one line, where Enter confirms,
// or several lines, where Enter adds a line), "Cancel" and a confirming button in the
// accent colour (red for `danger`). `confirmed` gives the field's text trimmed.
Item {
    id: prompt
    property bool open: false
    property string title: ""
    property string text: ""
    property bool withField: true
    property bool multiline: false
    property string hint: ""
    property int maxLength: 200
    property string confirmLabel: "Save"
    property bool danger: false
    signal confirmed(string text)
    visible: open
    z: 20

    function ask(initial) {
        input.text = initial || ""
        open = true
        input.forceActiveFocus()
    }
    function confirm() {
        open = false
        confirmed(input.text.trim())
    }

    Rectangle { anchors.fill: parent; color: Qt.rgba(0, 0, 0, 0.4) }
    MouseArea { anchors.fill: parent; onClicked: prompt.open = false }
    Rectangle {
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 420)
        height: column.implicitHeight + 36
        radius: 16
        color: AppTheme.sheetBackground
        MouseArea { anchors.fill: parent }
        ColumnLayout {
            id: column
            x: 18; y: 18
            width: parent.width - 36
            spacing: 10
            Text {
                objectName: "agentPromptTitle"
                Layout.fillWidth: true
                text: prompt.title
                wrapMode: Text.Wrap
                color: AppTheme.textPrimary
                font.family: AppTheme.fontFamily
                font.pixelSize: 17
                font.weight: Font.Bold
            }
            Text {
                Layout.fillWidth: true
                visible: prompt.text.length > 0
                text: prompt.text
                wrapMode: Text.Wrap
                color: AgentCardColors.muted
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
            }
            Rectangle {
                Layout.fillWidth: true
                visible: prompt.withField
                implicitHeight: prompt.multiline ? 110 : 38
                radius: 8
                color: AppTheme.inputBackground
                border.width: 1
                border.color: AppTheme.cardBorderColor
                TextEdit {
                    id: input
                    objectName: "agentPromptField"
                    anchors.fill: parent
                    anchors.margins: 9
                    wrapMode: TextEdit.Wrap
                    color: AppTheme.textPrimary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    clip: true
                    onTextChanged: if (text.length > prompt.maxLength) { text = text.slice(0, prompt.maxLength); cursorPosition = text.length }
                    Keys.onReturnPressed: (event) => {
                        if (prompt.multiline) { event.accepted = false; return }
                        prompt.confirm()
                    }
                    Text {
                        anchors.fill: parent
                        visible: input.text.length === 0
                        text: prompt.hint
                        color: AppTheme.textHint
                        font: input.font
                        wrapMode: Text.Wrap
                    }
                }
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: 6
                AgentCardTextButton { objectName: "agentPromptCancel"; label: "Cancel"; onClicked: prompt.open = false }
                AgentCardTextButton {
                    objectName: "agentPromptConfirm"
                    label: prompt.confirmLabel
                    accent: true
                    ink: prompt.danger ? AgentCardColors.statusColor("bad") : AgentCardColors.accent
                    onClicked: prompt.confirm()
                }
            }
        }
    }
}
