pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The desk's header, 44 high: the board switcher, the segments Open, Done and
// Schedule, the "More" menu and, with no panel open, "New".
Item {
    id: header
    required property ActivityPageState screen
    required property ActivityPageModel activity

    height: 44

    ActivityBoardSwitcher {
        id: switcher
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        activity: header.activity
        form: "desk"
        onAskForName: (title, initial, then) => header.askForName(title, initial, then)
    }
    ActivitySegments {
        id: segments
        anchors.left: switcher.right
        anchors.leftMargin: 18
        anchors.verticalCenter: parent.verticalCenter
        items: [
            { id: "tab_open", label: "Open", selected: header.screen.panel !== "schedule" && header.activity.tab === "all" },
            { id: "tab_done", label: "Done", selected: header.screen.panel !== "schedule" && header.activity.tab === "done" },
            { id: "tab_schedule", label: "Schedule", selected: header.screen.panel === "schedule" }
        ]
        onChosen: (id) => {
            if (id === "tab_schedule") {
                header.screen.togglePanel("schedule")
                return
            }
            if (header.screen.panel === "schedule")
                header.screen.closePanel()
            header.activity.tab = id === "tab_done" ? "done" : "all"
        }
    }
    Row {
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        ActivityPanelToggle {
            id: more
            objectName: "activity_more"
            anchors.verticalCenter: parent.verticalCenter
            tip: "More"
            iconOn: '<circle cx="5" cy="12" r="1"/><circle cx="12" cy="12" r="1"/><circle cx="19" cy="12" r="1"/>'
            iconOff: iconOn
            onClicked: header.openMore()
        }
        ActivityButton {
            objectName: "activity_new"
            visible: header.screen.panel === "none"
            anchors.verticalCenter: parent.verticalCenter
            kind: "primary"
            icon: "\uf067"
            label: "New"
            buttonHeight: 36
            action: function() { header.screen.newCard() }
        }
    }
    // The menu and the name dialog are made when first needed, and kept.
    property Menu moreMenu: null
    property ActivityNameDialog nameDialog: null
    property var nameThen: null
    function openMore() {
        if (header.moreMenu === null)
            header.moreMenu = moreMenuComponent.createObject(more) as Menu
        header.moreMenu.open()
    }
    // The name of a new custom column; an answer goes to the board (which ignores a blank one).
    function promptForColumn() {
        header.askForName("New column", "", (text) => header.activity.addColumn(text))
    }
    function askForName(title, initial, handler) {
        if (header.nameDialog === null)
            header.nameDialog = nameDialogComponent.createObject(header) as ActivityNameDialog
        header.nameThen = handler
        header.nameDialog.ask(title, initial)
    }

    Component {
        id: moreMenuComponent
        Menu {
            parent: more
            objectName: "activity_more_menu"
            y: more.height + 4
            MenuItem {
                objectName: "more_places"
                text: header.screen.panel === "map" ? "Hide places" : "Places"
                onTriggered: header.screen.togglePanel("map")
            }
            MenuItem {
                objectName: "more_column"
                visible: header.activity.activeBoardIsMain
                height: visible ? implicitHeight : 0
                text: "Add column"
                onTriggered: header.promptForColumn()
            }
            MenuItem {
                objectName: "more_archived"
                text: "Archived"
                onTriggered: header.screen.openArchive()
            }
        }
    }
    Component {
        id: nameDialogComponent
        ActivityNameDialog {
            onAnswered: (text) => { if (typeof header.nameThen === "function") header.nameThen(text) }
        }
    }
}
