import QtQuick
import QtQuick.Controls
import Quillmere

// The home area's side menu, sliding in from the left: the avatar switcher, the
// agent and the menu entries in three cards. It does not navigate by itself: a tap
// closes it and reports the entry's item through `selected` to the owning screen.
// Back (or Escape) closes it and keeps the page. While open it covers the floating
// assistant button.
Drawer {
    id: drawer
    objectName: "commonTopMenuDrawer"
    // The item whose entry shows as selected (-1: none).
    property int currentItem: -1
    // The number of activity items waiting on the person (-1: no activity source).
    property int activityCount: -1
    // What lies behind the panel, blurred under it when given.
    property Item backdrop: null
    signal selected(int item)

    readonly property bool light: AppTheme.isLightMode

    edge: Qt.LeftEdge
    width: Math.min((parent ? parent.width : 400) * 0.75, 320)
    height: parent ? parent.height : 600
    modal: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.25) }

    function choose(item) {
        close()
        selected(item)
    }

    background: CommonTopMenuPanel {
        backdrop: drawer.backdrop
        light: drawer.light
    }

    // The cards scroll in the panel; while shown they cover the floating assistant
    // button. They are the drawer's children rather than its contentItem: Qt Quick
    // Controls defers making a contentItem, which it cannot do for one that holds ids.
    CoversAgentButton {
        objectName: "commonTopMenuCover"
        anchors.fill: parent
        implicitWidth: 0
        implicitHeight: 0
        Flickable {
            anchors.fill: parent
            contentHeight: cardsColumn.implicitHeight + 32
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Column {
                id: cardsColumn
                x: 14
                y: 16
                width: parent.width - 28
                spacing: 14

                AvatarSwitcherTile {
                    objectName: "drawerAvatarSwitcher"
                    width: parent.width
                    frame: Component { MenuCardFrame {} }
                    // Its avatar list and user document are followed only while the drawer shows.
                    following: drawer.visible
                    onSwitched: drawer.close()
                }

                CommonTopMenuCards {
                    width: parent.width
                    currentItem: drawer.currentItem
                    activityCount: drawer.activityCount
                    onEntryTapped: function(entry) {
                        if (entry.agent) {
                            drawer.close()
                            NavigationRequests.request("agent_chat")
                        } else {
                            drawer.choose(entry.item)
                        }
                    }
                }
            }
        }
    }
    onAboutToShow: AgentRegistry.ensureLoaded()
}
