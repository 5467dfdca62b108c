pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// One activity card on the activity page: its title, the status line that follows its
// run, its due time or the control at its end, and its actions in a menu (a hover
// button on wide windows, a long press below 620). Inside a grouped list the slot
// flags draw the cards of one group as one rounded box with dividers. The board names
// the view "row_" and the card id.
//
// The card's body is drawn by one item (TaskCardBody); what takes input or moves is
// made only while it is needed (ActivityTaskCardExtras): the "More actions" button
// while the card is hovered, focused or its menu is open, the watch-live button for a
// working card with a computer, the busy bar while an action runs, the tooltips while
// hovered, the request row of a card that waits on the person.
Item {
    id: root

    // ---- inputs: the model's own (aliases cost no binding each) ----
    property alias controller: m.controller
    property alias cardId: m.cardId
    // "full", "timeOnly" or "dayFirst".
    property alias timeBlock: m.timeBlock
    property alias hasSlot: m.hasSlot
    property alias slotFirst: m.slotFirst
    property alias slotLast: m.slotLast
    property alias slotNotFirst: m.slotNotFirst
    property alias slotFramed: m.slotFramed
    property alias focused: m.focused
    // The window is at least 620 wide: a hover menu; else a long-press menu. It follows
    // the window the card is in, and keeps its value while the card is in none.
    property alias wide: m.wide

    // Opens the card editor for the card.
    signal editRequested(string cardId)

    readonly property ActivityTaskCardModel model: m
    // The view's own state: hovered on a wide window.
    readonly property bool hovered: body.hovered && root.wide
    // The actions menu is open.
    readonly property bool menuShown: root.actionsMenu !== null && root.actionsMenu.visible
    readonly property bool showMore: m.wide && m.hasActions
    // The "More actions" button shows: hovered, the card or the button itself focused from
    // the keyboard (the parts' loader, a focus scope, holds the keys while the button has
    // them: Tab from the card to the button must not unmake it), or its menu open.
    readonly property bool moreWanted: root.hovered || root.menuShown || body.activeFocus || extras.activeFocus
    // The button is still fading out.
    property bool moreFading: false

    // A card the controller no longer has draws nothing.
    visible: m.found
    implicitWidth: 360
    implicitHeight: m.found ? body.implicitHeight + root.talkNoticeHeight + root.notSavedHeight + m.marginBottom : 0
    readonly property real talkNoticeHeight: talkNotice.active ? talkNotice.implicitHeight + 6 : 0
    readonly property real notSavedHeight: notSavedLine.active ? notSavedLine.implicitHeight + 4 : 0

    // The card's model, declared first: its inputs are bound before the view's bindings
    // read it, so that they read what it shows once.
    ActivityTaskCardModel {
        id: m
        windowWidth: root.Window.width
        onEditRequested: id => root.editRequested(id)
        onAssignMenuRequested: {
            if (root.assignMenu === null)
                root.makeAssignMenu()
            root.assignMenu.open()
        }
        onRequestDialogRequested: {
            if (root.askDialog === null)
                root.askDialog = Qt.createComponent("ActivityTaskCardAskDialog.qml").createObject(root, { card: m })
            root.askDialog.open()
        }
        onRequestDialogDone: {
            if (root.askDialog !== null)
                root.askDialog.close()
        }
    }

    // ---- the frame and what it shows ----
    TaskCardBody {
        id: body
        objectName: "row_frame"
        width: root.width
        height: implicitHeight
        card: m
        showMore: root.showMore

        // Taps on the body, under the controls: a control takes its own presses.
        tapEnabled: !m.isRequest
        onTapped: {
            if (!m.busy)
                m.open()
        }
        onLongPressed: (scenePosition) => {
            if (!root.wide && !m.busy && m.hasActions) {
                const at = root.mapFromItem(null, scenePosition.x, scenePosition.y)
                root.openMenuAt(at.x, at.y)
            }
        }
        // The card takes the keyboard where its "More actions" button is: Space, Return
        // or Enter open the menu.
        activeFocusOnTab: (root.showMore && !m.isRequest) || activeFocus
        // What a screen reader says of the drawn card: its title, status line and time.
        Accessible.role: Accessible.Button
        Accessible.name: m.title
        Accessible.description: root.spokenOf([body.statusText, body.timeTop, body.timeBottom, body.anytimeText])
        onMenuKeyPressed: {
            if (!root.showMore || m.isRequest || m.busy)
                return
            const button = extras.item !== null ? (extras.item as ActivityTaskCardExtras).moreButton : null
            if (button !== null)
                root.openMenuUnder(button.target)
        }

        // The parts over the body that take input or move, as its children: they keep
        // it hovered while the pointer is over them and take their own presses before
        // its tap handler. Made only while one of them is needed.
        Loader {
            id: extras
            anchors.fill: parent
            source: m.isRequest || m.isAskCard || m.busy || body.faceImage !== "" || root.moreWanted
                    || root.moreFading || body.hovered
                    || (root.wide && m.trailing === "chevron" && m.watchExecutor.length > 0)
                    ? "ActivityTaskCardExtras.qml" : ""
            onLoaded: {
                const parts = item as ActivityTaskCardExtras
                parts.card = m
                parts.body = body
                parts.hovered = Qt.binding(() => root.hovered)
                parts.pointerOver = Qt.binding(() => body.hovered)
                parts.showMore = Qt.binding(() => root.showMore)
                parts.moreWanted = Qt.binding(() => root.moreWanted)
                parts.requestMoreShown = Qt.binding(() => root.hovered || root.menuShown)
                parts.wide = Qt.binding(() => root.wide)
                parts.moreClicked.connect(target => root.openMenuUnder(target))
                parts.moreFadingChanged.connect(() => root.moreFading = parts.moreFading)
            }
        }
    }

    // The keys' ring round the card while it holds them (Tab reaches the card where its
    // "More actions" button is; the body draws no ring of its own).
    Rectangle {
        objectName: "row_focus_ring"
        x: body.x
        y: body.y
        width: body.width
        height: body.height
        radius: 12
        color: "transparent"
        border.width: 2
        border.color: AppTheme.textPrimary
        visible: body.activeFocus
    }

    // A "Talk about this" from the card's menu that found no chat says so under the
    // card, for as long as TalkAbout keeps the words; made only then.
    Loader {
        id: talkNotice
        objectName: "row_talk_notice"
        x: body.textX
        y: body.height + 6
        width: Math.max(0, Math.min(body.textWidth, root.width - x))
        active: m.talkId !== "" && TalkAbout.failedId === m.talkId && TalkAbout.failure !== ""
        // By its address: a bound component is not made in a loader's context on this Qt.
        source: active ? "qrc:/qt/qml/Quillmere/features/main/view/search_agent/cards/TalkAboutNotice.qml" : ""
        onLoaded: {
            const notice = item as TalkAboutNotice
            notice.kind = Qt.binding(() => m.talkKind)
            notice.cardId = Qt.binding(() => m.talkId)
        }
    }

    // A change the disk refused: the card stands as the person left it and says so under
    // its body until it is saved; made only then.
    Loader {
        id: notSavedLine
        objectName: "row_not_saved"
        x: body.textX
        y: body.height + root.talkNoticeHeight + 4
        width: Math.max(0, Math.min(body.textWidth, root.width - x))
        active: m.notSaved !== ""
        source: active ? "ActivityTaskCardNotSaved.qml" : ""
        onLoaded: (item as ActivityTaskCardNotSaved).words = Qt.binding(() => m.notSaved)
    }

    // Opens the menu under a button, its right edge at the button's.
    // The words that are not empty, joined by commas.
    function spokenOf(parts) {
        let words = ""
        for (const part of parts) {
            if (part.length > 0)
                words += (words.length > 0 ? ", " : "") + part
        }
        return words
    }
    function openMenuUnder(target) {
        const menu = root.menu()
        const below = target.mapToItem(root, target.width, target.height)
        root.openMenuAt(below.x - menu.width, below.y)
    }

    // Opens the menu of the card's actions with its top left corner at (x, y) of the card.
    function openMenuAt(x, y) {
        const menu = root.menu()
        menu.x = Math.max(0, x)
        menu.y = y
        menu.open()
    }

    // ---- the menu of the card's actions, the ask dialog, the assign menu ----
    // Each is made when it is first opened (most cards never open theirs) and kept, so a
    // chosen entry outlives the menu's closing.
    property Menu actionsMenu: null
    property Popup askDialog: null
    property Popup assignMenu: null

    function makeAssignMenu() {
        const menu = Qt.createComponent("AssignMenu.qml").createObject(root)
        menu.entries = Qt.binding(() => m.assignees)
        menu.title = Qt.binding(() => m.assignTitle)
        menu.chosen.connect(id => m.chooseAssignee(id))
        menu.closed.connect(() => m.chooseAssignee(""))
        root.assignMenu = menu
    }

    // The menu, made on first use with the card's model.
    function menu() {
        if (root.actionsMenu === null)
            root.actionsMenu = Qt.createComponent("ActivityTaskCardMenu.qml").createObject(root, { card: m, parent: root })
        return root.actionsMenu
    }
}
