import QtQuick
import Quillmere

// The chip at the head of a conversation list that narrows the lists to the chats that
// wait on the person: a pill with an accent dot and "Waiting on you (<n>)", filled in
// the accent while the filter is on. Nothing is drawn while no chat waits (a filter
// left on is then switched off, and the pill is not made). A tap turns the filter over.
Item {
    id: chip
    objectName: "chatsWaitingChip"

    // The room around the pill.
    property real margin: 0

    readonly property int count: chipState.count
    readonly property bool on: chipState.filterOn

    ChatsWaitingChipState {
        id: chipState
    }

    visible: chipState.count > 0
    implicitWidth: visible ? pill.implicitWidth + 2 * margin : 0
    implicitHeight: visible ? pill.implicitHeight + 2 * margin : 0
    width: implicitWidth
    height: implicitHeight

    Accessible.role: Accessible.Button
    Accessible.name: chipState.text
    Accessible.checkable: true
    Accessible.checked: chipState.filterOn
    Accessible.onPressAction: chipState.toggle()

    // The pill, made while a chat waits.
    // qmllint disable unqualified
    Loader {
        id: pill
        active: chipState.count > 0
        x: chip.margin
        y: chip.margin
        sourceComponent: Rectangle {
            objectName: "chatsWaitingPill"
            width: words.implicitWidth + 8 + 8 + 2 * 14
            height: Math.max(36, words.implicitHeight + 16)
            radius: 20
            color: chipState.filterOn ? Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.14)
                                      : "transparent"
            border.width: 1
            border.color: chipState.filterOn
                          ? Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.40)
                          : AppTheme.cardBorderColor

            Row {
                anchors.verticalCenter: parent.verticalCenter
                x: 14
                spacing: 8
                Rectangle {
                    width: 8
                    height: 8
                    radius: 4
                    color: AppTheme.accentColor
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    id: words
                    objectName: "chatsWaitingChipText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: chipState.text
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 13
                    font.weight: chipState.filterOn ? Font.DemiBold : Font.Medium
                    color: chipState.filterOn ? AppTheme.accentInk : AppTheme.textSecondary
                }
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: chipState.toggle()
            }
        }
    }
}
