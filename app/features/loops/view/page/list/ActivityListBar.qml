import QtQuick
import QtQuick.Controls
import Quillmere

// Above the list: on the phone the app bar (the board's title once the list scrolled,
// the schedule toggle and the "More" menu); on the narrow desk a 56-high bar with the
// schedule and places toggles, the board switcher and "Archived".
Rectangle {
    id: bar
    required property ActivityPageState screen
    required property ActivityPageModel activity
    property bool phone: true
    property bool titleShown: false

    height: 56
    color: AppTheme.appBarOverlay

    ActivityPanelToggle {
        id: schedule
        objectName: "toggle_schedule"
        anchors.verticalCenter: parent.verticalCenter
        x: bar.phone ? parent.width - 88 : 12
        on: bar.screen.panel === "schedule"
        tip: on ? "Hide schedule" : "Schedule"
        iconOn: '<rect x="3" y="4" width="18" height="18" rx="2" fill="currentColor"/><path d="M16 2v4M8 2v4"/>'
        iconOff: '<rect x="3" y="4" width="18" height="18" rx="2"/><path d="M16 2v4M8 2v4M3 10h18"/>'
        onClicked: bar.screen.togglePanel("schedule")
    }
    // The phone's title and menu.
    Text {
        visible: bar.phone
        anchors.centerIn: parent
        width: Math.min(implicitWidth, parent.width - 200)
        elide: Text.ElideRight
        opacity: bar.titleShown ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 150 } }
        text: bar.activity.activeBoardTitle
        color: AppTheme.textPrimary
        font.family: AppTheme.fontFamily
        font.pixelSize: 17
        font.weight: Font.DemiBold
    }
    ActivityPanelToggle {
        id: more
        objectName: "activity_more"
        visible: bar.phone
        anchors.verticalCenter: parent.verticalCenter
        anchors.right: parent.right
        anchors.rightMargin: 8
        tip: "More"
        iconOn: '<circle cx="5" cy="12" r="1"/><circle cx="12" cy="12" r="1"/><circle cx="19" cy="12" r="1"/>'
        iconOff: iconOn
        onClicked: menu.open()
        Menu {
            id: menu
            y: more.height + 4
            MenuItem {
                text: bar.screen.panel === "map" ? "Hide places" : "Places"
                onTriggered: bar.screen.togglePanel("map")
            }
            MenuItem {
                text: "Archived"
                onTriggered: bar.activity.tab = "archived"
            }
        }
    }
    // The narrow desk's places toggle, switcher and "Archived".
    ActivityPanelToggle {
        id: places
        objectName: "toggle_places"
        visible: !bar.phone
        anchors.verticalCenter: parent.verticalCenter
        anchors.left: schedule.right
        anchors.leftMargin: 4
        on: bar.screen.panel === "map"
        tip: on ? "Hide places" : "Places"
        iconOn: '<path d="M12 22s7-6.1 7-12a7 7 0 0 0-14 0c0 5.9 7 12 7 12z" fill="currentColor"/><circle cx="12" cy="10" r="2.5"/>'
        iconOff: '<path d="M12 22s7-6.1 7-12a7 7 0 0 0-14 0c0 5.9 7 12 7 12z"/><circle cx="12" cy="10" r="2.5"/>'
        onClicked: bar.screen.togglePanel("map")
    }
    ActivityBoardSwitcher {
        visible: !bar.phone
        anchors.verticalCenter: parent.verticalCenter
        anchors.left: places.right
        anchors.leftMargin: 12
        activity: bar.activity
        form: "plain"
        onAskForName: (title, initial, then) => nameDialog.askWith(title, initial, then)
    }
    ActivityButton {
        objectName: "narrow_archived"
        visible: !bar.phone
        anchors.verticalCenter: parent.verticalCenter
        anchors.right: parent.right
        anchors.rightMargin: 12
        kind: "text"
        label: "Archived"
        buttonHeight: 36
        action: function() { bar.screen.openArchive() }
    }
    ActivityNameDialog {
        id: nameDialog
        property var then: null
        function askWith(title, initial, handler) {
            then = handler
            ask(title, initial)
        }
        onAnswered: (text) => { if (typeof then === "function") then(text) }
    }
}
