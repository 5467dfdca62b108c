pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// One line of "who" chips, 32 high: as many leading chips as fit in the row's width,
// each with its count, and when some do not fit a "More" chip (named after the
// selected choice among them) that opens a menu of the others. A tap on a chip or a
// menu entry gives the choice's id through `tapped`.
Item {
    id: row
    objectName: "who_chip_row"

    // The chips in order: maps {"id", "label", "count", "selected"}.
    property var choices: []
    readonly property WhoChipRowModel layout: fit

    signal tapped(string id)

    implicitHeight: 32
    height: 32

    WhoChipRowModel {
        id: fit
        choices: row.choices
        availableWidth: row.width
    }

    // A chip: tinted with the accent while selected, else a faint wash; content centred
    // between insets of 11.
    component WhoChip: AbstractButton {
        id: chip
        property bool selected: false
        implicitHeight: 32
        height: 32
        leftPadding: 11
        rightPadding: 11
        topPadding: 0
        bottomPadding: 0
        hoverEnabled: true
        focusPolicy: Qt.StrongFocus

        background: Rectangle {
            radius: 9
            color: chip.selected
                   ? Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b,
                             AppTheme.isLightMode ? 0.14 : 0.22)
                   : (AppTheme.isLightMode ? Qt.rgba(0x0B / 255, 0x12 / 255, 0x20 / 255, 0.05)
                                           : Qt.rgba(1, 1, 1, 0.07))
            border.width: chip.visualFocus ? 2 : 0
            border.color: AppTheme.accentColor
            // The ripple: a wash while pressed, a lighter one under the pointer.
            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                color: AppTheme.textPrimary
                opacity: chip.pressed ? 0.1 : (chip.hovered ? 0.04 : 0)
                Behavior on opacity { NumberAnimation { duration: 120 } }
            }
        }
    }

    Row {
        objectName: "who_chips"
        spacing: 6

        Repeater {
            model: fit.shown
            WhoChip {
                id: shownChip
                required property var modelData
                objectName: "who_chip_" + shownChip.modelData.id
                width: shownChip.modelData.width
                selected: shownChip.modelData.selected
                text: shownChip.modelData.label
                onClicked: row.tapped(shownChip.modelData.id)

                contentItem: Item {
                    implicitHeight: 32
                    Row {
                        anchors.centerIn: parent
                        spacing: 6
                        Text {
                            objectName: "who_chip_label"
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.min(implicitWidth, 160)
                            text: shownChip.modelData.label
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            color: shownChip.selected ? AppTheme.textPrimary : AppTheme.textSecondary
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                        }
                        Text {
                            objectName: "who_chip_count"
                            anchors.verticalCenter: parent.verticalCenter
                            visible: shownChip.modelData.count > 0
                            text: shownChip.modelData.countText
                            textFormat: Text.PlainText
                            color: AppTheme.textHint
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 13
                            font.weight: Font.Medium
                        }
                    }
                }
            }
        }

        WhoChip {
            id: more
            objectName: "who_more"
            visible: fit.overflows
            width: fit.moreWidth
            selected: fit.moreSelected
            text: fit.moreLabel
            ToolTip.visible: hovered && !(row.moreMenu !== null && row.moreMenu.visible)
            ToolTip.delay: 500
            ToolTip.text: qsTr("More")
            onClicked: row.toggleMenu()

            contentItem: Item {
                implicitHeight: 32
                Row {
                    anchors.centerIn: parent
                    spacing: 4
                    Text {
                        objectName: "who_more_label"
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, 140)
                        text: fit.moreLabel
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: fit.moreSelected ? AppTheme.textPrimary : AppTheme.textSecondary
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                    }
                    QmIcon {
                        objectName: "who_more_icon"
                        anchors.verticalCenter: parent.verticalCenter
                        size: 18
                        color: AppTheme.textSecondary
                        markup: '<path d="m6 9 6 6 6-6"/>'
                    }
                }
            }
        }
    }

    // The menu of the others is made when first opened, and kept.
    property Menu moreMenu: null
    function toggleMenu() {
        if (row.moreMenu === null)
            row.moreMenu = menuComponent.createObject(row) as Menu
        if (row.moreMenu.opened)
            row.moreMenu.close()
        else
            row.moreMenu.open()
    }
    Component {
        id: menuComponent
        Menu {
            id: menu
            parent: more
            objectName: "who_more_menu"
            // The choice taken from the menu, applied once the menu has closed: applying
            // it rebuilds the entries, the chosen one among them.
            property string chosen: ""
            onClosed: {
                const id = menu.chosen
                menu.chosen = ""
                if (id !== "")
                    row.tapped(id)
            }
            y: more.height + 4
            padding: 6
            background: Rectangle {
                implicitWidth: 220
                color: AppTheme.sheetBackground
                radius: 12
                border.color: AppTheme.cardBorderColor
            }

            Repeater {
                model: fit.overflow
                MenuItem {
                    id: entry
                    required property var modelData
                    objectName: "who_more_item_" + entry.modelData.id
                    text: entry.modelData.text
                    // The selected choice carries the check mark.
                    readonly property bool marked: entry.modelData.selected
                    implicitHeight: 48
                    leftPadding: 12
                    rightPadding: 12
                    contentItem: Row {
                        spacing: 10
                        QmIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            size: 18
                            color: AppTheme.accentColor
                            opacity: entry.marked ? 1 : 0
                            markup: '<path d="M20 6 9 17l-5-5"/>'
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            width: entry.availableWidth - 28
                            text: entry.text
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            color: AppTheme.textPrimary
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 14
                            font.weight: entry.marked ? Font.DemiBold : Font.Normal
                        }
                    }
                    indicator: Item {}
                    background: Rectangle {
                        radius: 8
                        color: entry.highlighted
                               ? Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.12)
                               : "transparent"
                    }
                    onTriggered: menu.chosen = entry.modelData.id
                }
            }
        }
    }
}
