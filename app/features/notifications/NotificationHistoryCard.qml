pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// One notification of the history: its status badge and age, its title, its body
// (three lines, or all of it after a tap) and its action chips. A tap elsewhere on
// the card opens its conversation.
Rectangle {
    id: card
    objectName: "historyCard"

    property var entry: ({})
    property color accent: AppTheme.accentColor
    property color mutedSubtle: AppTheme.textHint
    property color mutedText: AppTheme.textSecondary
    signal opened()
    signal bodyToggled()
    signal chipTapped(int chip)
    // The keys came to a part of the card ("card", "body" or "chip:" and its index). The
    // screen keeps the keys' place while the history changes, since the list makes every
    // card anew then.
    signal keysTaken(string part)
    // The part the keys go to on this card ("card", "body" or "chip:" and its index):
    // set by the screen on the card made anew for the notification the keys were on.
    property string keysWanted: ""

    implicitHeight: content.implicitHeight + 28
    height: implicitHeight
    radius: 16
    border.width: 1
    border.color: AppTheme.dividerColor
    color: "transparent"
    Behavior on height { NumberAnimation { duration: 160 } }

    // The card colour fading into the sheet background, corner to corner, under the
    // border.
    QmDiagonalFill {
        objectName: "notificationCardFill"
        anchors.fill: parent
        anchors.margins: card.border.width
        radius: card.radius - card.border.width
        from: AppTheme.cardColor
        to: AppTheme.sheetBackground
    }

    QmTapArea {
        anchors.fill: parent
        ringRadius: 14
        readonly property bool wanted: card.keysWanted === "card"
        onWantedChanged: if (wanted) forceActiveFocus(Qt.TabFocusReason)
        onActiveFocusChanged: if (activeFocus) card.keysTaken("card")
        role: Accessible.ListItem
        name: (card.entry.title || "") + (card.entry.body ? ": " + card.entry.body : "")
        description: "Opens the chat"
        onTapped: card.opened()
    }

    Column {
        id: content
        x: 14
        y: 14
        width: card.width - 28
        spacing: 8

        Item {
            width: parent.width
            height: badge.height
            Rectangle {
                id: badge
                objectName: "historyStatusBadge"
                width: badgeRow.implicitWidth + 16
                height: 24
                radius: 12
                color: Qt.rgba(Qt.color(card.entry.statusColor).r, Qt.color(card.entry.statusColor).g, Qt.color(card.entry.statusColor).b, 0.15)
                Row {
                    id: badgeRow
                    anchors.centerIn: parent
                    spacing: 5
                    Text { anchors.verticalCenter: parent.verticalCenter; text: card.entry.statusIcon; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 11; color: card.entry.statusColor }
                    Text {
                        objectName: "historyStatusLabel"
                        anchors.verticalCenter: parent.verticalCenter
                        text: card.entry.statusLabel
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: card.entry.statusColor
                    }
                }
            }
            Text {
                objectName: "historyAge"
                visible: card.entry.hasAge
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                text: card.entry.age
                font.family: AppTheme.fontFamily
                font.pixelSize: 12
                color: card.mutedSubtle
            }
        }
        Text {
            objectName: "historyTitle"
            visible: text.length > 0
            width: parent.width
            text: card.entry.title
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: AppTheme.fontFamily
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: AppTheme.textPrimary
        }
        Text {
            id: bodyText
            objectName: "historyBody"
            visible: text.length > 0
            width: parent.width
            text: card.entry.body
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            maximumLineCount: card.entry.expanded ? 100000 : 3
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
            lineHeight: 1.25
            color: card.mutedText
            QmTapArea {
                anchors.fill: parent
                // A Tab stop and named for a reader only where there is more to show or
                // less: a body of three lines or fewer is whole already (a click on it
                // still toggles, as ever, to no change).
                readonly property bool cut: bodyText.truncated || (card.entry.expanded && bodyText.lineCount > 3)
                name: !cut ? "" : card.entry.expanded ? "Show less" : "Show all of it"
                readonly property bool wanted: card.keysWanted === "body"
                onWantedChanged: if (wanted) forceActiveFocus(Qt.TabFocusReason)
                onActiveFocusChanged: if (activeFocus) card.keysTaken("body")
                onTapped: card.bodyToggled()
            }
        }
        Flow {
            objectName: "historyChips"
            visible: card.entry.chips.length > 0
            width: parent.width
            spacing: 8
            Repeater {
                model: card.entry.chips
                delegate: Rectangle {
                    id: chip
                    required property var modelData
                    objectName: "historyChip_" + modelData.id
                    readonly property bool busy: card.entry.busy
                    width: chipRow.implicitWidth + 20
                    height: 30
                    radius: 15
                    opacity: busy ? 0.5 : 1
                    color: Qt.rgba(card.accent.r, card.accent.g, card.accent.b, 0.12)
                    border.width: 1
                    border.color: Qt.rgba(card.accent.r, card.accent.g, card.accent.b, 0.4)
                    Row {
                        id: chipRow
                        anchors.centerIn: parent
                        spacing: 6
                        Text { anchors.verticalCenter: parent.verticalCenter; text: chip.modelData.icon; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 12; color: card.accent }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: chip.modelData.label
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: card.accent
                        }
                    }
                    // A busy chip still takes the tap, so it never reaches the card.
                    QmTapArea {
                        anchors.fill: parent
                        ringRadius: 15
                        name: chip.modelData.label
                        description: chip.busy ? "Busy" : ""
                        readonly property bool wanted: card.keysWanted === "chip:" + chip.modelData.index
                        onWantedChanged: if (wanted) forceActiveFocus(Qt.TabFocusReason)
                        onActiveFocusChanged: if (activeFocus) card.keysTaken("chip:" + chip.modelData.index)
                        onTapped: if (!chip.busy) card.chipTapped(chip.modelData.index)
                    }
                }
            }
        }
    }
}
