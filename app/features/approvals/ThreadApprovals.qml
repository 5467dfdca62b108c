pragma ComponentBehavior: Bound

import QtQuick
import Quillmere

// The device asks of one thread within a turn's time window, one card under another;
// nothing (no height) when there are none.
Column {
    id: approvalsColumn
    property string threadId: ""
    property bool turnLive: false
    property bool pendingOnly: false
    property real sinceMs: -1
    property real beforeMs: -1

    objectName: "thread_approvals"
    spacing: 8

    ThreadApprovalsModel {
        id: approvals
        threadId: approvalsColumn.threadId
        turnLive: approvalsColumn.turnLive
        pendingOnly: approvalsColumn.pendingOnly
        sinceMs: approvalsColumn.sinceMs
        beforeMs: approvalsColumn.beforeMs
    }

    Repeater {
        model: approvals.cards
        delegate: BrowserApprovalCard {
            required property var modelData
            width: approvalsColumn.width
            card: modelData
            onAnswered: (id, value) => approvals.answer(id, value)
        }
    }
}
