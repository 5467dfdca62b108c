pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Quillmere

// The action area of the run sheet: the run's own approval, continue or try again and
// "Use any available desktop"; the editor, the chat and Stop; the parent task and
// Archive or Restore. Every control is disabled while an operation is in flight.
ColumnLayout {
    id: area
    required property var actions
    required property AgentRunSheetModel sheet

    objectName: "run_sheet_actions"
    spacing: 8

    readonly property bool firstGroup: actions.approval.length > 0 || actions.resume.key !== undefined || actions.anyDesktop
    readonly property bool secondGroup: actions.editorLabel !== "" || actions.openChat || actions.stop
    readonly property bool thirdGroup: actions.parent || actions.archive || actions.restore

    Flow {
        visible: area.firstGroup
        Layout.fillWidth: true
        layoutDirection: Qt.RightToLeft
        spacing: 8
        ActivityButton {
            objectName: "run_sheet_any_desktop"
            visible: area.actions.anyDesktop
            kind: "secondary"
            label: "Use any available desktop"
            action: area.sheet.busy ? null : function() { area.sheet.useAnyDesktop() }
        }
        ActivityButton {
            objectName: area.actions.resume.key || "job_resume"
            visible: area.actions.resume.key !== undefined
            kind: "primary"
            label: area.actions.resume.label || ""
            action: area.sheet.busy ? null : function() {
                if (area.actions.resume.here)
                    area.sheet.resume()
                else
                    area.sheet.tryAgain()
            }
        }
        Repeater {
            // Right to left: the last word first, so that declines read first.
            model: area.actions.approval.slice().reverse()
            ActivityButton {
                id: approval
                required property var modelData
                objectName: "run_sheet_approval_" + modelData.index
                kind: modelData.decline ? "secondary" : "primary"
                label: modelData.label
                action: area.sheet.busy ? null : function() { area.sheet.answerApproval(approval.modelData.index) }
            }
        }
    }
    RowLayout {
        visible: area.secondGroup
        Layout.fillWidth: true
        spacing: 8
        ActivityButton {
            objectName: "run_sheet_editor"
            visible: area.actions.editorLabel !== ""
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            kind: "secondary"
            label: area.actions.editorLabel
            action: area.sheet.busy ? null : function() { area.sheet.openEditor(area.actions.editorCardId) }
        }
        ActivityButton {
            objectName: "run_sheet_open_chat"
            visible: area.actions.openChat
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            kind: "secondary"
            label: "Open chat"
            action: area.sheet.busy ? null : function() { area.sheet.openChat(area.sheet.cardId) }
        }
        Item {
            visible: (area.actions.editorLabel !== "" ? 1 : 0) + (area.actions.openChat ? 1 : 0) < 2
            Layout.fillWidth: true
        }
        ActivityButton {
            objectName: "run_sheet_stop"
            visible: area.actions.stop
            kind: "destructive"
            icon: "\uf04d"
            label: area.actions.stopLabel
            action: area.sheet.busy ? null : function() { area.sheet.stop() }
        }
    }
    RowLayout {
        visible: area.thirdGroup
        Layout.fillWidth: true
        spacing: 8
        ActivityButton {
            objectName: "run_sheet_parent"
            visible: area.actions.parent
            kind: "text"
            label: "Parent task"
            action: area.sheet.busy ? null : function() { area.sheet.openParent() }
        }
        Item { Layout.fillWidth: true }
        ActivityButton {
            objectName: "run_sheet_restore"
            visible: area.actions.restore
            kind: "text"
            label: "Restore"
            action: area.sheet.busy ? null : function() { area.sheet.restore() }
        }
        ActivityButton {
            objectName: "run_sheet_archive"
            visible: area.actions.archive
            kind: "text"
            label: "Archive"
            action: area.sheet.busy ? null : function() { area.sheet.archive() }
        }
    }
}
