import QtQuick
import QtQuick.Layouts
import Quillmere

// A modal prompt of the agent settings, on the sheet background: a title, a short
// explanation, an optional autofocused text field (one line, where Enter confirms,
// or three to six lines with an outlined border, where Enter adds a line; longer
// text scrolls inside the field), "Cancel" and a confirming button in the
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
        fieldScroller.contentX = 0
        fieldScroller.contentY = 0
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
                objectName: "agentPromptBox"
                Layout.fillWidth: true
                visible: prompt.withField
                // One line, or three to six lines as the text grows; longer text scrolls.
                readonly property real lineHeight: metrics.height
                readonly property int shownLines: prompt.multiline ? Math.max(3, Math.min(6, input.lineCount)) : 1
                implicitHeight: Math.ceil(shownLines * lineHeight) + 18
                radius: 8
                color: AppTheme.inputBackground
                border.width: 1
                border.color: input.activeFocus && prompt.multiline ? AgentCardColors.accent : AppTheme.cardBorderColor
                FontMetrics { id: metrics; font: input.font }
                Flickable {
                    id: fieldScroller
                    objectName: "agentPromptScroller"
                    anchors.fill: parent
                    anchors.margins: 9
                    clip: true
                    contentWidth: prompt.multiline ? width : Math.max(width, input.implicitWidth)
                    contentHeight: input.implicitHeight
                    flickableDirection: prompt.multiline ? Flickable.VerticalFlick : Flickable.HorizontalFlick
                    boundsBehavior: Flickable.StopAtBounds
                    function follow(r) {
                        if (r.x < contentX) contentX = r.x
                        else if (r.x + r.width > contentX + width) contentX = r.x + r.width - width
                        if (r.y < contentY) contentY = r.y
                        else if (r.y + r.height > contentY + height) contentY = r.y + r.height - height
                    }
                    TextEdit {
                        id: input
                        objectName: "agentPromptField"
                        width: prompt.multiline ? fieldScroller.width : Math.max(fieldScroller.width, implicitWidth)
                        wrapMode: prompt.multiline ? TextEdit.Wrap : TextEdit.NoWrap
                        color: AppTheme.textPrimary
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 14
                        Accessible.role: Accessible.EditableText
                        Accessible.name: prompt.title
                        onCursorRectangleChanged: fieldScroller.follow(cursorRectangle)
                        onTextChanged: {
                            if (text.length > prompt.maxLength) { text = text.slice(0, prompt.maxLength); cursorPosition = text.length }
                            // A single line holds no line breaks (a paste keeps its words).
                            if (!prompt.multiline && /[\r\n]/.test(text)) { text = text.replace(/[\r\n]+/g, " "); cursorPosition = text.length }
                        }
                        Keys.onReturnPressed: (event) => {
                            if (prompt.multiline) { event.accepted = false; return }
                            prompt.confirm()
                        }
                        Keys.onEnterPressed: (event) => {
                            if (prompt.multiline) { event.accepted = false; return }
                            prompt.confirm()
                        }
                        Text {
                            width: fieldScroller.width
                            visible: input.text.length === 0
                            text: prompt.hint
                            color: AppTheme.textHint
                            font: input.font
                            wrapMode: prompt.multiline ? Text.Wrap : Text.NoWrap
                            elide: prompt.multiline ? Text.ElideNone : Text.ElideRight
                        }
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
