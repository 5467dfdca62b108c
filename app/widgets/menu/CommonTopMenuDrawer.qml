import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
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

    background: Item {
        objectName: "commonTopMenuPanel"
        SoftShadow {
            anchors.fill: parent
            radius: 32
            color: Qt.rgba(0, 0, 0, drawer.light ? 0.12 : 0.35)
            offsetX: 4
            offsetY: 0
            blur: 24
        }
        Item {
            anchors.fill: parent
            clip: true
            Item {
                // Frosted: what lies behind is blurred under the panel.
                x: -32
                width: parent.width + 32
                height: parent.height
                visible: drawer.backdrop !== null
                ShaderEffectSource {
                    id: behind
                    anchors.fill: parent
                    visible: false
                    sourceItem: drawer.backdrop
                    sourceRect: Qt.rect(-32, 0, drawer.width + 32, drawer.height)
                }
                FastBlur { id: blurred; anchors.fill: parent; radius: 36; source: behind; visible: false }
                Rectangle { id: frostMask; anchors.fill: parent; radius: 32; visible: false }
                OpacityMask { anchors.fill: parent; source: blurred; maskSource: frostMask }
            }
            Rectangle {
                objectName: "commonTopMenuPanelFill"
                x: -32
                width: parent.width + 32
                height: parent.height
                radius: 32
                color: drawer.light ? AppTheme.scaffoldBackground : "transparent"
                gradient: drawer.light ? null : veil
                border.width: 1
                border.color: AppTheme.cardBorderColor
                Gradient {
                    id: veil
                    GradientStop { position: 0.0; color: Qt.rgba(0, 0, 0, 0.08) }
                    GradientStop { position: 1.0; color: Qt.rgba(0, 0, 0, 0.16) }
                }
            }
        }
    }

    contentItem: CoversAgentButton {
        objectName: "commonTopMenuCover"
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
                    onSwitched: drawer.close()
                }

                Repeater {
                    model: CommonTopMenu.cards
                    delegate: Item {
                        id: card
                        required property var modelData
                        objectName: "menuCard"
                        width: cardsColumn.width
                        height: cardBody.implicitHeight
                        MenuCardFrame { anchors.fill: parent }
                        Column {
                            id: cardBody
                            width: parent.width
                            topPadding: 12
                            bottomPadding: 6
                            Text {
                                objectName: "menuCardCaption"
                                x: 16
                                bottomPadding: 4
                                text: card.modelData.caption
                                font.family: AppTheme.fontFamily
                                font.pixelSize: QmScale.sp(13)
                                font.weight: Font.Medium
                                color: AppTheme.textSecondary
                            }
                            Repeater {
                                model: card.modelData.entries
                                delegate: Column {
                                    required property var modelData
                                    required property int index
                                    width: cardBody.width
                                    Rectangle {
                                        visible: index > 0
                                        x: 16 + 24 + 14
                                        width: parent.width - x
                                        height: 1
                                        color: AppTheme.dividerColor
                                    }
                                    CommonTopMenuEntry {
                                        objectName: modelData.agent ? "menuEntryAgent" : "menuEntry_" + modelData.text
                                        width: parent.width
                                        model: modelData
                                        label: modelData.agent ? (AgentRegistry.primaryName !== ""
                                                                  ? AgentRegistry.primaryName : "Companion")
                                                               : modelData.text
                                        selected: !modelData.agent && modelData.item === drawer.currentItem
                                        activityCount: drawer.activityCount
                                        onTapped: {
                                            if (modelData.agent) {
                                                drawer.close()
                                                NavigationRequests.request("agent_chat")
                                            } else {
                                                drawer.choose(modelData.item)
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
    onAboutToShow: AgentRegistry.ensureLoaded()
}
