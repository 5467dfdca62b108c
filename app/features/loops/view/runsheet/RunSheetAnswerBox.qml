pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// The run's question and how to answer it: the question, its body and media, when it
// was asked, one or two answer buttons, or option rows and a typed answer with the
// send button.
ColumnLayout {
    id: answer
    required property var box
    required property AgentRunSheetModel sheet
    required property real bodyShare

    objectName: "run_sheet_answer_box"
    spacing: 0

    Text {
        objectName: "job_question"
        Layout.fillWidth: true
        Layout.topMargin: 14
        text: answer.box.question
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: AppTheme.textPrimary
        font.family: AppTheme.fontFamily
        font.pixelSize: 17
        font.weight: Font.DemiBold
    }
    Flickable {
        objectName: "job_question_body"
        visible: answer.box.body !== "" || answer.box.media.length > 0
        Layout.fillWidth: true
        Layout.topMargin: 10
        Layout.preferredHeight: Math.min(questionBody.implicitHeight, answer.bodyShare)
        contentHeight: questionBody.implicitHeight
        clip: true
        ColumnLayout {
            id: questionBody
            width: parent.width
            spacing: 10
            Text {
                visible: answer.box.body !== ""
                Layout.fillWidth: true
                text: answer.box.body
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: AppTheme.textPrimary
                font.family: AppTheme.fontFamily
                font.pixelSize: 15
            }
            ReviewMediaGrid {
                objectName: "job_media"
                visible: answer.box.media.length > 0
                Layout.fillWidth: true
                Layout.preferredHeight: Math.max(120, Math.min(520, answer.bodyShare - 28))
                items: answer.box.media
            }
        }
    }
    Text {
        objectName: "run_sheet_asked"
        visible: answer.box.asked !== ""
        Layout.topMargin: 4
        text: answer.box.asked
        textFormat: Text.PlainText
        color: AppTheme.textSecondary
        font.family: AppTheme.fontFamily
        font.pixelSize: 13
        ToolTip.visible: askedHover.hovered && answer.box.askedHover !== ""
        ToolTip.text: answer.box.askedHover
        HoverHandler { id: askedHover }
    }
    Text {
        objectName: "run_sheet_mcp_notice"
        visible: answer.box.mcpNotice !== ""
        Layout.fillWidth: true
        Layout.topMargin: 8
        text: answer.box.mcpNotice
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: AppTheme.textSecondary
        font.family: AppTheme.fontFamily
        font.pixelSize: 13
    }
    RowLayout {
        visible: answer.box.compact
        Layout.fillWidth: true
        Layout.topMargin: 14
        spacing: 8
        Item {
            visible: answer.box.buttons.length === 1
            Layout.fillWidth: true
        }
        Repeater {
            model: answer.box.buttons
            ActivityButton {
                id: choice
                required property var modelData
                objectName: modelData.key
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                kind: modelData.primary ? "primary" : "secondary"
                label: modelData.label
                action: answer.sheet.busy ? null : function() { answer.sheet.pressChoice(choice.modelData.index) }
            }
        }
    }
    Repeater {
        model: answer.box.rows
        Rectangle {
            id: option
            required property var modelData
            required property int index
            objectName: modelData.key
            Layout.fillWidth: true
            Layout.topMargin: index === 0 ? 12 : 8
            implicitHeight: Math.max(48, optionText.implicitHeight + 24)
            radius: 12
            color: modelData.selected ? Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.16)
                                      : AppTheme.cardColorElevated
            border.width: 1
            border.color: modelData.selected ? AppTheme.accentColor : AppTheme.cardBorderColor
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 14
                anchors.rightMargin: 14
                spacing: 12
                Text {
                    text: option.modelData.selected ? "\uf192" : "\uf111"
                    textFormat: Text.PlainText
                    font.family: AppTheme.iconFontFamily
                    font.styleName: option.modelData.selected ? "Solid" : "Regular"
                    font.pixelSize: 16
                    color: option.modelData.selected ? AppTheme.accentColor : AppTheme.textHint
                    Accessible.ignored: true
                }
                Text {
                    id: optionText
                    Layout.fillWidth: true
                    text: option.modelData.option
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: AppTheme.textPrimary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 15
                    font.weight: option.modelData.selected ? Font.DemiBold : Font.Normal
                }
            }
            MouseArea {
                anchors.fill: parent
                enabled: !answer.sheet.busy
                cursorShape: Qt.PointingHandCursor
                onClicked: answer.sheet.choose(option.modelData.option)
            }
        }
    }
    TextArea {
        id: field
        objectName: "run_sheet_answer_field"
        visible: answer.box.field
        Layout.fillWidth: true
        Layout.topMargin: answer.box.rows.length > 0 || answer.box.buttons.length > 0 ? 4 : 12
        Layout.minimumHeight: 44
        Layout.maximumHeight: 5 * 20 + 24
        enabled: !answer.sheet.busy
        placeholderText: answer.box.fieldHint
        wrapMode: TextEdit.Wrap
        color: AppTheme.textPrimary
        placeholderTextColor: AppTheme.textHint
        font.family: AppTheme.fontFamily
        font.pixelSize: 15
        text: answer.sheet.answerText
        onTextChanged: if (text !== answer.sheet.answerText) answer.sheet.answerText = text
        background: Rectangle {
            radius: 12
            color: AppTheme.cardColorElevated
            border.width: 1
            border.color: field.activeFocus ? AppTheme.accentColor : AppTheme.cardBorderColor
        }
    }
    RowLayout {
        visible: answer.box.sendRow
        Layout.fillWidth: true
        Layout.topMargin: 12
        spacing: 12
        Text {
            Layout.fillWidth: true
            text: answer.box.several ? "Your answers are saved together." : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppTheme.textSecondary
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
        }
        ActivityButton {
            objectName: "job_answer"
            kind: "primary"
            buttonHeight: answer.box.sendHeight
            label: answer.box.sendLabel
            action: answer.box.sendEnabled ? function() { answer.sheet.sendAnswer() } : null
        }
    }
}
