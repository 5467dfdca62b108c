import QtQuick
import Quillmere

// The agent chat as a page of the root navigator, for screens of the phone layout
// that hand the chat something to talk about: a back row over the chat. Arguments,
// each optional: "initialUserMessage" and "initialAssistantMessage" (a new
// conversation opens holding them), "contextTitle" and "analysisContext" (what the
// start screen's questions are about). The arrow or Escape goes back.
FocusScope {
    id: chatPage
    objectName: "agentChatPage"
    property var page: ({})
    readonly property var args: page && page.arguments ? page.arguments : ({})
    readonly property alias drawer: drawer
    focus: true
    Component.onCompleted: forceActiveFocus()

    Keys.onEscapePressed: Navigator.back()

    ThemedBackground { animate: false }

    Item {
        id: backRow
        objectName: "agentChatPageBar"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 48
        z: 2
        Rectangle { anchors.fill: parent; color: AppTheme.appBarOverlay }
        Text {
            objectName: "agentChatPageBack"
            anchors { left: parent.left; leftMargin: 18; verticalCenter: parent.verticalCenter }
            text: "\uf060"
            font.family: AppTheme.iconFontFamily
            font.styleName: "Solid"
            font.pixelSize: 18
            color: AppTheme.textPrimary
            TapHandler { onTapped: Navigator.back() }
        }
        Text {
            objectName: "agentChatPageTitle"
            anchors { left: parent.left; right: parent.right; leftMargin: 52; rightMargin: 18; verticalCenter: parent.verticalCenter }
            text: chatPage.args.contextTitle || ""
            elide: Text.ElideRight
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: AppTheme.textPrimary
        }
    }

    SearchAgentDrawer {
        id: drawer
        anchors { left: parent.left; right: parent.right; top: backRow.bottom; bottom: parent.bottom }
        initialUserMessage: chatPage.args.initialUserMessage || ""
        initialAssistantMessage: chatPage.args.initialAssistantMessage || ""
        contextTitle: chatPage.args.contextTitle || ""
        analysisContext: chatPage.args.analysisContext || ({})
    }
}
