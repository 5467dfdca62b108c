import QtQuick
import QtQuick.Layouts
import Quillmere

// The activity block of a turn: a one-line header ("Thinking…", the current step, the
// "Worked for " summary or "Thought for 12s") that opens and closes the list of
// steps; while live and closed, the latest screenshot under it. Each step row reads
// in the present tense while it runs and in the past once done, with a state dot
// that pulses while pending, and opens to its detail and failure line.
Column {
    id: block
    property var log: ({})
    property string itemKey
    property bool expanded: false
    // The logs the person opened, by their first step's id, held by the thread: a turn's
    // rows are made anew when it is saved (the live rows give way to the stored ones),
    // and an open log stays open through that.
    property var openLogs: null
    readonly property string openKey: items.length > 0 ? String(items[0].id || "") : ""
    onOpenKeyChanged: restoreOpen()
    Component.onCompleted: restoreOpen()
    function restoreOpen() {
        if (openLogs && openKey !== "" && openLogs[openKey] === true)
            expanded = true
    }
    readonly property var items: log.items || []
    readonly property string header: log.header || ""
    readonly property bool live: !!log.live
    readonly property bool showHeader: items.length > 0 && header !== ""
    readonly property bool wide: width >= 600

    objectName: "activity_block"
    spacing: 2

    Item {
        objectName: "activity_header"
        visible: block.showHeader
        width: parent.width
        height: visible ? Math.max(block.wide ? 28 : 44, headerRow.implicitHeight) : 0
        Row {
            id: headerRow
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            QmFaIcon {
                visible: !!block.log.failed
                text: "\uf06a"; size: 11
                color: AgentChatPalette.failure
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                objectName: "activity_header_text"
                text: block.header
                width: Math.min(implicitWidth, block.width - 40)
                elide: Text.ElideRight
                font.family: AgentChatPalette.family
                font.pixelSize: QmScale.sp(11.5)
                font.weight: Font.Medium
                color: AgentChatPalette.traceInk(block.live ? 0.9 : 0.55)
                anchors.verticalCenter: parent.verticalCenter
            }
            QmFaIcon {
                text: "\uf078"; size: 9
                color: AgentChatPalette.traceInk(0.5)
                rotation: block.expanded ? 180 : 0
                Behavior on rotation { NumberAnimation { duration: 200 } }
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        TapHandler {
            onTapped: {
                block.expanded = !block.expanded
                if (block.openLogs && block.openKey !== "")
                    block.openLogs[block.openKey] = block.expanded
            }
        }
    }

    Image {
        objectName: "activity_latest_shot"
        visible: block.live && !block.expanded && source != "" && status === Image.Ready
        source: (block.log.shot && block.log.shot.image && String(block.log.shot.image).startsWith("http")) ? block.log.shot.image : ""
        width: Math.min(block.width, 360)
        height: visible ? Math.min(150, implicitHeight) : 0
        fillMode: Image.PreserveAspectCrop
        verticalAlignment: Image.AlignTop
        asynchronous: true
    }

    Item {
        objectName: "activity_steps"
        visible: block.expanded || !block.showHeader
        width: parent.width
        height: visible ? steps.implicitHeight : 0
        Rectangle { width: 2; height: parent.height; color: AppTheme.dividerColor }
        Column {
            id: steps
            x: 10
            width: parent.width - 10
            // qmllint disable unqualified
            Repeater {
                model: block.items
                delegate: Loader {
                    required property var modelData
                    width: steps.width
                    sourceComponent: modelData.reasoning ? prose : stepRow
                    property var entry: modelData
                }
            }
        }
    }

    // qmllint enable unqualified

    Repeater {
        model: block.log.usage || []
        delegate: Text {
            required property string modelData
            text: modelData
            font.family: AgentChatPalette.family
            font.pixelSize: QmScale.sp(11)
            color: AgentChatPalette.traceInk(0.5)
        }
    }

    // The step rows read their loader's entry. Qt 6.4's qmllint flags any id read from inside
    // a Component unless the file is `pragma ComponentBehavior: Bound`, and these
    // components cannot be bound: Qt 6.4's Loader refuses to make bound components.
    // qmllint disable unqualified
    Component {
        id: prose
        Text {
            objectName: "reasoning_prose"
            visible: (entry.detail || "").trim() !== ""
            topPadding: 4; bottomPadding: 4
            text: entry.detail || ""
            wrapMode: Text.Wrap
            font.family: AgentChatPalette.family
            font.pixelSize: QmScale.sp(12)
            lineHeight: 1.5
            color: AgentChatPalette.traceInk(0.95)
        }
    }

    Component {
        id: stepRow
        Column {
            id: step
            objectName: "step_" + entry.id
            property bool open: false
            readonly property bool failed: entry.step === "error"
            readonly property bool pending: entry.step === "pending"
            readonly property bool ended: entry.step === "stopped" || entry.step === "skipped"
            x: entry.delegate ? 14 : 0
            Item {
                width: step.width
                height: Math.max(block.wide ? 30 : 44, lineRow.implicitHeight)
                Row {
                    id: lineRow
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    Rectangle {
                        objectName: "state_dot"
                        width: 5; height: 5; radius: 2.5
                        anchors.verticalCenter: parent.verticalCenter
                        color: step.pending ? "#FF6EA8FE" : step.failed ? AgentChatPalette.failure
                                                            : AgentChatPalette.withAlpha(AgentChatPalette.trace, 0.35)
                        property real pulse
                        opacity: step.pending ? pulse : 1
                        scale: step.pending ? 1 - 0.22 * (1 - pulse) / 0.6 : 1
                        SequentialAnimation on pulse {
                            running: step.pending
                            loops: 75
                            NumberAnimation { from: 1; to: 0.4; duration: 800 }
                            NumberAnimation { from: 0.4; to: 1; duration: 800 }
                        }
                    }
                    Text {
                        objectName: "step_line"
                        text: entry.line + (step.ended ? (entry.step === "skipped" ? "  skipped · new message" : "  " + block.log.stoppedWord) : "")
                        width: Math.min(implicitWidth, step.width - 30)
                        elide: Text.ElideRight
                        font.family: AgentChatPalette.family
                        font.pixelSize: QmScale.sp(12)
                        font.weight: Font.Medium
                        color: step.failed ? AgentChatPalette.failure : AgentChatPalette.traceInk(step.pending ? 0.85 : 0.6)
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    QmFaIcon {
                        text: step.open ? "\uf077" : "\uf078"; size: 8
                        color: AgentChatPalette.traceInk(0.35, 0.5)
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                TapHandler { onTapped: step.open = !step.open }
            }
            Item {
                objectName: "step_detail_" + entry.id
                visible: step.open
                width: step.width
                height: visible ? detailColumn.implicitHeight + 6 : 0
                Rectangle { width: 2; height: parent.height; color: AppTheme.dividerColor }
                Column {
                    id: detailColumn
                    x: 10
                    width: parent.width - 10
                    Text {
                        objectName: "step_failure_line"
                        visible: step.failed
                        width: parent.width
                        text: entry.failureLine || ""
                        wrapMode: Text.Wrap
                        font.family: AgentChatPalette.family
                        font.pixelSize: QmScale.sp(11.5)
                        lineHeight: 1.45
                        color: AgentChatPalette.failure
                    }
                    TextEdit {
                        visible: text !== ""
                        width: parent.width
                        readOnly: true
                        selectByMouse: true
                        textFormat: TextEdit.PlainText
                        text: step.failed ? "" : (entry.detail || "")
                        wrapMode: TextEdit.Wrap
                        font.family: AgentChatPalette.family
                        font.pixelSize: QmScale.sp(11.5)
                        color: AgentChatPalette.traceInk(0.85)
                    }
                }
            }
        }
    }
    // qmllint enable unqualified
}
