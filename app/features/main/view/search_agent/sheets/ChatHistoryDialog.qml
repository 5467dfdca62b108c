import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// The history of the person's conversations with the agent: a sheet that lists them
// (most recently updated first), each with its chat's activity mark, and opens the one
// tapped; the open one is marked. The waiting chip at the head of the list narrows it
// to the chats that wait on the person.
Popup {
    id: dialog
    property AgentChatScreen screen
    readonly property var chat: screen ? screen.controller : null

    objectName: "chat_history_popup"
    modal: true
    focus: true
    parent: Overlay.overlay
    width: parent ? Math.min(parent.width - 24, 560) : 480
    height: parent ? parent.height * 0.8 : 480
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    padding: 16

    // An editor conversation's surface ("Image", "Board"): the label in small bold type in
    // the muted colour, on a rounded ground of that colour at 10 %.
    component SurfaceChip: Rectangle {
        property string label: ""
        objectName: "chat_history_surface_chip"
        implicitWidth: chipText.implicitWidth + 12
        implicitHeight: chipText.implicitHeight + 4
        width: implicitWidth
        height: implicitHeight
        radius: 6
        color: AgentChatPalette.withAlpha(AgentChatPalette.muted, 0.10)
        Text {
            id: chipText
            objectName: "chat_history_surface_label"
            anchors.centerIn: parent
            text: parent.label
            font.family: AgentChatPalette.family
            font.pixelSize: QmScale.sp(9)
            font.weight: Font.Bold
            font.letterSpacing: 0.2
            color: AgentChatPalette.muted
        }
    }

    ChatsWaitingList {
        id: shownChats
        source: dialog.chat ? dialog.chat.chatHistory : null
    }

    function show() {
        if (screen)
            screen.loadHistory()
        open()
    }

    background: Rectangle {
        radius: 20
        color: AppTheme.sheetBackground
        border.width: 1
        border.color: AppTheme.dividerColor
    }

    // An entry's details as a screen reader says them: the parts that are there, by commas.
    function spoken(preview, count, age) {
        let out = ""
        for (const part of [preview, count, age]) {
            if (part !== "")
                out += (out === "" ? "" : ", ") + part
        }
        return out
    }

    // Asks for the first page again, past what the list already holds.
    function refresh() {
        if (dialog.chat)
            dialog.chat.refreshHistory(true)
    }

    // Opens the entry's conversation once the sheet has gone; the open one is only read
    // again when the store holds newer messages.
    function openEntry(conversationId, isOpen) {
        dialog.close()
        if (!dialog.screen)
            return
        if (isOpen)
            dialog.screen.refreshOpenConversation()
        else
            dialog.screen.openConversation(conversationId)
    }

    ColumnLayout {
        objectName: "chat_history_dialog"
        anchors.fill: parent
        spacing: 12
        Rectangle {
            objectName: "chat_history_drag_handle"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: -6
            Layout.preferredWidth: 36
            Layout.preferredHeight: 4
            radius: 2
            color: AppTheme.dividerColor
        }
        SheetHeader {
            Layout.fillWidth: true
            glyph: "\uf0c2"
            title: "Chat History"
            onCloseRequested: dialog.close()
            // The desktop's pull to refresh: a button, and F5 from the list.
            // qmllint disable unqualified
            control: Component {
                Rectangle {
                    id: refreshButton
                    objectName: "chat_history_refresh"
                    implicitWidth: 34
                    implicitHeight: 34
                    radius: 17
                    color: hover.hovered || activeFocus ? AgentChatPalette.withAlpha(AgentChatPalette.accent, 0.12) : "transparent"
                    border.width: activeFocus ? 2 : 0
                    border.color: AgentChatPalette.accent
                    activeFocusOnTab: true
                    Accessible.role: Accessible.Button
                    Accessible.name: "Refresh the chat history"
                    Accessible.onPressAction: dialog.refresh()
                    Keys.onReturnPressed: dialog.refresh()
                    Keys.onEnterPressed: dialog.refresh()
                    Keys.onSpacePressed: dialog.refresh()
                    QmSpinner {
                        anchors.centerIn: parent
                        width: 14
                        height: 14
                        strokeWidth: 2
                        color: AgentChatPalette.accent
                        visible: dialog.chat !== null && dialog.chat.isLoadingHistory && dialog.chat.chatHistory.count > 0
                        running: visible
                    }
                    QmFaIcon {
                        anchors.centerIn: parent
                        visible: !(dialog.chat !== null && dialog.chat.isLoadingHistory && dialog.chat.chatHistory.count > 0)
                        text: "\uf021"
                        size: 13
                        color: AgentChatPalette.muted
                    }
                    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
                    QmSheetTapHandler { onTapped: dialog.refresh() }
                }
            }
            // qmllint enable unqualified
        }
        ChatsWaitingChip {
            objectName: "chatsWaitingChip"
            Layout.alignment: Qt.AlignLeft
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            // The first page on its way, nothing listed yet.
            QmSpinner {
                objectName: "chat_history_loading"
                anchors.centerIn: parent
                width: 28
                height: 28
                strokeWidth: 3
                color: AgentChatPalette.accent
                visible: dialog.chat !== null && dialog.chat.isLoadingHistory && dialog.chat.chatHistory.count === 0
                running: visible
            }
            Column {
                objectName: "chat_history_empty"
                anchors.centerIn: parent
                spacing: 10
                visible: dialog.chat !== null && dialog.chat.chatHistory.count === 0 && !dialog.chat.isLoadingHistory
                         && !dialog.chat.historyFailed
                QmFaIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "\uf075"
                    font.styleName: "Regular"
                    font.weight: Font.Normal
                    size: 40
                    color: AgentChatPalette.muted
                }
                Text {
                    objectName: "chat_history_empty_text"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "No conversations yet"
                    font.family: AgentChatPalette.family
                    font.pixelSize: QmScale.sp(13)
                    color: AgentChatPalette.muted
                }
            }
            // The first page could not be read: said so, with a way to ask again (above
            // the empty list, which would take its presses).
            Column {
                objectName: "chat_history_failed"
                z: 1
                anchors.centerIn: parent
                width: Math.min(parent.width - 32, 320)
                spacing: 10
                visible: dialog.chat !== null && dialog.chat.historyFailed && dialog.chat.chatHistory.count === 0
                         && !dialog.chat.isLoadingHistory
                QmFaIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "\uf0c2"
                    size: 40
                    color: AgentChatPalette.muted
                }
                Text {
                    objectName: "chat_history_failed_text"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: "Your conversations could not be loaded right now. Check your connection and try again."
                    font.family: AgentChatPalette.family
                    font.pixelSize: QmScale.sp(13)
                    color: AgentChatPalette.muted
                }
                Rectangle {
                    objectName: "chat_history_retry"
                    anchors.horizontalCenter: parent.horizontalCenter
                    implicitWidth: retryLabel.implicitWidth + 32
                    implicitHeight: 34
                    radius: 17
                    color: retryArea.containsMouse || activeFocus ? AgentChatPalette.withAlpha(AgentChatPalette.accent, 0.12)
                                                             : "transparent"
                    border.width: activeFocus ? 2 : 1
                    border.color: activeFocus ? AgentChatPalette.accent : AppTheme.dividerColor
                    activeFocusOnTab: true
                    Accessible.role: Accessible.Button
                    Accessible.name: "Try again"
                    Accessible.onPressAction: dialog.refresh()
                    Keys.onReturnPressed: dialog.refresh()
                    Keys.onEnterPressed: dialog.refresh()
                    Keys.onSpacePressed: dialog.refresh()
                    Text {
                        id: retryLabel
                        anchors.centerIn: parent
                        text: "Try again"
                        font.family: AgentChatPalette.family
                        font.pixelSize: QmScale.sp(13)
                        font.weight: Font.Medium
                        color: AgentChatPalette.accent
                    }
                    // Takes the press itself, so nothing under the sheet gets it.
                    MouseArea {
                        id: retryArea
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: dialog.refresh()
                    }
                }
            }
            ListView {
                id: list
                objectName: "chat_history_list"
                anchors.fill: parent
                clip: true
                spacing: 8
                focus: true
                keyNavigationEnabled: true
                Accessible.role: Accessible.List
                Accessible.name: "Conversations"
                // Within 200 of the end with a further page to read, the next page is asked for
                // (the controller lets a second ask pass while one is on its way).
                function nearEnd() {
                    return originY + contentHeight - (contentY + height) <= 200
                }
                onContentYChanged: {
                    if (dialog.chat && dialog.chat.hasMoreHistory && count > 0 && nearEnd())
                        dialog.chat.loadMoreHistory()
                }
                Keys.onPressed: (event) => {
                    if (event.key === Qt.Key_F5 || event.matches(StandardKey.Refresh)) {
                        event.accepted = true
                        dialog.refresh()
                        return
                    }
                    const item = list.currentItem
                    if (!item)
                        return
                    if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                        event.accepted = true
                        dialog.openEntry(item.id, item.isOpen)
                    } else if (event.key === Qt.Key_Delete) {
                        event.accepted = true
                        deleteDialog.openFor(item.id, item.title)
                    } else if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
                        event.accepted = true
                        actions.openFor(item.id, item.title)
                    }
                }
                // A small spinner under the last entry while a further page is read.
                // qmllint disable unqualified
                footer: Item {
                    objectName: "chat_history_more_loading"
                    width: ListView.view ? ListView.view.width : 0
                    height: visible ? 40 : 0
                    visible: dialog.chat !== null && dialog.chat.isLoadingMoreHistory && ListView.view !== null && ListView.view.count > 0
                    QmSpinner {
                        anchors.centerIn: parent
                        width: 18
                        height: 18
                        strokeWidth: 2
                        color: AgentChatPalette.accent
                        running: parent.visible
                    }
                }
                // qmllint enable unqualified
                model: shownChats.rows
                // Qt 6.4's qmllint flags ids read from inside a delegate's component.
                // qmllint disable unqualified
                delegate: Item {
                    id: entry
                    required property string id
                    required property string title
                    required property var updatedAt
                    required property string preview
                    required property var messageCount
                    required property string surfaceLabel
                    required property string surface
                    required property string agentId
                    readonly property bool isOpen: dialog.chat !== null && dialog.screen.sameConversation(dialog.chat.conversationId, id)
                    objectName: "chat_history_item"
                    width: ListView.view.width
                    height: Math.max(56, details.implicitHeight + 20)

                    // Swiping the entry to the left uncovers the delete mark; letting go asks
                    // first and the entry springs back (it leaves only when deleted).
                    Rectangle {
                        objectName: "chat_history_swipe_background"
                        anchors.fill: parent
                        radius: 12
                        visible: face.x < 0
                        color: "#FFE53935"
                        QmFaIcon {
                            anchors.right: parent.right
                            anchors.rightMargin: 18
                            anchors.verticalCenter: parent.verticalCenter
                            text: "\uf2ed"
                            size: 15
                            color: "white"
                        }
                    }
                    Rectangle {
                        id: face
                        objectName: "chat_history_entry"
                        Accessible.role: Accessible.ListItem
                        Accessible.name: (entry.title !== "" ? entry.title : "New chat") + (entry.isOpen ? ", open" : "")
                        Accessible.description: dialog.spoken(entry.preview, countText.visible ? countText.text : "", ageText.text)
                        Accessible.selected: entry.ListView.isCurrentItem
                        Accessible.onPressAction: dialog.openEntry(entry.id, entry.isOpen)
                        width: parent.width
                        height: parent.height
                        radius: 12
                        // The open one tinted with the accent, 16 % over the card fading to 8 % over
                        // the sheet; any other from the card's colour to the sheet's.
                        gradient: Gradient {
                            GradientStop {
                                position: 0
                                color: entry.isOpen ? Qt.tint(AppTheme.cardColor, AgentChatPalette.withAlpha(AgentChatPalette.accent, 0.16)) : AppTheme.cardColor
                            }
                            GradientStop {
                                position: 1
                                color: entry.isOpen ? Qt.tint(AppTheme.sheetBackground, AgentChatPalette.withAlpha(AgentChatPalette.accent, 0.08)) : AppTheme.sheetBackground
                            }
                        }
                        border.width: entry.isOpen ? 1.5 : 1
                        border.color: entry.isOpen ? AgentChatPalette.withAlpha(AgentChatPalette.accent, 0.75) : AppTheme.dividerColor
                        // The entry the arrow keys are on, while the list holds the keys.
                        Rectangle {
                            objectName: "chat_history_focus_ring"
                            anchors.fill: parent
                            anchors.margins: -2
                            radius: parent.radius + 2
                            color: "transparent"
                            border.width: 2
                            border.color: AgentChatPalette.accent
                            visible: entry.ListView.isCurrentItem && entry.ListView.view.activeFocus
                        }
                        Behavior on x { enabled: !swipe.active; NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }
                        AgentBadgedFace {
                            id: entryFace
                            objectName: "chat_history_face"
                            x: 12
                            anchors.verticalCenter: parent.verticalCenter
                            size: 32
                            agent: AgentFaces.revision >= 0 ? AgentFaces.faceOf(entry.agentId) : ({})
                            surface: entry.surface
                        }
                        QmFaIcon {
                            id: trailing
                            objectName: entry.isOpen ? "chat_history_open_mark" : "chat_history_forward_mark"
                            anchors.right: parent.right
                            anchors.rightMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            text: entry.isOpen ? "\uf058" : "\uf061"
                            size: entry.isOpen ? 16 : 13
                            color: entry.isOpen ? AgentChatPalette.accent : AgentChatPalette.muted
                        }
                        Column {
                            id: details
                            x: entryFace.x + entryFace.width + 10
                            width: trailing.x - x - 10
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 2
                            Row {
                                width: parent.width
                                ChatActivityMark {
                                    chatId: entry.id
                                    size: QmScale.w(8)
                                    gap: QmScale.w(6)
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                Text {
                                    objectName: "chat_history_title"
                                    width: parent.width - x
                                    text: entry.title !== "" ? entry.title : "New chat"
                                    elide: Text.ElideRight
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 2
                                    font.family: AgentChatPalette.family
                                    font.pixelSize: QmScale.sp(13)
                                    font.weight: Font.Bold
                                    color: AgentChatPalette.darkText
                                }
                            }
                            Text {
                                objectName: "chat_history_preview"
                                visible: entry.preview !== ""
                                width: parent.width
                                text: entry.preview
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.family: AgentChatPalette.family
                                font.pixelSize: QmScale.sp(11)
                                color: AgentChatPalette.muted
                            }
                            Row {
                                spacing: 6
                                SurfaceChip {
                                    visible: entry.surfaceLabel !== ""
                                    label: entry.surfaceLabel
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                Text {
                                    id: countText
                                    objectName: "chat_history_count"
                                    visible: typeof entry.messageCount === "number"
                                    text: visible ? entry.messageCount + " messages" : ""
                                    font.family: AgentChatPalette.family
                                    font.pixelSize: QmScale.sp(10)
                                    color: AgentChatPalette.caption
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                QmFaIcon {
                                    text: "\uf017"
                                    size: 10
                                    color: AgentChatPalette.caption
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                Text {
                                    id: ageText
                                    objectName: "chat_history_age"
                                    text: ApprovalTimeText.historyAge(entry.updatedAt)
                                    font.family: AgentChatPalette.family
                                    font.pixelSize: QmScale.sp(10)
                                    color: AgentChatPalette.caption
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                            }
                        }
                        DragHandler {
                            id: swipe
                            target: face
                            yAxis.enabled: false
                            xAxis.minimum: -face.width
                            xAxis.maximum: 0
                            onActiveChanged: {
                                if (active)
                                    return
                                if (face.x < -Math.min(96, face.width / 3))
                                    deleteDialog.openFor(entry.id, entry.title)
                                face.x = 0
                            }
                        }
                        QmSheetTapHandler {
                            onTapped: dialog.openEntry(entry.id, entry.isOpen)
                            onLongPressed: actions.openFor(entry.id, entry.title)
                        }
                        // On the desktop a right click opens the same actions.
                        QmSheetTapHandler {
                            acceptedButtons: Qt.RightButton
                            onTapped: actions.openFor(entry.id, entry.title)
                        }
                    }
                }
                // qmllint enable unqualified
            }
        }
    }

    ChatActionsSheet {
        id: actions
        onChosen: (action, conversationId, chatTitle) => {
            if (action === "rename")
                renameDialog.openForChat(conversationId, chatTitle)
            else if (action === "delete")
                deleteDialog.openFor(conversationId, chatTitle)
        }
    }
    RenameChatDialog {
        id: renameDialog
        property string conversationId
        function openForChat(id, chatTitle) {
            conversationId = id
            openFor(chatTitle.trim())
        }
        onSaved: (answer) => dialog.screen.renameChat(conversationId, currentTitle, answer)
    }
    DeleteChatDialog {
        id: deleteDialog
        onConfirmed: (conversationId) => dialog.screen.deleteChat(conversationId)
    }
}
