pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The active board's title with a chevron; its menu lists the boards (a delete button
// on each but the main board), "New board" and, on a board of one's own, "Rename this
// board".
Item {
    id: switcher
    required property ActivityPageModel activity
    // "large" (the top of the list), "desk" (the desk header) or "plain".
    property string form: "plain"
    signal askForName(string title, string initial, var then)

    objectName: "board_switcher"
    implicitWidth: face.implicitWidth
    implicitHeight: Math.max(36, face.implicitHeight)

    Row {
        id: face
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        Text {
            objectName: "board_switcher_title"
            anchors.verticalCenter: parent.verticalCenter
            text: switcher.activity.activeBoardTitle
            textFormat: Text.PlainText
            elide: Text.ElideRight
            width: Math.min(implicitWidth, 360)
            color: AppTheme.textPrimary
            font.family: AppTheme.fontFamily
            font.pixelSize: switcher.form === "large" ? 32 : switcher.form === "desk" ? 26 : 20
            font.weight: switcher.form === "plain" ? Font.DemiBold : Font.Bold
            font.letterSpacing: switcher.form === "large" ? -0.6 : 0
        }
        QmIcon {
            anchors.verticalCenter: parent.verticalCenter
            size: 16
            color: AppTheme.textSecondary
            markup: '<path d="m6 9 6 6 6-6"/>'
        }
    }
    QmTapArea {
        id: area
        anchors.fill: face
        hoverEnabled: true
        name: "Switch board, " + switcher.activity.activeBoardTitle
        onTapped: switcher.openMenu()
    }
    ToolTip.visible: area.containsMouse && !(switcher.boardMenu !== null && switcher.boardMenu.visible)
    ToolTip.delay: 500
    ToolTip.text: "Switch board"

    // The menu is made when it is first opened, and kept.
    property Menu boardMenu: null
    function openMenu() {
        if (switcher.boardMenu === null)
            switcher.boardMenu = menuComponent.createObject(switcher) as Menu
        switcher.boardMenu.open()
    }

    Component {
        id: menuComponent
        Menu {
            id: menu
            objectName: "board_menu"
            parent: switcher
            y: switcher.height + 4
            width: 230 + leftPadding + rightPadding
            Repeater {
                model: switcher.activity.boards
                delegate: Rectangle {
                    id: boardItem
                    required property var modelData
                    objectName: "board_row_" + modelData.id
                    width: 230
                    height: 40
                    radius: 6
                    color: rowArea.containsMouse ? Qt.rgba(AppTheme.textPrimary.r, AppTheme.textPrimary.g, AppTheme.textPrimary.b, 0.06) : "transparent"
                    QmTapArea {
                        id: rowArea
                        anchors.fill: parent
                        hoverEnabled: true
                        role: Accessible.RadioButton
                        name: boardItem.modelData.title
                        checked: boardItem.modelData.current === true
                        onTapped: {
                            menu.close()
                            switcher.activity.switchBoard(boardItem.modelData.id)
                        }
                    }
                    QmIcon {
                        id: boardIcon
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        size: 16
                        color: boardItem.modelData.current ? AppTheme.accentColor : AppTheme.textHint
                        markup: boardItem.modelData.main
                                ? '<rect x="3" y="7" width="18" height="14" rx="2"/><path d="M7 3h10"/>'
                                : '<rect x="3" y="3" width="18" height="18" rx="2"/><path d="M9 3v18M15 3v18"/>'
                    }
                    Text {
                        anchors.left: boardIcon.right
                        anchors.leftMargin: 10
                        anchors.right: trash.left
                        anchors.rightMargin: 6
                        anchors.verticalCenter: parent.verticalCenter
                        text: boardItem.modelData.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: boardItem.modelData.current ? AppTheme.accentColor : AppTheme.textPrimary
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 14
                        font.weight: boardItem.modelData.current ? Font.DemiBold : Font.Normal
                    }
                    ActivityPanelToggle {
                        id: trash
                        objectName: "board_delete_" + boardItem.modelData.id
                        visible: !boardItem.modelData.main
                        anchors.right: parent.right
                        anchors.rightMargin: 6
                        anchors.verticalCenter: parent.verticalCenter
                        width: visible ? 28 : 0
                        height: 28
                        tip: "Delete this board (cards go back)"
                        iconOn: '<path d="M3 6h18M8 6V4h8v2M19 6l-1 14H6L5 6"/>'
                        iconOff: iconOn
                        onClicked: {
                            menu.close()
                            switcher.activity.deleteBoard(boardItem.modelData.id)
                        }
                    }
                }
            }
            MenuSeparator {}
            MenuItem {
                id: newBoard
                objectName: "board_new"
                text: "New board"
                contentItem: Row {
                    spacing: 10
                    leftPadding: 4
                    QmIcon {
                        objectName: "board_new_icon"
                        anchors.verticalCenter: parent.verticalCenter
                        size: 16
                        color: AppTheme.accentColor
                        markup: '<path d="M12 5v14M5 12h14"/>'
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: newBoard.text
                        textFormat: Text.PlainText
                        color: AppTheme.textPrimary
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 14
                    }
                }
                onTriggered: switcher.askForName("New board", "", (text) => switcher.activity.addBoard(text))
            }
            MenuItem {
                objectName: "board_rename"
                visible: !switcher.activity.activeBoardIsMain
                height: visible ? implicitHeight : 0
                text: "Rename this board"
                onTriggered: switcher.askForName("Rename " + switcher.activity.activeBoardTitle, switcher.activity.activeBoardTitle,
                                              (text) => switcher.activity.renameActiveBoard(text))
            }
        }
    }
}
