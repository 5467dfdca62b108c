pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The menu of a card's actions: one entry per action, and the reason an action is
// missing (the note) last. Made when the card's menu first opens.
Menu {
    id: menu

    required property ActivityTaskCardModel card

    objectName: "row_menu"
    enabled: !menu.card.busy
    padding: 6
    background: Rectangle {
        implicitWidth: 220
        color: AppTheme.sheetBackground
        radius: 12
        border.color: AppTheme.cardBorderColor
    }

    Repeater {
        model: menu.card.actions
        MenuItem {
            id: entry
            required property var modelData
            objectName: "row_action_" + entry.modelData.id
            text: entry.modelData.label
            implicitHeight: 44
            leftPadding: 12
            rightPadding: 12
            contentItem: Text {
                text: entry.text
                textFormat: Text.PlainText
                elide: Text.ElideRight
                verticalAlignment: Text.AlignVCenter
                color: AppTheme.textPrimary
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
            }
            background: Rectangle {
                radius: 8
                color: entry.highlighted ? Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.12)
                                         : "transparent"
            }
            onTriggered: menu.card.perform(entry.modelData.id)
        }
    }
    MenuItem {
        id: noteItem
        objectName: "row_menu_note"
        enabled: false
        visible: menu.card.menuNote.length > 0
        height: visible ? 48 : 0
        implicitHeight: 48
        text: menu.card.menuNote
        leftPadding: 12
        rightPadding: 12
        contentItem: Text {
            text: noteItem.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            verticalAlignment: Text.AlignVCenter
            color: AppTheme.textSecondary
            font.family: AppTheme.fontFamily
            font.pixelSize: 12
        }
        background: Item {}
    }
}
