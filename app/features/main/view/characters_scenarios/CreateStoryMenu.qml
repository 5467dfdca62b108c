pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// "Create Character" and "Create Scene": open() shows the menu once an avatar is
// chosen, else a dialog that leads to My Avatars. An entry opens the create sheet.
Item {
    id: host
    objectName: "createStoryMenu"
    anchors.fill: parent
    readonly property CreateMenuController controller: menu
    // What a host may set: the menu's panel and tile tint, a second line of the avatar
    // dialog and the screen its "Select Avatar" opens.
    property color panelColor: AppTheme.sheetBackground
    property real tileOpacity: 0.15
    property string avatarFollowUp: ""
    property string avatarScreen: "AvatarsView"
    property color selectColor: AppTheme.accentColor
    // A character or scene was made from this menu.
    signal creationCompleted()

    function open() { menu.open() }

    CreateMenuController {
        id: menu
        onMenuRequested: sheet.open()
        onAvatarRequired: avatarDialog.open()
    }

    Popup {
        id: sheet
        objectName: "createStoryMenuSheet"
        modal: true
        dim: true
        // 16 round the rows, and so 16 under the last one (a desktop window has no bottom inset).
        padding: 16
        width: Math.min(host.width, 560)
        height: menuColumn.implicitHeight + 32
        x: (host.width - width) / 2
        y: host.height - height
        background: Rectangle {
            objectName: "createStoryMenuPanel"
            color: host.panelColor
            radius: 20
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 20; color: parent.color }
        }
        // A drag down on the sheet puts it away.
        DragHandler {
            objectName: "createStoryMenuDrag"
            target: null
            xAxis.enabled: false
            onActiveChanged: if (!active && translation.y > 48) sheet.close()
        }
        Column {
            id: menuColumn
            width: sheet.availableWidth
            spacing: 8
            Rectangle { objectName: "createStoryMenuHandle"; anchors.horizontalCenter: parent.horizontalCenter; width: 40; height: 4; radius: 2; color: AppTheme.dividerColor }
            Repeater {
                model: menu.entries
                delegate: Rectangle {
                    id: entry
                    required property var modelData
                    readonly property color tint: modelData.kind === "scenario" ? "#FF8B5CF6" : "#FF3B82F6"
                    objectName: "createStoryMenuEntry_" + modelData.kind
                    width: menuColumn.width
                    height: 64
                    radius: 14
                    color: "transparent"
                    Rectangle {
                        x: 8
                        anchors.verticalCenter: parent.verticalCenter
                        width: 44
                        height: 44
                        radius: 12
                        color: Qt.rgba(entry.tint.r, entry.tint.g, entry.tint.b, host.tileOpacity)
                        QmIcon {
                            anchors.centerIn: parent
                            size: 22
                            color: entry.tint
                            markup: entry.modelData.kind === "scenario"
                                    ? '<path d="M4 10h16v10H4zM4 10l2-5 14 0-2 5M9 5l-1 5M15 5l-1 5"/>'
                                    : '<path d="M10 11a4 4 0 1 0 0-8 4 4 0 0 0 0 8zM3 21a7 7 0 0 1 14 0M19 8v6M16 11h6"/>'
                        }
                    }
                    Column {
                        x: 64
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        Text {
                            objectName: "createStoryMenuTitle"
                            text: entry.modelData.title
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 15
                            font.weight: Font.DemiBold
                            color: AppTheme.textPrimary
                        }
                        Text {
                            text: entry.modelData.subtitle
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 12
                            color: AppTheme.textSecondary
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: {
                            sheet.close()
                            createSheet.kind = entry.modelData.kind
                            createSheet.open()
                        }
                    }
                }
            }
        }
    }

    Popup {
        id: avatarDialog
        objectName: "createStoryAvatarDialog"
        modal: true
        dim: true
        closePolicy: Popup.CloseOnEscape
        padding: 20
        width: Math.min(host.width - 48, 420)
        height: dialogColumn.implicitHeight + 40
        x: (host.width - width) / 2
        y: (host.height - height) / 2
        background: Rectangle { color: AppTheme.sheetBackground; radius: 18 }
        Column {
            id: dialogColumn
            width: avatarDialog.availableWidth
            spacing: 12
            Text {
                text: "Avatar Required"
                font.family: AppTheme.fontFamily
                font.pixelSize: 18
                font.weight: Font.Bold
                color: AppTheme.textPrimary
            }
            Text {
                objectName: "createStoryAvatarText"
                width: avatarDialog.availableWidth
                wrapMode: Text.Wrap
                text: "You need to select an avatar before creating a character or scene."
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                color: AppTheme.textSecondary
            }
            Text {
                objectName: "createStoryAvatarFollowUp"
                visible: host.avatarFollowUp.length > 0
                width: avatarDialog.availableWidth
                wrapMode: Text.Wrap
                text: host.avatarFollowUp
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                color: AppTheme.textSecondary
            }
            Row {
                anchors.right: parent.right
                spacing: 16
                Text {
                    objectName: "createStoryAvatarCancel"
                    text: "Cancel"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    color: AppTheme.textSecondary
                    MouseArea { anchors.fill: parent; anchors.margins: -6; onClicked: avatarDialog.close() }
                }
                Text {
                    objectName: "createStoryAvatarSelect"
                    text: "Select Avatar"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    font.weight: Font.Bold
                    color: host.selectColor
                    MouseArea {
                        anchors.fill: parent
                        anchors.margins: -6
                        onClicked: {
                            avatarDialog.close()
                            Navigator.push(host.avatarScreen, {}, true)
                        }
                    }
                }
            }
        }
    }

    StoryCreateSheet {
        id: createSheet
        parent: host
        onCreated: host.creationCompleted()
    }
}
