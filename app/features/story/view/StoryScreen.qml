pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// One story thread with a character or a scene: the backdrop, the app bar with the
// story's avatar, title and who made it, the thread (newest at the bottom), the moves,
// the notice row and the composer. Everything comes from StoryScreenController and
// its StoryController; the page's arguments name the story.
Item {
    id: root
    objectName: "storyScreen"

    property var page: ({})
    readonly property StoryScreenController controller: screen
    readonly property StoryController story: screen.story
    // The chat's ink and bubble colour, so a story reads like a chat.
    readonly property color ink: ChatPalette.ink
    readonly property color theirs: ChatPalette.theirs

    StoryScreenController {
        id: screen
        arguments: root.page && root.page.arguments ? root.page.arguments : ({})
        onSettingsRequested: settings => settingsSheet.openWith(settings)
        onThreadsRequested: threadsSheet.open()
        onSnackChanged: snackBar.show(screen.snack)
    }
    Component.onCompleted: screen.begin()
    Component.onDestruction: screen.dispose()

    // Glides the thread to its newest end; does nothing when it is there already.
    function jumpToNewest() {
        // The thread runs bottom to top: its newest end is at minus its height.
        const to = -thread.height
        if (thread.contentY >= to - 0.5)
            return
        newestGlide.to = to
        newestGlide.restart()
    }
    NumberAnimation {
        id: newestGlide
        objectName: "storyNewestGlide"
        target: thread
        property: "contentY"
        duration: 260
        easing.type: Easing.OutQuad
    }
    function sendComposer() {
        const text = composer.text
        if (!screen.send(text))
            return
        composer.text = ""
        jumpToNewest()
    }
    function openStory(args, replace) {
        if (!args || Object.keys(args).length === 0)
            return
        if (replace)
            Navigator.replaceTop("StoryScreen", args, true)
        else
            Navigator.push("StoryScreen", args, true)
    }

    // A small label under a button while the pointer rests on it.
    component HoverTip: Rectangle {
        id: tip
        property bool shown: false
        property string text: ""
        visible: shown
        z: 10
        anchors.top: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: tipText.implicitWidth + 16
        height: tipText.implicitHeight + 8
        radius: 6
        color: AppTheme.isLightMode ? "#FF2B2B33" : "#FFE8E8EE"
        Text {
            id: tipText
            anchors.centerIn: parent
            text: tip.text
            font.family: AppTheme.fontFamily
            font.pixelSize: 11
            color: AppTheme.isLightMode ? "white" : "#FF1A1A2E"
        }
    }

    StoryBackdrop {
        anchors.fill: parent
        picture: screen.picture
    }

    // The app bar over the content.
    Item {
        id: appBar
        objectName: "storyAppBar"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 60
        z: 2

        QmIcon {
            id: backIcon
            objectName: "storyBackButton"
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            size: 22
            color: AppTheme.iconColor
            markup: '<path d="M15 5l-7 7 7 7"/>'
            QmTapArea {
                objectName: "storyBackTap"
                anchors.fill: parent
                anchors.margins: -8
                ringRadius: width / 2
                name: "Back"
                onTapped: Navigator.back()
            }
        }
        StoryAvatar {
            id: barAvatar
            objectName: "storyBarAvatar"
            anchors.left: backIcon.right
            anchors.leftMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            size: 34
            scene: !screen.isCharacter
            picture: screen.picture
        }
        Column {
            anchors.left: barAvatar.right
            anchors.leftMargin: 10
            anchors.right: settingsButton.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            Text {
                objectName: "storyTitle"
                width: parent.width
                text: screen.title
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: AppTheme.fontFamily
                font.pixelSize: 16
                font.weight: Font.Bold
                color: AppTheme.textPrimary
            }
            Text {
                objectName: "storyProvenance"
                width: parent.width
                visible: screen.provenance.length > 0
                text: screen.provenance
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: AppTheme.fontFamily
                font.pixelSize: 11
                color: AppTheme.textSecondary
            }
        }
        Item {
            id: settingsButton
            objectName: "storySettingsButton"
            anchors.right: menuButton.left
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 40
            enabled: screen.valid
            HoverTip { shown: settingsArea.containsMouse; text: "Story settings" }
            QmIcon {
                anchors.centerIn: parent
                size: 20
                color: AppTheme.iconColor
                markup: '<path d="M4 6h10M18 6h2M4 12h4M12 12h8M4 18h12M20 18h0"/><path d="M16 4v4M10 10v4M18 16v4"/>'
            }
            QmTapArea {
                id: settingsArea
                objectName: "storySettingsTap"
                anchors.fill: parent
                hoverEnabled: true
                ringRadius: width / 2
                name: "Story settings"
                onTapped: screen.openSettings()
            }
        }
        Item {
            id: menuButton
            objectName: "storyMenuButton"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 40
            enabled: root.story !== null && !root.story.opening && root.story.ready
            opacity: enabled ? 1 : 0.4
            HoverTip { shown: menuArea.containsMouse; text: "More" }
            Column {
                anchors.centerIn: parent
                spacing: 3
                Repeater {
                    model: 3
                    delegate: Rectangle { width: 4; height: 4; radius: 2; color: AppTheme.iconColor }
                }
            }
            QmTapArea {
                id: menuArea
                objectName: "storyMenuTap"
                anchors.fill: parent
                hoverEnabled: true
                ringRadius: width / 2
                name: "More"
                onTapped: menu.open()
            }
            Menu {
                id: menu
                objectName: "storyMenu"
                y: menuButton.height
                Repeater {
                    model: screen.menuEntries
                    delegate: MenuItem {
                        id: menuEntry
                        required property var modelData
                        objectName: "storyMenuEntry_" + modelData.value
                        // A replay arrow, a sparkle (the wand with sparkles) and a history clock.
                        readonly property string glyph: modelData.value === "new" ? "\uf2ea"
                                                        : modelData.value === "post" ? "\ue2ca" : "\uf1da"
                        text: modelData.label
                        height: 48
                        font.family: AppTheme.fontFamily
                        contentItem: Row {
                            spacing: 12
                            leftPadding: 4
                            Text {
                                objectName: "storyMenuIcon"
                                anchors.verticalCenter: parent.verticalCenter
                                width: 18
                                horizontalAlignment: Text.AlignHCenter
                                text: menuEntry.glyph
                                font.family: AppTheme.iconFontFamily
                                font.styleName: "Solid"
                                font.weight: Font.Black
                                font.pixelSize: 15
                                color: AppTheme.iconColor
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: menuEntry.text
                                font.family: AppTheme.fontFamily
                                font.pixelSize: 14
                                color: AppTheme.textPrimary
                            }
                        }
                        onTriggered: {
                            if (modelData.value === "new")
                                root.openStory(screen.freshArguments(), true)
                            else if (modelData.value === "post")
                                screen.askAgent()
                            else
                                screen.openThreads()
                        }
                    }
                }
            }
        }
    }

    // The body: at most 780 wide, centred.
    Item {
        id: body
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 780)

        ListView {
            id: thread
            objectName: "storyThread"
            anchors { left: parent.left; right: parent.right; top: parent.top; bottom: movesBar.top }
            verticalLayoutDirection: ListView.BottomToTop
            topMargin: 8
            bottomMargin: 8
            clip: true
            model: screen.thread
            // Within 400 of the oldest end, ask for older beats.
            onContentYChanged: {
                const fromOldest = contentY - originY
                screen.loadOlderNear(fromOldest)
            }
            delegate: Item {
                id: row
                required property var modelData
                readonly property bool isMessage: modelData.kind === "message"
                readonly property bool isLive: modelData.kind === "live"
                readonly property bool isTop: !isMessage && !isLive
                width: thread.width
                height: isLive ? live.implicitHeight
                               : isTop ? top.implicitHeight
                                       : (modelData.isUser ? line.implicitHeight : storyBeat.implicitHeight)

                // The beat being written, at the newest end of the thread.
                StoryBeat {
                    id: live
                    objectName: "storyLiveBeat"
                    visible: row.isLive
                    width: parent.width
                    story: row.isLive && root.story ? root.story.liveText : ""
                    writing: row.isLive
                    scene: !screen.isCharacter
                    picture: screen.picture
                    ink: root.ink
                    theirs: root.theirs
                }

                StoryThreadTop {
                    id: top
                    visible: row.isTop
                    width: parent.width
                    loadingOlder: row.modelData.kind === "older"
                    showIntro: row.modelData.kind === "intro"
                    scene: !screen.isCharacter
                    picture: row.isTop ? screen.picture : ""
                    title: screen.title
                    introText: screen.introText
                }

                StoryBeat {
                    id: storyBeat
                    objectName: "storyBeat"
                    visible: row.isMessage && !row.modelData.isUser
                    width: parent.width
                    story: row.isMessage && !row.modelData.isUser ? row.modelData.content : ""
                    scene: !screen.isCharacter
                    picture: screen.picture
                    ink: root.ink
                    theirs: root.theirs
                }
                // The person's own line, at the right; a failed one offers its retry.
                StoryPlayerLine {
                    id: line
                    visible: row.isMessage && row.modelData.isUser === true
                    width: parent.width
                    message: row.isMessage && row.modelData.isUser === true ? ({
                        content: row.modelData.content,
                        status: row.modelData.status,
                        moveEnergy: row.modelData.result ? row.modelData.result.energy : "",
                        chosenEnergy: row.modelData.chosen
                    }) : ({})
                    onRetry: screen.retry(row.modelData.id)
                }
            }
        }

        StoryMovesBar {
            id: movesBar
            anchors { left: parent.left; right: parent.right; bottom: noticeRow.top }
            anchors.bottomMargin: 8
            height: implicitHeight
            moves: root.story ? root.story.moves : []
            pending: root.story !== null && root.story.awaitingMoves && root.story.live
            enabledMoves: root.story !== null && root.story.canAct
            hasBeats: screen.messageRows > 0
            ink: root.ink
            theirs: root.theirs
            onPicked: index => {
                root.jumpToNewest()
                screen.pickMove(index)
            }
            onEdited: index => {
                composer.text = screen.moveText(index)
                composer.focusAtEnd()
            }
            onUnfolded: {
                root.jumpToNewest()
                screen.unfold()
            }
        }

        Item {
            id: noticeRow
            anchors { left: parent.left; right: parent.right; bottom: composer.top }
            readonly property bool shown: root.story !== null && root.story.notice.length > 0
            height: shown ? noticeCard.height + 8 : 0
            visible: shown
            Rectangle {
                id: noticeCard
                objectName: "storyNotice"
                x: 12
                width: parent.width - 24
                height: Math.max(44, noticeText.implicitHeight + 20)
                radius: 14
                color: AppTheme.cardColorElevated
                border.width: 1
                border.color: AppTheme.cardBorderColor
                Text {
                    id: noticeText
                    objectName: "storyNoticeText"
                    anchors.left: parent.left
                    anchors.leftMargin: 14
                    anchors.right: tryAgain.visible ? tryAgain.left : closeNotice.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    wrapMode: Text.Wrap
                    text: root.story ? root.story.notice : ""
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 13
                    color: AppTheme.textPrimary
                }
                Text {
                    id: tryAgain
                    objectName: "storyNoticeTryAgain"
                    visible: screen.showTryAgain
                    enabled: root.story !== null && !root.story.live
                    opacity: enabled ? 1 : 0.5
                    anchors.right: closeNotice.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Try again"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: AppTheme.accentColor
                    QmTapArea {
                        objectName: "storyNoticeTryAgainTap"
                        anchors.fill: parent
                        anchors.margins: -6
                        enabled: tryAgain.enabled
                        name: "Try again"
                        onTapped: screen.tryAgain()
                    }
                }
                QmIcon {
                    id: closeNotice
                    objectName: "storyNoticeClose"
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    size: 16
                    color: AppTheme.iconColor
                    markup: '<path d="M6 6l12 12M18 6L6 18"/>'
                    QmTapArea {
                        objectName: "storyNoticeCloseTap"
                        anchors.fill: parent
                        anchors.margins: -8
                        ringRadius: width / 2
                        name: "Dismiss"
                        onTapped: screen.closeNotice()
                    }
                }
            }
        }

        StoryComposer {
            id: composer
            objectName: "storyComposer"
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: implicitHeight
            hint: screen.composerHint
            editor: screen.composerField
            dictation: screen.dictation
            enabledSend: root.story !== null && root.story.canAct
            onSendRequested: root.sendComposer()
        }
    }

    StorySettingsSheet {
        id: settingsSheet
        parent: root
        onSaved: settings => screen.saveSettings(settings)
    }

    // The past threads of this story.
    Popup {
        id: threadsSheet
        objectName: "storyThreadsSheet"
        parent: root
        modal: true
        dim: true
        padding: 20
        width: root.width
        height: Math.min(root.height * 0.8, threadsColumn.implicitHeight + 40)
        x: 0
        y: root.height - height
        background: Rectangle {
            color: AppTheme.sheetBackground
            radius: 20
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 20; color: parent.color }
        }
        Flickable {
            anchors.fill: parent
            contentHeight: threadsColumn.implicitHeight
            clip: true
            Column {
                id: threadsColumn
                width: parent.width
                spacing: 6
                Text {
                    objectName: "storyThreadsHeading"
                    text: screen.threadsHeading
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 18
                    font.weight: Font.Bold
                    color: AppTheme.textPrimary
                    bottomPadding: 6
                }
                Text {
                    objectName: "storyThreadsEmpty"
                    visible: screen.threads.length === 0
                    text: "Just this one so far."
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    color: AppTheme.textSecondary
                }
                Repeater {
                    model: screen.threads
                    delegate: Rectangle {
                        id: threadRow
                        required property var modelData
                        objectName: "storyThreadRow"
                        width: threadsColumn.width
                        height: rowColumn.implicitHeight + 16
                        radius: 12
                        color: modelData.current ? Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.14) : "transparent"
                        Column {
                            id: rowColumn
                            x: 12
                            y: 8
                            width: parent.width - 24
                            spacing: 2
                            Text {
                                objectName: "storyThreadPreview"
                                width: parent.width
                                text: threadRow.modelData.preview
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                wrapMode: Text.Wrap
                                font.family: AppTheme.fontFamily
                                font.pixelSize: 14
                                color: AppTheme.textPrimary
                            }
                            Text {
                                visible: threadRow.modelData.date.length > 0
                                text: threadRow.modelData.date
                                font.family: AppTheme.fontFamily
                                font.pixelSize: 12
                                color: AppTheme.textSecondary
                            }
                        }
                        QmTapArea {
                            anchors.fill: parent
                            ringRadius: parent.radius
                            role: Accessible.RadioButton
                            checked: threadRow.modelData.current === true
                            name: threadRow.modelData.preview
                            description: threadRow.modelData.date
                            onTapped: {
                                threadsSheet.close()
                                root.openStory(screen.threadArguments(threadRow.modelData.id), true)
                            }
                        }
                    }
                }
            }
        }
    }

    // A floating snack bar; a new one replaces the one shown.
    Rectangle {
        id: snackBar
        objectName: "storySnack"
        property string message: ""
        function show(text) {
            message = text
            visible = true
            snackTimer.restart()
        }
        visible: false
        z: 5
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 90
        width: Math.min(parent.width - 32, snackText.implicitWidth + 32)
        height: snackText.implicitHeight + 24
        radius: 10
        color: AppTheme.isLightMode ? "#FF2B2B33" : "#FFE8E8EE"
        Text {
            id: snackText
            objectName: "storySnackText"
            anchors.centerIn: parent
            text: snackBar.message
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
            color: AppTheme.isLightMode ? "white" : "#FF1A1A2E"
        }
        Timer {
            id: snackTimer
            interval: 4000
            onTriggered: snackBar.visible = false
        }
    }
}
