import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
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

    // A kind drawn by a type of its own is made from its file, so that type's QML is
    // compiled the first time a row of that kind appears, not with the thread.
    function kindFile(kind) {
        switch (kind) {
        case "user": return "ThreadRowUser.qml"
        case "activity": return "ThreadRowActivity.qml"
        case "text": return "ThreadRowText.qml"
        case "gate": return "ThreadRowGate.qml"
        case "media": return "ThreadRowMedia.qml"
        case "mediaError": return "ThreadRowMediaError.qml"
        case "avatars": return "ThreadRowAvatars.qml"
        case "postDraft": return "ThreadRowPostDraft.qml"
        case "script": return "ThreadRowScript.qml"
        case "brake": return "ThreadRowBrake.qml"
        case "approvalCard": return "ThreadRowApproval.qml"
        case "serverGate": return "ThreadRowServerGate.qml"
        default: return ""
        }
    }
    function kindComponent(kind) {
        switch (kind) {
        case "runBrief": return runBriefRow
        case "query": return queryRow
        case "turnHead": return headRow
        case "waiting": return waitingRow
        case "textFooter": return footerRow
        case "failure": return failureRow
        case "signIn": return signInRow
        case "mediaPlaceholder": return placeholderRow
        case "followUps": return followUpsRow
        case "stoppedLine": return stoppedRow
        case "remoteBanner": return bannerRow
        case "queued": return queuedRow
        case "momentActions": return momentRow
        default: return null
        }
    }
    property bool made: false
    function makeKind() {
        const file = row.kindFile(row.kind)
        if (file !== "")
            loader.setSource(Qt.resolvedUrl("rows/" + file), { "row": row })
        else
            loader.sourceComponent = row.kindComponent(row.kind)
    }
    onKindChanged: if (row.made) row.makeKind()

    // The rows read this item's data. Qt 6.4's qmllint flags any id read from inside
    // a Component unless the file is `pragma ComponentBehavior: Bound`, and these
    // components cannot be bound: Qt 6.4's Loader refuses to make bound components.
    // qmllint disable unqualified
    Component { id: momentRow; AgentMomentActions { metadata: row.rowData.metadata; messageId: row.rowData.messageId } }

    Component { id: runBriefRow; RunBriefRow { text: row.rowData.text || ""; openRecord: row.openLogs; openKey: row.key } }

    Component {
        id: queryRow
        Rectangle {
            objectName: "query_bubble"
            implicitHeight: Math.min(queryText.implicitHeight + 24, QmScale.w(72))
            radius: QmScale.w(14)
            color: AgentChatPalette.surface
            border.width: 1
            border.color: AppTheme.dividerColor
            clip: true
            QmFaIcon {
                x: 12; y: 12
                text: "\uf002"; size: 13
                color: AgentChatPalette.accent
            }
            Text {
                id: queryText
                objectName: "query_text"
                x: 34; y: 12
                width: parent.width - 46
                text: row.rowData.text || ""
                font.family: AgentChatPalette.family
                font.pixelSize: QmScale.sp(13)
                color: AgentChatPalette.darkText
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
            }
            TapHandler { onLongPressed: row.screen.copyText(row.rowData.text) }
        }
    }

    Component {
        id: headRow
        Item {
            objectName: "turn_head"
            implicitHeight: QmScale.w(24)
            AgentFace {
                size: QmScale.w(24)
                clipCircle: true
            }
        }
    }

    Component { id: waitingRow; AgentWaitingLine {} }

    Component {
        id: footerRow
        RowLayout {
            objectName: "answer_footer"
            implicitHeight: 20
            ChatTimestamp {
                visible: row.rowData.sentAt !== undefined && row.rowData.sentAt !== null
                sentAt: row.rowData.sentAt
            }
            Item { Layout.fillWidth: true }
            Row {
                objectName: "answer_copy"
                spacing: 4
                QmFaIcon { text: "\uf0c5"; size: 11; color: AgentChatPalette.caption }
                Text {
                    text: "Copy"
                    font.family: AgentChatPalette.family
                    font.pixelSize: QmScale.sp(11)
                    color: AgentChatPalette.caption
                }
                TapHandler { onTapped: row.screen.copyText(row.rowData.copyText) }
            }
        }
    }

    Component {
        id: failureRow
        Rectangle {
            id: card
            objectName: "turn_failure_card"
            readonly property bool busy: row.chat !== null && (row.chat.isStreaming || row.chat.isLoading)
            implicitHeight: failureColumn.implicitHeight + 24
            radius: 12
            color: AppTheme.semanticWash(AgentChatPalette.failure)
            border.width: 1
            border.color: AgentChatPalette.withAlpha(AgentChatPalette.failure, 0.28)
            Column {
                id: failureColumn
                x: 12; y: 12
                width: parent.width - 24
                spacing: 6
                Row {
                    spacing: 8
                    QmFaIcon { text: "\uf0c2"; size: 14; color: AgentChatPalette.failure }
                    Text {
                        objectName: "turn_failure_headline"
                        text: row.rowData.headline || "Response interrupted"
                        font.family: AgentChatPalette.family
                        font.pixelSize: QmScale.sp(12.5)
                        font.weight: Font.DemiBold
                        color: AgentChatPalette.darkText
                    }
                }
                Text {
                    objectName: "turn_failure_message"
                    width: parent.width
                    text: row.rowData.message || ""
                    wrapMode: Text.Wrap
                    font.family: AgentChatPalette.family
                    font.pixelSize: QmScale.sp(11.5)
                    lineHeight: 1.35
                    color: AgentChatPalette.muted
                }
                Row {
                    objectName: "turn_failure_retry"
                    // An earlier message's card only says what happened.
                    visible: row.rowData.retry !== "none"
                    spacing: 6
                    QmFaIcon { text: "\uf01e"; size: 12; color: card.busy ? AgentChatPalette.muted : AgentChatPalette.accent }
                    Text {
                        text: row.rowData.retry === "save" ? "Retry" : "Try again"
                        font.family: AgentChatPalette.family
                        font.pixelSize: QmScale.sp(12)
                        color: card.busy ? AgentChatPalette.muted : AgentChatPalette.accent
                    }
                    TapHandler {
                        enabled: !card.busy
                        onTapped: row.rowData.retry === "save" ? row.screen.retrySave()
                                  : row.rowData.retry === "unanswered" ? row.screen.retryUnanswered() : row.screen.retryTurn()
                    }
                }
                // A failure that names the model server's settings opens them.
                Text {
                    objectName: "turn_failure_model_settings"
                    visible: row.rowData.opensModelServer === true
                    text: "Open the model server settings"
                    font.family: AgentChatPalette.family
                    font.pixelSize: QmScale.sp(12)
                    font.underline: activeFocus
                    color: AgentChatPalette.accent
                    activeFocusOnTab: true
                    Accessible.role: Accessible.Link
                    Accessible.name: text
                    Accessible.focusable: true
                    Accessible.onPressAction: Navigator.push("ModelServerSettings")
                    Keys.onReturnPressed: Navigator.push("ModelServerSettings")
                    Keys.onSpacePressed: Navigator.push("ModelServerSettings")
                    TapHandler { onTapped: Navigator.push("ModelServerSettings") }
                }
            }
        }
    }

    Component {
        id: signInRow
        Rectangle {
            objectName: "sign_in_again"
            implicitHeight: signInText.implicitHeight + 24
            radius: 12
            color: AgentChatPalette.surface
            border.width: 1
            border.color: AppTheme.dividerColor
            Text {
                id: signInText
                x: 12; y: 12
                width: parent.width - 24
                text: row.rowData.message || "Please sign in again to carry on."
                wrapMode: Text.Wrap
                font.family: AgentChatPalette.family
                font.pixelSize: QmScale.sp(12)
                color: AgentChatPalette.darkText
            }
        }
    }

    Component {
        id: placeholderRow
        Item {
            implicitHeight: placeholder.height
            Rectangle {
                id: placeholder
                objectName: "media_placeholder_" + (row.rowData.kind || "")
                readonly property bool music: row.rowData.kind === "music"
                readonly property real ratio: {
                    const parts = String(row.rowData.aspectRatio || "1:1").split(":")
                    const w = Number(parts[0]), h = Number(parts[1])
                    return (w > 0 && h > 0) ? w / h : 1
                }
                width: music ? parent.width : Math.min(parent.width, 420)
                height: music ? 72 : Math.min(320, width / ratio)
                radius: 12
                color: AgentChatPalette.surfaceAlt
                border.width: 1
                border.color: AgentChatPalette.withAlpha(AgentChatPalette.accent, 0.18)
                Text {
                    objectName: "media_placeholder_text"
                    anchors.centerIn: parent
                    text: row.rowData.text || (placeholder.music ? "Making your song…" : "Making your picture…")
                    font.family: AgentChatPalette.family
                    font.pixelSize: QmScale.sp(12)
                    color: AgentChatPalette.muted
                }
            }
        }
    }

    Component {
        id: followUpsRow
        Flow {
            objectName: "follow_up_questions"
            spacing: 8
            Repeater {
                model: row.rowData.questions || []
                delegate: Rectangle {
                    required property string modelData
                    required property int index
                    objectName: "follow_up_chip"
                    width: Math.min(chipText.implicitWidth + 28, row.columnWidth)
                    height: chipText.implicitHeight + 16
                    radius: 14
                    color: AgentChatPalette.surface
                    border.width: 1
                    border.color: AgentChatPalette.withAlpha(AgentChatPalette.accent, 0.35)
                    Text {
                        id: chipText
                        anchors.centerIn: parent
                        width: Math.min(implicitWidth, row.columnWidth - 28)
                        text: modelData
                        wrapMode: Text.Wrap
                        font.family: AgentChatPalette.family
                        font.pixelSize: QmScale.sp(12)
                        color: AgentChatPalette.darkText
                    }
                    TapHandler { onTapped: row.screen.sendQuestion(row.rowData.sent[index] || modelData) }
                }
            }
        }
    }

    Component {
        id: stoppedRow
        Row {
            objectName: "stopped_line"
            spacing: 10
            Text {
                text: "Stopped."
                font.family: AgentChatPalette.family
                font.pixelSize: QmScale.sp(11)
                color: AgentChatPalette.muted
            }
            Text {
                objectName: "stopped_continue"
                visible: row.rowData.canContinue
                text: "Continue"
                font.family: AgentChatPalette.family
                font.pixelSize: QmScale.sp(11)
                font.weight: Font.DemiBold
                color: AgentChatPalette.accent
                TapHandler { onTapped: row.screen.continueTurn() }
            }
        }
    }

    Component {
        id: bannerRow
        Rectangle {
            objectName: "remote_turn_banner"
            implicitHeight: bannerColumn.implicitHeight + 24
            radius: 12
            color: AgentChatPalette.withAlpha(AgentChatPalette.accent, AgentChatPalette.light ? 0.08 : 0.12)
            border.width: 1
            border.color: AgentChatPalette.withAlpha(AgentChatPalette.accent, 0.22)
            QmSpinner {
                x: 12; y: 14
                width: 14; height: 14; strokeWidth: 1.6
                color: AgentChatPalette.accent
            }
            Column {
                id: bannerColumn
                x: 36; y: 12
                width: parent.width - 48
                spacing: 2
                Text {
                    objectName: "remote_turn_headline"
                    width: parent.width
                    text: row.rowData.headline || ""
                    elide: Text.ElideRight
                    font.family: AgentChatPalette.family
                    font.pixelSize: QmScale.sp(12)
                    font.weight: Font.Medium
                    color: AgentChatPalette.darkText
                }
                Text {
                    objectName: "remote_turn_title"
                    width: parent.width
                    visible: text !== ""
                    text: row.rowData.title || ""
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.family: AgentChatPalette.family
                    font.pixelSize: QmScale.sp(11)
                    color: AgentChatPalette.withAlpha(AgentChatPalette.darkText, 0.62)
                }
            }
        }
    }

    Component {
        id: queuedRow
        Item {
            implicitHeight: bubble.height
            Rectangle {
                id: bubble
                objectName: "queued_message"
                anchors.right: parent.right
                width: Math.min(620, Math.max(queuedText.implicitWidth, queuedLabel.implicitWidth + 20) + 24)
                height: queuedColumn.implicitHeight + 20
                radius: 16
                opacity: 0.72
                color: AgentChatPalette.withAlpha(AgentChatPalette.accent, AgentChatPalette.light ? 0.12 : 0.18)
                border.width: 1
                border.color: AgentChatPalette.withAlpha(AgentChatPalette.accent, 0.22)
                Column {
                    id: queuedColumn
                    x: 12; y: 10
                    width: parent.width - 24
                    spacing: 6
                    Text {
                        id: queuedText
                        objectName: "queued_text"
                        width: Math.min(implicitWidth, 596)
                        text: row.rowData.text || ""
                        wrapMode: Text.Wrap
                        font.family: AgentChatPalette.family
                        font.pixelSize: QmScale.sp(12)
                        lineHeight: 1.3
                        color: AgentChatPalette.darkText
                    }
                    Row {
                        spacing: 4
                        QmFaIcon { text: "\uf017"; size: 9; color: AgentChatPalette.caption }
                        Text {
                            id: queuedLabel
                            objectName: "queued_label"
                            text: row.rowData.label || ""
                            font.family: AgentChatPalette.family
                            font.pixelSize: QmScale.sp(10)
                            color: AgentChatPalette.caption
                        }
                    }
                }
            }
        }
    }
    // qmllint enable unqualified
}
