pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The who-filter of a board's header: a chip 40 high that names whose cards the board
// shows (one line, cut beyond 140 px) with a down chevron, tinted with the accent
// while it narrows the board. A click opens the menu of everyone, the person, the
// agents and the avatars under it; choosing one sets the board's filter.
AbstractButton {
    id: chip
    objectName: "activityWhoFilter"

    // The board whose filter the chip shows and sets (its controller).
    property alias host: who.host
    readonly property ActivityWhoFilterModel whoFilter: who
    readonly property color ink: who.accented ? AppTheme.accentInk : AppTheme.textPrimary
    readonly property real labelMaxWidth: 140

    implicitHeight: 40
    leftPadding: 14
    rightPadding: 10
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    text: who.label

    ToolTip.visible: hovered && !menu.visible
    ToolTip.delay: 500
    ToolTip.text: who.tooltip

    onClicked: menu.opened ? menu.close() : menu.open()

    ActivityWhoFilterModel { id: who }

    background: Rectangle {
        objectName: "activityWhoFilterChip"
        implicitHeight: 40
        radius: height / 2
        color: who.accented ? Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.16)
                            : AppTheme.inputBackground
        border.width: chip.visualFocus ? 2 : (who.accented ? 0 : 1)
        border.color: chip.visualFocus ? AppTheme.accentColor : AppTheme.cardBorderColor
    }

    contentItem: Row {
        spacing: 4
        Text {
            objectName: "activityWhoFilterLabel"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, chip.labelMaxWidth)
            text: who.label
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: chip.ink
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
            font.weight: Font.DemiBold
        }
        QmIcon {
            objectName: "activityWhoFilterChevron"
            anchors.verticalCenter: parent.verticalCenter
            size: 18
            color: chip.ink
            markup: '<path d="m6 9 6 6 6-6"/>'
        }
    }

    Menu {
        id: menu
        objectName: "activityWhoFilterMenu"
        y: chip.height + 4
        padding: 6
        background: Rectangle {
            implicitWidth: 220
            color: AppTheme.sheetBackground
            radius: 12
            border.color: AppTheme.cardBorderColor
        }

        Repeater {
            model: who.entries
            MenuItem {
                id: entry
                required property var modelData
                readonly property bool divider: entry.modelData.divider
                objectName: divider ? "activityWhoFilterDivider" : "activityWhoFilterEntry"
                enabled: !divider
                text: entry.modelData.label
                implicitHeight: divider ? 9 : 36
                leftPadding: 12
                rightPadding: 12
                contentItem: Text {
                    visible: !entry.divider
                    text: entry.text
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    verticalAlignment: Text.AlignVCenter
                    color: AppTheme.textPrimary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                }
                background: Rectangle {
                    radius: 8
                    color: entry.highlighted && !entry.divider
                           ? Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.12)
                           : "transparent"
                    Rectangle {
                        visible: entry.divider
                        anchors.verticalCenter: parent.verticalCenter
                        x: entry.leftPadding
                        width: parent.width - entry.leftPadding - entry.rightPadding
                        height: 1
                        color: AppTheme.dividerColor
                    }
                }
                onTriggered: who.choose(entry.modelData.value)
            }
        }
    }
}
