pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The chat start page: the app bar (the way to Messages, the public/private switch,
// "+" and settings), the scene carousel, the character row and the input that opens
// the agent chat. Cards open their detail drawer; Talk or Play opens the story once
// an avatar is chosen.
Item {
    id: chatPage
    // "Ask anything": the keyboard focus leaves the page, then the agent chat opens
    // over it.
    function askAnything() {
        if (chatPage.Window.activeFocusItem)
            chatPage.Window.activeFocusItem.focus = false
        pageState.openSearchAgentDrawer()
    }
    objectName: "chatPageWidgets"

    // The route record (its arguments) when pushed, or the frame's page record.
    property var page: ({})
    property var arguments: chatPage.page && chatPage.page.arguments ? chatPage.page.arguments : ({})
    readonly property ChatPageWidgetsController controller: pageState
    readonly property bool light: AppTheme.isLightMode
    readonly property color ink: light ? "#1F1B2E" : "white"
    readonly property color hotPink: "#FF69B4"
    readonly property color blue: "#2196F3"

    ChatPageWidgetsController {
        id: pageState
        onDrawerRequested: (kind, card) => chatPage.openDrawer(kind, card, false)
        onStoryRequested: (args) => {
            // A scene's story hands the page back fresh: once it has closed, the
            // questions and the lists are made again.
            chatPage.sceneStoryOpen = args.scenario !== undefined
            chatPage.sceneStoryCovered = false
            Navigator.push("StoryScreen", args, true)
        }
        onShowNoAvatarSelectedDialog: avatarDialog.open()
        onToast: (text) => QmToast.showBottomSnackbar(text, "", "", 3000)
        onJournalTourRequested: journalTour.visible = true
        onJournalRequested: Navigator.push("JournalView", {}, true)
    }

    Component.onCompleted: pageState.begin(chatPage.arguments || {})
    // The story screen covers the page (which the root view then hides) and, closed,
    // shows it again.
    property bool sceneStoryOpen: false
    property bool sceneStoryCovered: false
    onVisibleChanged: {
        if (!sceneStoryOpen)
            return
        if (!visible) {
            sceneStoryCovered = true
        } else if (sceneStoryCovered) {
            sceneStoryOpen = false
            sceneStoryCovered = false
            pageState.storyClosed()
        }
    }
    Component.onDestruction: pageState.dispose()

    function tint(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }
    function openDrawer(kind, card, startable) {
        // The page's own card, whose like count follows the drawer's likes.
        const held = pageState.heldCard(kind, card)
        drawerLoader.setSource("../../characters_scenarios/CharacterScenarioDetailDrawer.qml", {
            character: kind === "character" ? held : ({}),
            scenario: kind === "scenario" ? held : ({}),
            startable: startable,
            opensStory: false
        })
    }

    // The body's backgrounds, back to front: the application's picture covering it (its
    // light counterpart in the light look, where the ink is dark) and the profile
    // picture stretched over it. The app bar lies on the home view's own background.
    AppBackgroundImage {
        objectName: "chatPageAppBackground"
        anchors.top: appBar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        height: parent.height - appBar.height
        source: chatPage.light ? QmAssets.appBackgroundLight : QmAssets.appBackground
    }
    ProfileBackgroundImage {
        objectName: "chatPageProfileBackground"
        anchors.top: appBar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        height: parent.height - appBar.height
    }

    // ---- the app bar ----
    Item {
        id: appBar
        objectName: "chatPageAppBar"
        width: parent.width
        height: 56

        component BarIcon: Rectangle {
            id: barIcon
            property string glyph: ""
            property string name: ""
            signal tapped()
            width: 40; height: 40; radius: 20
            color: "transparent"
            Accessible.role: Accessible.Button
            Accessible.name: barIcon.name
            Text {
                anchors.centerIn: parent
                text: barIcon.glyph
                font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.weight: Font.Black
                font.pixelSize: 20
                color: chatPage.ink
            }
            InkRipple { id: barInk; centered: true; duration: 200; color: chatPage.tint(chatPage.ink, 0.14) }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onPressed: barInk.tap(0, 0)
                onClicked: barIcon.tapped()
            }
        }

        BarIcon {
            objectName: "chatPageHistory"
            name: "Messages"
            glyph: "\uf1da"
            anchors.left: parent.left; anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            onTapped: Navigator.push("LogView", {}, true)
        }

        Rectangle {
            id: modeSwitch
            objectName: "chatPageModeSwitch"
            anchors.centerIn: parent
            width: modeRow.implicitWidth + 8
            height: 36
            radius: 18
            color: "transparent"
            border.width: 1
            border.color: pageState.isPublicMode ? chatPage.tint(chatPage.hotPink, 0.5) : chatPage.tint(chatPage.blue, 0.5)
            Row {
                id: modeRow
                anchors.centerIn: parent
                spacing: 4
                Repeater {
                    model: [{ label: "Public", glyph: "\uf0ac", isPublic: true },
                            { label: "Private", glyph: "\uf023", isPublic: false }]
                    delegate: Rectangle {
                        id: pill
                        required property var modelData
                        readonly property bool active: pill.modelData.isPublic === pageState.isPublicMode
                        readonly property color tone: pill.modelData.isPublic ? chatPage.hotPink : chatPage.blue
                        objectName: "chatPageMode" + pill.modelData.label
                        width: pillRow.implicitWidth + 24
                        height: 28
                        radius: 14
                        color: pill.active ? chatPage.tint(pill.tone, 0.8) : "transparent"
                        border.width: 1
                        border.color: pill.active ? chatPage.tint(pill.tone, 0.3) : "transparent"
                        Behavior on color { ColorAnimation { duration: 300 } }
                        Accessible.role: Accessible.RadioButton
                        Accessible.name: pill.modelData.label
                        Accessible.checked: pill.active
                        Row {
                            id: pillRow
                            anchors.centerIn: parent
                            spacing: 6
                            Text {
                                text: pill.modelData.glyph
                                font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.weight: Font.Black
                                font.pixelSize: 12
                                color: pill.active ? "white" : "grey"
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            Text {
                                text: pill.modelData.label
                                font.family: AppTheme.fontFamily
                                font.pixelSize: 13
                                font.weight: Font.DemiBold
                                color: pill.active ? "white" : "grey"
                                anchors.verticalCenter: parent.verticalCenter
                            }
                        }
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: pageState.switchMode(pill.modelData.isPublic)
                        }
                    }
                }
            }
        }

        Row {
            anchors.right: parent.right; anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            BarIcon { objectName: "chatPageCreate"; name: "Create"; glyph: "\u002b"; onTapped: createMenu.open() }
            BarIcon { objectName: "chatPageSettings"; name: "Settings"; glyph: "\uf013"; onTapped: Navigator.push("SettingsView", {}, true) }
        }
    }

    // ---- the body ----
    Column {
        anchors.top: appBar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        spacing: 0

        // The scene section takes the height the other two leave, 9 units clear of
        // the app bar above and of the character row below.
        Item { width: parent.width; height: 9 }
        Item {
            id: sceneSection
            objectName: "chatPageSceneSection"
            width: parent.width
            height: Math.max(0, parent.height - 2 * 9 - characterSection.height - input.height)
            ChatPageScenes {
                anchors.fill: parent
                controller: pageState
                ink: chatPage.ink
                showcasing: journalTour.visible
                onSceneTapped: (scene) => chatPage.openDrawer("scenario", scene, true)
            }
        }
        Item { width: parent.width; height: 9 }
        ChatPageCharacters {
            id: characterSection
            width: parent.width
            height: 100
            controller: pageState
            ink: chatPage.ink
            onCharacterTapped: (character) => chatPage.openDrawer("character", character, true)
        }

        // The input opens the agent chat; nothing is typed into the page itself. The bar
        // has rounded top corners only and a soft shadow above it.
        Item {
            id: input
            objectName: "chatPageInputBar"
            width: parent.width
            height: 76
            // Only the part of the shadow above the bar is drawn: under the translucent
            // bar it would darken the bar itself.
            Item {
                objectName: "chatPageInputShadow"
                anchors.bottom: parent.top
                width: parent.width
                height: 12
                clip: true
                SoftShadow {
                    y: parent.height
                    width: input.width
                    height: input.height
                    radius: 20
                    offsetY: -3
                    blur: 12
                    color: "#40000000"
                }
            }
            Item {
                anchors.fill: parent
                clip: true
                // Taller by the radius so its rounded bottom corners fall outside the
                // clip; the gradient ends at the bar's own bottom.
                Rectangle {
                    width: parent.width
                    height: parent.height + radius
                    radius: 20
                    gradient: Gradient {
                        GradientStop { position: 0; color: Qt.rgba(0, 0, 0, 0.4) }
                        GradientStop { position: 76 / 96; color: Qt.rgba(0, 0, 0, 0.6) }
                        GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.6) }
                    }
                }
            }
            Rectangle {
                anchors.fill: parent
                anchors.margins: 14
                radius: height / 2
                color: Qt.rgba(0, 0, 0, 0.26)
                border.width: 1
                border.color: Qt.rgba(0.5, 0.5, 0.5, 0.4)
                Text {
                    objectName: "chatPageInputHint"
                    anchors.left: parent.left; anchors.leftMargin: 18
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Ask anything.."
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 15
                    color: "grey"
                }
                Rectangle {
                    id: searchButton
                    objectName: "chatPageInputSearch"
                    anchors.right: parent.right; anchors.rightMargin: 6
                    anchors.verticalCenter: parent.verticalCenter
                    width: 36; height: 36; radius: 18
                    color: Qt.rgba(1, 1, 1, 0.08)
                    Text { anchors.centerIn: parent; text: "\uf002"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.weight: Font.Black; font.pixelSize: 15; color: "#D0D0D0" }
                    InkRipple { id: searchInk; centered: true }
                }
                MouseArea {
                    objectName: "chatPageInput"
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    Accessible.role: Accessible.Button
                    Accessible.name: "Ask anything"
                    onClicked: chatPage.askAnything()
                }
                MouseArea {
                    objectName: "chatPageInputSearchTap"
                    anchors.fill: searchButton
                    cursorShape: Qt.PointingHandCursor
                    Accessible.role: Accessible.Button
                    Accessible.name: "Search"
                    onPressed: (mouse) => searchInk.tap(mouse.x, mouse.y)
                    onClicked: chatPage.askAnything()
                }
            }
        }
    }

    // The shared bottom bar with the journal tour's key and step; on the desktop it
    // takes no space and draws nothing (the shell moves between pages).
    CommonBottomNavBar {
        objectName: "chatPageBottomBar"
        anchors.bottom: parent.bottom
        tab: "home"
        key: "journal_tour"
        action: () => chatPage.completeJournalTour()
    }
    function completeJournalTour() {
        journalTour.visible = false
        pageState.journalTourCompleted()
    }

    // The first-use pointer to the journal, over the input.
    Rectangle {
        id: journalTour
        objectName: "chatPageJournalTour"
        visible: false
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 96
        width: Math.min(parent.width - 48, 380)
        height: tourColumn.implicitHeight + 28
        radius: 16
        color: AppTheme.sheetBackground
        border.width: 1
        border.color: AppTheme.accentColor
        Column {
            id: tourColumn
            x: 16; y: 14
            width: parent.width - 32
            spacing: 10
            Text { text: "Start with your journal"; font.family: AppTheme.fontFamily; font.pixelSize: 16; font.weight: Font.DemiBold; color: chatPage.ink }
            Text { width: parent.width; wrapMode: Text.WordWrap; text: "Write a first entry and your companion gets to know you."; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: AppTheme.textSecondary }
            Button {
                objectName: "chatPageJournalTourOpen"
                text: "Open journal"
                onClicked: chatPage.completeJournalTour()
            }
        }
    }

    Loader {
        id: drawerLoader
        anchors.fill: parent
        onLoaded: {
            const drawer = item as CharacterScenarioDetailDrawer
            drawer.started.connect((args) => pageState.startStory(args))
            drawer.likesChanged.connect((scene, id, likes) => pageState.cardLikesChanged(scene, id, likes))
            drawer.closed.connect(() => drawerLoader.source = "")
            drawer.open()
        }
    }

    // The page's create menu: a dark panel, its own avatar dialog (which leads to the
    // settings), and a made character or scene reloads the page's lists.
    CreateStoryMenu {
        id: createMenu
        panelColor: Qt.rgba(0.16, 0.16, 0.16, 0.95)
        tileOpacity: 0.2
        avatarFollowUp: "Would you like to select an avatar now?"
        avatarScreen: "SettingsView"
        selectColor: "#FF90CAF9"
        onCreationCompleted: pageState.onCreationComplete()
    }

    Dialog {
        id: avatarDialog
        objectName: "chatPageAvatarRequired"
        modal: true
        closePolicy: Popup.NoAutoClose
        anchors.centerIn: parent
        width: Math.min(chatPage.width - 48, 400)
        padding: 20
        background: Rectangle { color: AppTheme.sheetBackground; radius: 16 }
        onClosed: pageState.avatarDialogClosed()
        contentItem: Column {
            spacing: 12
            Text { text: "Avatar Required"; font.family: AppTheme.fontFamily; font.pixelSize: 18; font.weight: Font.DemiBold; color: chatPage.ink }
            // The text scrolls when the window is too short for it.
            Flickable {
                objectName: "chatPageAvatarText"
                width: avatarDialog.availableWidth
                height: Math.min(contentHeight, Math.max(40, chatPage.height - 200))
                contentWidth: width
                contentHeight: contentItem.childrenRect.height
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                Column {
                    width: parent.width
                    spacing: 12
                    Text {
                        width: parent.width
                        wrapMode: Text.WordWrap
                        text: "You need to select an avatar before proceeding with this action."
                        font.family: AppTheme.fontFamily; font.pixelSize: 14; color: "#B0B0B0"
                    }
                    Text {
                        width: parent.width
                        wrapMode: Text.WordWrap
                        text: "Would you like to select an avatar now?"
                        font.family: AppTheme.fontFamily; font.pixelSize: 14; color: "#B0B0B0"
                    }
                }
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                Button {
                    objectName: "chatPageAvatarCancel"
                    text: "Cancel"
                    flat: true
                    contentItem: Text {
                        text: "Cancel"
                        font.family: AppTheme.fontFamily; font.pixelSize: 14
                        color: "grey"
                        horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
                    }
                    onClicked: avatarDialog.close()
                }
                Button {
                    objectName: "chatPageAvatarSelect"
                    text: "Select Avatar"
                    flat: true
                    contentItem: Text {
                        text: "Select Avatar"
                        font.family: AppTheme.fontFamily; font.pixelSize: 14; font.weight: Font.Medium
                        color: "#03A9F4"
                        horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
                    }
                    onClicked: { avatarDialog.close(); Navigator.push("SettingsView", {}, true) }
                }
            }
        }
    }
}
