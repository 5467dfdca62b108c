import QtQuick
import Quillmere

// The start screen of an empty chat: the agent's face, its name and tagline, and up to
// three questions the person sends with one tap.
Item {
    id: start
    objectName: "chat_start"
    property AgentChatScreen screen
    readonly property bool compact: width < 580
    // The header grows in on first showing, overshooting slightly, when the person
    // brought the chat up; on the page the program starts on it stands at once.
    property real headerValue: 1
    NumberAnimation {
        id: growth
        objectName: "chat_start_growth"
        target: start
        property: "headerValue"
        from: 0
        to: 1
        duration: 800
        easing.type: Easing.OutBack
        easing.overshoot: 1.2
    }
    Component.onCompleted: if (AnimationPolicy.entranceAllowed) growth.start()

    Column {
        anchors.bottom: parent.bottom
        anchors.bottomMargin: QmScale.w(30)
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width - 32, 760)
        spacing: 0

        Item { width: 1; height: start.compact ? 16 : 24 }
        AgentFace {
            anchors.horizontalCenter: parent.horizontalCenter
            scale: start.headerValue
            opacity: Math.max(0, Math.min(1, start.headerValue))
            size: start.compact ? 56 : QmScale.w(80)
            clipCircle: true
        }
        Item { width: 1; height: start.compact ? 10 : QmScale.w(16) }
        Text {
            objectName: "chat_start_title"
            width: parent.width
            scale: start.headerValue
            opacity: Math.max(0, Math.min(1, start.headerValue))
            horizontalAlignment: Text.AlignHCenter
            text: start.screen ? start.screen.startTitle : "Companion"
            wrapMode: Text.Wrap
            font.family: AgentChatPalette.family
            font.pixelSize: QmScale.sp(start.screen && start.screen.startTitleIsContext ? 14 : 16)
            font.weight: Font.Medium
            color: AgentChatPalette.darkText
        }
        Item { width: 1; height: QmScale.w(6) }
        Text {
            objectName: "chat_start_tagline"
            width: parent.width
            scale: start.headerValue
            opacity: Math.max(0, Math.min(1, start.headerValue))
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: start.screen ? start.screen.startTagline : "Ask questions, create images or music"
            font.family: AgentChatPalette.family
            font.pixelSize: QmScale.sp(12)
            color: AgentChatPalette.muted
        }
        Item { width: 1; height: QmScale.w(20) }
        // While the questions are on their way: three placeholder cards whose bar sweeps
        // once and rests.
        Column {
            id: placeholders
            objectName: "starter_placeholders"
            visible: start.screen !== null && start.screen.startPending && start.screen.starterQuestions.length === 0
            width: parent.width
            spacing: QmScale.w(8)
            Repeater {
                model: 3
                delegate: Rectangle {
                    objectName: "starter_placeholder"
                    Accessible.ignored: true
                    width: parent ? parent.width : 0
                    height: QmScale.w(20) + QmScale.w(20)
                    radius: 14
                    color: AgentChatPalette.surfaceAlt
                    border.width: 1
                    border.color: AgentChatPalette.withAlpha(AgentChatPalette.accent, 0.18)
                    Rectangle {
                        id: bar
                        property real sweep
                        x: QmScale.w(12)
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - QmScale.w(24)
                        height: QmScale.w(20)
                        radius: 4
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: Math.max(0, bar.sweep - 0.5); color: AgentChatPalette.withAlpha(AgentChatPalette.accent, 0.15) }
                            GradientStop { position: Math.min(1, Math.max(0, bar.sweep)); color: AgentChatPalette.withAlpha(AgentChatPalette.accent, 0.35) }
                            GradientStop { position: Math.min(1, bar.sweep + 0.5); color: AgentChatPalette.withAlpha(AgentChatPalette.accent, 0.15) }
                        }
                        // Only while the placeholders show (a bar is visible only then): a
                        // hidden bar's sweep would keep the window's animation loop turning.
                        NumberAnimation on sweep { from: -0.5; to: 1.5; duration: 1200; running: bar.visible }
                    }
                }
            }
        }
        Column {
            width: parent.width
            spacing: QmScale.w(8)
            Repeater {
                model: start.screen ? start.screen.starterQuestions : []
                // Qt 6.4's qmllint flags ids read from inside a delegate's component.
                // qmllint disable unqualified
                delegate: Rectangle {
                    id: starterCard
                    required property string modelData
                    objectName: "starter_question"
                    // A suggested question: a button that asks it, reached by Tab.
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData
                    Accessible.description: "Ask this"
                    Accessible.focusable: true
                    Accessible.onPressAction: start.screen.sendQuestion(modelData)
                    activeFocusOnTab: true
                    Keys.onSpacePressed: start.screen.sendQuestion(modelData)
                    Keys.onReturnPressed: start.screen.sendQuestion(modelData)
                    Keys.onEnterPressed: start.screen.sendQuestion(modelData)
                    width: parent.width
                    height: questionText.implicitHeight + QmScale.w(20)
                    radius: 14
                    color: AgentChatPalette.surface
                    border.width: 1
                    border.color: AgentChatPalette.withAlpha(AgentChatPalette.accent, 0.35)
                    Text {
                        id: questionText
                        x: QmScale.w(12)
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - QmScale.w(24) - 22
                        text: modelData
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        font.family: AgentChatPalette.family
                        font.pixelSize: QmScale.sp(12)
                        lineHeight: 1.3
                        color: AgentChatPalette.darkText
                    }
                    QmFaIcon {
                        anchors.right: parent.right
                        anchors.rightMargin: QmScale.w(12)
                        anchors.verticalCenter: parent.verticalCenter
                        text: "\uf062"
                        rotation: 45
                        // Turned, the arrow keeps its distance-field glyph, sharp at any
                        // angle (the platform's glyph would be a turned, softened picture).
                        renderType: Text.QtRendering
                        size: 12
                        color: AgentChatPalette.accent
                    }
                    Rectangle {
                        objectName: "focusRing"
                        anchors.fill: parent
                        anchors.margins: -3
                        radius: 16
                        color: "transparent"
                        border.width: 2
                        border.color: AgentChatPalette.accent
                        visible: starterCard.activeFocus
                    }
                    TapHandler { onTapped: start.screen.sendQuestion(modelData) }
                }
                // qmllint enable unqualified
            }
        }
    }
}
