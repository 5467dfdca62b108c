pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// The run sheet's panel: 560 wide, at most `maxHeight` high, padded 18, on the card
// colour with a border and corners of 16; the header, the scrolling body (it shrinks
// first when space runs out) and the fixed foot with the feedback line and the action
// area. It draws nothing while its card is not found.
Rectangle {
    id: panel
    required property AgentRunSheetModel sheet
    property real maxHeight: 720
    signal closeClicked()

    readonly property var view: sheet.view
    readonly property bool found: sheet.found
    readonly property color success: AppTheme.isLightMode ? "#157347" : "#4ADE80"
    readonly property real chrome: 36 + header.implicitHeight + 8 + foot.implicitHeight

    function escaped(words) {
        return words.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
    }

    function toneColor(tone) {
        if (tone === "user")
            return AppTheme.accentInk
        if (tone === "failed")
            return AppTheme.dangerColor
        if (tone === "working")
            return AppTheme.accentColor
        return AppTheme.textHint
    }

    objectName: "run_sheet"
    visible: found
    width: 560
    implicitHeight: Math.min(maxHeight, chrome + body.implicitHeight)
    height: implicitHeight
    radius: 16
    color: AppTheme.cardColor
    border.width: 1
    border.color: AppTheme.cardBorderColor

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 18
        spacing: 0
        visible: panel.found

        // ---- header ----
        RowLayout {
            id: header
            Layout.fillWidth: true
            spacing: 12
            ActivityFace {
                card: panel.view.face || ({})
                ringColor: AppTheme.sheetBackground
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    objectName: "run_sheet_title"
                    Layout.fillWidth: true
                    text: panel.view.title || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: AppTheme.textPrimary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 19
                    font.weight: Font.Bold
                }
                Text {
                    objectName: "run_sheet_subline"
                    visible: text !== ""
                    Layout.fillWidth: true
                    text: panel.view.subline || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: AppTheme.textSecondary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 13
                }
            }
            Item {
                objectName: "run_sheet_close"
                Layout.preferredWidth: 44
                Layout.preferredHeight: 44
                ToolTip.visible: closeHover.hovered
                ToolTip.text: "Close"
                Accessible.role: Accessible.Button
                Accessible.name: "Close"
                HoverHandler { id: closeHover }
                RunSheetGlyph {
                    anchors.centerIn: parent
                    text: "\uf00d"
                    size: 18
                    color: AppTheme.textSecondary
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: panel.closeClicked()
                }
            }
        }
        Item { Layout.preferredHeight: 8 }

        // ---- body ----
        Flickable {
            id: scroller
            objectName: "run_sheet_body"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: body.implicitHeight
            contentHeight: body.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: scroller.contentHeight > scroller.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }

            ColumnLayout {
                id: body
                width: scroller.width
                spacing: 0

                Repeater {
                    model: panel.view.facts || []
                    Text {
                        required property string modelData
                        Layout.fillWidth: true
                        text: modelData
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: AppTheme.textSecondary
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 13
                    }
                }
                Repeater {
                    model: panel.view.planRows || []
                    RowLayout {
                        id: planRow
                        required property var modelData
                        objectName: modelData.key
                        Layout.fillWidth: true
                        spacing: 8
                        Text {
                            Layout.preferredWidth: 84
                            text: planRow.modelData.date
                            textFormat: Text.PlainText
                            color: AppTheme.textSecondary
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 13
                        }
                        Text {
                            Layout.fillWidth: true
                            text: planRow.modelData.title
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: AppTheme.textPrimary
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 13
                        }
                        Text {
                            text: planRow.modelData.status
                            textFormat: Text.PlainText
                            color: AppTheme.textHint
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 13
                        }
                    }
                }
                Item { visible: (panel.view.facts || []).length > 0; Layout.preferredHeight: 8 }

                RowLayout {
                    objectName: "run_sheet_open_requests"
                    visible: (panel.view.openRequests || 0) > 0
                    Layout.fillWidth: true
                    spacing: 8
                    Rectangle { implicitWidth: 8; implicitHeight: 8; radius: 4; color: AppTheme.accentColor }
                    Text {
                        text: panel.view.openRequestsTitle || ""
                        textFormat: Text.PlainText
                        color: AppTheme.textPrimary
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                    }
                    Text {
                        objectName: "run_sheet_open_requests_count"
                        Layout.fillWidth: true
                        text: String(panel.view.openRequests || 0)
                        textFormat: Text.PlainText
                        color: AppTheme.textHint
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 14
                    }
                }
                Repeater {
                    model: panel.view.gates || []
                    RunSheetGateRow {
                        required property var modelData
                        Layout.fillWidth: true
                        Layout.topMargin: 12
                        gate: modelData
                        sheet: panel.sheet
                    }
                }
                Text {
                    objectName: "run_sheet_approval_question"
                    visible: text !== ""
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    text: panel.view.approvalQuestion
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: panel.view.lapsed ? AppTheme.textSecondary : AppTheme.textPrimary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                }
                RunSheetQuiet {
                    objectName: "run_sheet_lapsed"
                    visible: panel.view.lapsed === true
                    Layout.fillWidth: true
                    Layout.topMargin: 14
                    text: panel.view.lapsedWord || ""
                }
                RunSheetAnswerBox {
                    visible: panel.view.answerBox.shown
                    Layout.fillWidth: true
                    box: panel.view.answerBox
                    sheet: panel.sheet
                    bodyShare: panel.sheet.bodyShare(panel.Window.height > 0 ? panel.Window.height : 720)
                }
                RunSheetDeviceRow {
                    visible: panel.view.device.shown
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    Layout.bottomMargin: 12
                    info: panel.view.device
                    sheet: panel.sheet
                }
                RunSheetQuiet {
                    objectName: "run_sheet_note"
                    visible: (panel.view.note || "") !== ""
                    Layout.fillWidth: true
                    text: panel.view.note || ""
                }
                RunSheetCutButton {
                    objectName: "run_sheet_note_cut"
                    visible: (panel.view.noteCut || "") !== ""
                    usable: !panel.sheet.busy
                    onPressed: panel.sheet.watchCut(panel.view.noteCut)
                }
                RunSheetStatusBox {
                    visible: panel.view.status.shown
                    Layout.fillWidth: true
                    Layout.topMargin: 14
                    status: panel.view.status
                    tint: panel.toneColor(panel.view.status.tone)
                    busy: panel.sheet.busy
                    onWatchCut: (path) => panel.sheet.watchCut(path)
                }
                Text {
                    objectName: "run_sheet_waiting"
                    visible: text !== ""
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    text: panel.view.waitingLine || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: AppTheme.textSecondary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 12
                }
                RunSheetQuiet {
                    objectName: "run_sheet_queue"
                    visible: (panel.view.queueNotice || "") !== ""
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    text: panel.view.queueNotice || ""
                }
                ColumnLayout {
                    objectName: "run_sheet_review"
                    visible: panel.view.review.shown
                    Layout.fillWidth: true
                    Layout.topMargin: 18
                    spacing: 8
                    RunSheetLabel { text: panel.view.review.label }
                    TextEdit {
                        objectName: "run_sheet_review_brief"
                        Layout.fillWidth: true
                        readOnly: true
                        selectByMouse: true
                        // A TextEdit has no line height of its own: the brief's 1.6 goes on
                        // its one paragraph, the words escaped and their line breaks kept.
                        text: "<p style=\"line-height:160%; white-space:pre-wrap\">"
                              + panel.escaped(panel.view.review.brief || "") + "</p>"
                        textFormat: TextEdit.RichText
                        wrapMode: TextEdit.Wrap
                        color: AppTheme.textPrimary
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 14
                    }
                    ActivityReviewMedia {
                        objectName: "run_sheet_review_media"
                        visible: panel.view.review.media.length > 0
                        Layout.fillWidth: true
                        media: panel.view.review.media
                    }
                }
                RunSheetLabel {
                    visible: (panel.view.error || "") !== ""
                    Layout.topMargin: 16
                    Layout.bottomMargin: 6
                    text: "What went wrong"
                }
                RunSheetQuiet {
                    objectName: "run_sheet_error"
                    visible: (panel.view.error || "") !== ""
                    Layout.fillWidth: true
                    text: panel.view.error || ""
                    textColor: AppTheme.dangerColor
                }
                RunSheetQuiet {
                    objectName: "run_sheet_mcp_ended"
                    visible: panel.view.mcpEnded === true
                    Layout.fillWidth: true
                    Layout.topMargin: 14
                    text: "This task was driven from your own Claude or Codex, and only it can carry it on. Ask it there to start a new run."
                }
                RunSheetLabel {
                    visible: panel.view.direction === true
                    Layout.topMargin: 14
                    Layout.bottomMargin: 8
                    text: panel.view.directionLabel || ""
                }
                TextArea {
                    id: direction
                    objectName: "run_sheet_direction"
                    visible: panel.view.direction === true
                    Layout.fillWidth: true
                    Layout.minimumHeight: 44
                    Layout.maximumHeight: 3 * 20 + 24
                    enabled: !panel.sheet.busy
                    placeholderText: "Add changes before the agent resumes"
                    wrapMode: TextEdit.Wrap
                    color: AppTheme.textPrimary
                    placeholderTextColor: AppTheme.textHint
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    text: panel.sheet.directionText
                    onTextChanged: if (text !== panel.sheet.directionText) panel.sheet.directionText = text
                    background: Rectangle {
                        radius: 12
                        color: AppTheme.cardColorElevated
                        border.width: 1
                        border.color: direction.activeFocus ? AppTheme.accentColor : AppTheme.cardBorderColor
                    }
                }
                RunSheetDetails {
                    visible: panel.view.details.shown
                    Layout.fillWidth: true
                    Layout.topMargin: 16
                    info: panel.view.details
                    sheet: panel.sheet
                    toneColor: panel.toneColor
                }
            }
        }

        // ---- foot ----
        ColumnLayout {
            id: foot
            Layout.fillWidth: true
            spacing: 0
            RowLayout {
                objectName: "run_sheet_feedback_row"
                visible: panel.sheet.feedback !== ""
                Layout.fillWidth: true
                Layout.topMargin: 12
                spacing: 8
                Text {
                    objectName: "run_sheet_feedback"
                    Layout.fillWidth: true
                    text: panel.sheet.feedback
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: panel.sheet.feedbackTone === "ok" ? panel.success
                           : panel.sheet.feedbackTone === "info" ? AppTheme.textSecondary : AppTheme.dangerColor
                    font.family: AppTheme.fontFamily
                    font.pointSize: 12.5 * 72 / 96 // 12.5 px
                }
                ActivityButton {
                    objectName: "run_sheet_feedback_retry"
                    visible: panel.sheet.canRetry
                    // A quiet button in the danger red.
                    kind: "destructive"
                    buttonHeight: 40
                    label: "Try again"
                    action: panel.sheet.busy ? null : function() { panel.sheet.retry() }
                }
            }
            RunSheetActions {
                Layout.fillWidth: true
                Layout.topMargin: 14
                actions: panel.view.actions
                sheet: panel.sheet
            }
        }
    }
}
