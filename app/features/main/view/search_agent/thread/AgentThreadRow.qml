import QtQuick
import Quillmere

// One row of the thread, drawn by its kind: the person's message, a part of an
// assistant turn (the agent's face, the activity log, a block of the answer, the
// footer, a card, the follow-up questions, the stopped line) or a part of the tail
// (the remote-turn banner, the brake row, a queued message).
Item {
    id: row
    required property int index
    required property string key
    required property string kind
    required property var rowData
    property AgentChatScreen screen
    // The thread's record of the activity logs and task briefs the person opened.
    property var openLogs: null
    readonly property var chat: screen ? screen.controller : null
    readonly property real columnWidth: Math.min(width - 32, 820)

    objectName: "row_" + key

    // What a screen reader reads of the row: who wrote it and its words. An answer
    // is read whole from its footer, the row that comes once it has ended, not block
    // by block or word by word as it streams (its blocks stay out of the list); the
    // tool rows of a turn read as their summaries and states. A row with nothing to
    // read (the turn's face, spacing) stays out of the list.
    readonly property string spokenText: {
        const data = row.rowData || {}
        switch (row.kind) {
        case "user": case "query": case "queued":
            return data.text ? "You: " + data.text : ""
        case "text":
            return ""
        case "textFooter":
            return data.copyText ? "Companion: " + AgentChatWords.spokenAnswer(data.copyText) : ""
        case "activity": {
            const items = data.items || []
            const parts = []
            for (let i = 0; i < items.length; ++i)
                parts.push((items[i].line || "") + ", " + row.stepWord(items[i].step))
            return (data.header ? data.header + ". " : "") + parts.join(". ")
        }
        case "failure":
            return data.message ? "Companion could not answer: " + data.message : ""
        case "stoppedLine":
            return "The answer was stopped"
        default:
            return data.text ? String(data.text) : ""
        }
    }
    function stepWord(step) {
        switch (step) {
        case "error": return "failed"
        case "pending": return "running"
        case "stopped": return "stopped"
        case "skipped": return "skipped"
        default: return "done"
        }
    }
    // An answer that ends while it is shown is announced, once: the footer of the live
    // turn comes then (an answer of the history is not).
    property bool announced: false
    function announceEnded() {
        // The thread's own view announces; another list that holds the row does not.
        const thread = row.ListView.view
        if (row.kind === "textFooter" && row.rowData.entranceKey !== undefined && !row.announced
                && row.spokenText.length > 0 && thread && typeof thread["announce"] === "function") {
            row.announced = true
            thread["announce"](row.spokenText)
        }
    }
    onSpokenTextChanged: if (row.made) row.announceEnded()
    Accessible.role: row.kind === "approvalCard" ? Accessible.Grouping : Accessible.ListItem
    Accessible.name: row.spokenText
    Accessible.ignored: row.spokenText.length === 0 && row.kind !== "approvalCard"

    implicitHeight: loader.item ? loader.implicitHeight + gapAbove : 0
    height: implicitHeight

    readonly property real gapAbove: {
        switch (kind) {
        case "user": return rowData.first ? QmScale.w(24) : QmScale.w(12)
        case "turnHead": return QmScale.w(12)
        case "text": return rowData.first ? QmScale.w(10) : QmScale.w(8)
        case "textFooter": return QmScale.w(6)
        case "failure": return QmScale.w(10)
        case "approvalCard": case "serverGate": case "momentActions": return QmScale.w(8)
        case "gate": case "signIn": return rowData.textAbove ? QmScale.w(12) : QmScale.w(6)
        case "postDraft": case "script": return QmScale.w(10)
        case "media": case "mediaPlaceholder": case "mediaError": case "avatars":
            return rowData.textAbove ? QmScale.w(16) : QmScale.w(6)
        default: return QmScale.w(6)
        }
    }

    // The highlight of a reply that a notification named, while the chat focuses it.
    Rectangle {
        objectName: row.rowData.focusFirst ? "focus_msg_" + row.rowData.focusId : "focus_part"
        readonly property bool first: row.rowData.focusFirst === true
        readonly property bool last: row.rowData.focusLast === true
        visible: row.rowData.focusId !== undefined && row.chat !== null && row.chat.focusNotificationId === row.rowData.focusId
        x: loader.x - 8
        width: row.columnWidth + 16
        y: first ? row.gapAbove - 8 : 0
        height: row.height - y + (last ? 8 : 0)
        radius: first || last ? 12 : 0
        color: AgentChatPalette.withAlpha(AgentChatPalette.accent, 0.10)
    }

    // The live turn's box enters once per question: it fades in while it moves up 15.
    property real entry: 1
    NumberAnimation { id: entrance; target: row; property: "entry"; from: 0; to: 1; duration: 400; easing.type: Easing.OutCubic }
    Component.onCompleted: {
        row.made = true
        row.makeKind()
        row.announceEnded()
        if (row.rowData.entranceKey !== undefined && row.screen && row.screen.claimEntrance(row.rowData.entranceKey))
            entrance.start()
    }

    Loader {
        id: loader
        x: (row.width - row.columnWidth) / 2
        y: row.gapAbove + (1 - row.entry) * 15
        opacity: row.entry
        width: row.columnWidth
    }

    // Each kind is drawn by a file of its own, which the row's loader makes: a row holds
    // only the one component of what it shows (declared here, each kind's component was
    // made for every row, thirteen a row), and a kind's QML is compiled the first time a
    // row of that kind appears, not with the thread.
    function kindFile(kind) {
        switch (kind) {
        case "user": return "ThreadRowUser.qml"
        case "activity": return "ThreadRowActivity.qml"
        case "text":
            switch (row.textShape) {
            case "line": return "ThreadRowText.qml"
            case "list": return "ThreadRowTextList.qml"
            case "code": return "ThreadRowTextCode.qml"
            case "table": return "ThreadRowTextTable.qml"
            default: return "ThreadRowTextBlocks.qml"
            }
        case "gate": return "ThreadRowGate.qml"
        case "media": return "ThreadRowMedia.qml"
        case "mediaError": return "ThreadRowMediaError.qml"
        case "avatars": return "ThreadRowAvatars.qml"
        case "postDraft": return "ThreadRowPostDraft.qml"
        case "script": return "ThreadRowScript.qml"
        case "brake": return "ThreadRowBrake.qml"
        case "approvalCard": return "ThreadRowApproval.qml"
        case "serverGate": return "ThreadRowServerGate.qml"
        case "runBrief": return "ThreadRowRunBrief.qml"
        case "query": return "ThreadRowQuery.qml"
        case "turnHead": return "ThreadRowHead.qml"
        case "waiting": return "ThreadRowWaiting.qml"
        case "textFooter": return "ThreadRowFooter.qml"
        case "failure": return "ThreadRowFailure.qml"
        case "signIn": return "ThreadRowSignIn.qml"
        case "mediaPlaceholder": return "ThreadRowMediaPlaceholder.qml"
        case "followUps": return "ThreadRowFollowUps.qml"
        case "stoppedLine": return "ThreadRowStopped.qml"
        case "remoteBanner": return "ThreadRowRemoteBanner.qml"
        case "queued": return "ThreadRowQueued.qml"
        case "momentActions": return "ThreadRowMoment.qml"
        default: return ""
        }
    }
    // A block of an answer that is one paragraph, heading, list, code or table is drawn
    // from its rendering alone (one text item, or the list, code or table item); any
    // other (a quote, a rule, several blocks) by the markdown column, with its model and
    // culler. A block that streams in may change from one to
    // the other ("1" becomes a list), and the row makes its kind again then.
    readonly property var textDrawn: row.kind === "text"
        ? AnswerBlockText.drawn(row.rowData.text || "", AppTheme.accentColor, AppTheme.iconFontFamily) : null
    readonly property string textShape: row.textDrawn ? row.textDrawn.shape : ""
    onTextShapeChanged: if (row.made) row.makeKind()
    property bool made: false
    function makeKind() {
        const file = row.kindFile(row.kind)
        if (file !== "")
            loader.setSource(Qt.resolvedUrl("rows/" + file), { "row": row })
        else
            loader.source = ""
    }
    onKindChanged: if (row.made) row.makeKind()
}
