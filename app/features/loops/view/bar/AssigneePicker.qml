pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The small control that says who a new card is for: the assignee's face and name
// ("Me" without one), filled with the accent once somebody is chosen. A click opens
// the menu of everyone the person can give a card to; choosing one gives its id
// through `picked` (empty for the person).
AbstractButton {
    id: picker
    objectName: "assignee_picker"

    // The chosen assignee id; empty for the person.
    property alias value: who.value
    readonly property AssigneePickerModel model: who
    readonly property color tint: AppTheme.accentColor

    signal picked(string assigneeId)

    leftPadding: 6
    topPadding: 5
    rightPadding: 9
    bottomPadding: 5
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    text: who.name

    ToolTip.visible: hovered && !menu.visible
    ToolTip.delay: 500
    ToolTip.text: who.tooltip

    onClicked: menu.opened ? menu.close() : menu.open()

    AssigneePickerModel {
        id: who
        onPicked: assigneeId => picker.picked(assigneeId)
    }

    background: Rectangle {
        objectName: "assignee_picker_box"
        radius: 7
        color: picker.value !== "" ? Qt.rgba(picker.tint.r, picker.tint.g, picker.tint.b, 0.16) : "transparent"
        border.width: picker.visualFocus ? 2 : 1
        border.color: picker.visualFocus ? AppTheme.accentColor
                      : (picker.value !== "" ? Qt.rgba(picker.tint.r, picker.tint.g, picker.tint.b, 0.40)
                                             : AppTheme.cardBorderColor)
    }

    contentItem: Row {
        spacing: 6
        AssigneeFace {
            anchors.verticalCenter: parent.verticalCenter
            size: 17
            assignee: who.face
        }
        Text {
            objectName: "assignee_picker_name"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, 140)
            text: who.name
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: picker.value !== "" ? AppTheme.accentColor : AppTheme.textHint
            font.family: AppTheme.fontFamily
            font.pointSize: 11.5 * 72 / 96 // 11.5 px
            font.weight: Font.DemiBold
        }
    }

    Menu {
        id: menu
        objectName: "assignee_picker_menu"
        y: picker.height + 4
        padding: 6
        background: Rectangle {
            implicitWidth: 220
            color: AppTheme.sheetBackground
            radius: 12
            border.color: AppTheme.cardBorderColor
        }

        Repeater {
            model: who.everyone
            MenuItem {
                id: entry
                required property var modelData
                objectName: "assignee_pick_" + entry.modelData.id
                text: entry.modelData.name
                implicitHeight: 40
                leftPadding: 10
                rightPadding: 12
                contentItem: Row {
                    spacing: 10
                    AssigneeFace {
                        anchors.verticalCenter: parent.verticalCenter
                        size: 20
                        assignee: entry.modelData
                    }
                    Text {
                        objectName: "assignee_pick_label"
                        anchors.verticalCenter: parent.verticalCenter
                        width: entry.availableWidth - 30
                        text: entry.text
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: AppTheme.textPrimary
                        font.family: AppTheme.fontFamily
                        font.pointSize: 13.5 * 72 / 96 // 13.5 px
                    }
                }
                background: Rectangle {
                    radius: 8
                    color: entry.highlighted
                           ? Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.12)
                           : "transparent"
                }
                onTriggered: who.pick(entry.modelData.id)
            }
        }
    }
}
