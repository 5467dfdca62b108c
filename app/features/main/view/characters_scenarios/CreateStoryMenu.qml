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
        padding: 16
        width: Math.min(host.width, 560)
        height: menuColumn.implicitHeight + 32
        x: (host.width - width) / 2
        y: host.height - height
        background: Rectangle {
            color: AppTheme.sheetBackground
            radius: 20
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 20; color: parent.color }
        }
        Column {
            id: menuColumn
            width: sheet.availableWidth
            spacing: 8
            Rectangle { anchors.horizontalCenter: parent.horizontalCenter; width: 40; height: 4; radius: 2; color: AppTheme.dividerColor }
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
                        color: Qt.rgba(entry.tint.r, entry.tint.g, entry.tint.b, 0.15)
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
            Item { width: 1; height: 8 }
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
                    color: AppTheme.accentColor
                    MouseArea {
                        anchors.fill: parent
                        anchors.margins: -6
                        onClicked: {
                            avatarDialog.close()
                            Navigator.push("AvatarsView", {}, true)
                        }
                    }
                }
            }
        }
    }

    StoryCreateSheet {
        id: createSheet
        parent: host
    }
}
