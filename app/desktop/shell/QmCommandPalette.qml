import QtQuick
import QtQuick.Controls
import Quillmere

// The command palette over the content: a dimmed backdrop (a click closes it) and a
// card with the query field and the results (destinations, then matching songs).
// Down and Up move the selection round, Enter runs it (the palette closes first),
// Escape closes. Every opening starts empty with the first row selected.
Item {
    id: commandPalette
    objectName: "commandPalette"

    property string query: ""
    property int selectedIndex: 0
    readonly property var results: { ShellController.navGroups; return ShellController.paletteResults(query) }
    readonly property int shownIndex: results.length === 0 ? 0 : Math.min(selectedIndex, results.length - 1)

    function move(step) {
        if (results.length === 0)
            return
        selectedIndex = (shownIndex + step + results.length) % results.length
    }
    function runSelection() {
        if (results.length === 0)
            return
        ShellController.runPaletteResult(query, shownIndex)
    }
    onQueryChanged: selectedIndex = 0

    Rectangle {
        objectName: "paletteBackdrop"
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.45)
        MouseArea { anchors.fill: parent; onClicked: ShellController.closePalette() }
    }

    Rectangle {
        id: card
        objectName: "paletteCard"
        width: Math.min(560, parent.width - 32)
        height: Math.min(460, column.implicitHeight + 16)
        x: (parent.width - width) / 2
        // Vertical alignment -0.55 on the scale from -1 (top) to 1 (bottom).
        y: (parent.height - height) * (1 - 0.55) / 2
        radius: 12
        color: QmDt.elevatedBg
        border.width: 1
        border.color: QmDt.borderStrong

        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Down) { commandPalette.move(1); event.accepted = true }
            else if (event.key === Qt.Key_Up) { commandPalette.move(-1); event.accepted = true }
            else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) { commandPalette.runSelection(); event.accepted = true }
            else if (event.key === Qt.Key_Escape) { ShellController.closePalette(); event.accepted = true }
        }
        MouseArea { anchors.fill: parent } // clicks on the card stay on it

        Column {
            id: column
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: 8 }
            spacing: 6
            QmTextField {
                id: field
                objectName: "paletteQuery"
                width: parent.width
                hint: "Go to a section, or play a song…"
                icon: "\uf002"
                autofocus: true
                onEdited: (text) => commandPalette.query = text
                onSubmitted: commandPalette.runSelection()
            }
            QmDivider { width: parent.width; indent: 0 }
            ListView {
                ScrollBar.vertical: QmDesktopScrollBar {}
                id: list
                objectName: "paletteResults"
                width: parent.width
                height: Math.min(contentHeight, 460 - 16 - field.height - 13)
                visible: commandPalette.results.length > 0
                clip: true
                interactive: contentHeight > height
                model: commandPalette.results
                currentIndex: commandPalette.shownIndex
                highlightFollowsCurrentItem: false
                onCurrentIndexChanged: positionViewAtIndex(currentIndex, ListView.Contain)
                delegate: Item {
                    id: row
                    required property var modelData
                    required property int index
                    readonly property bool isSelected: ListView.isCurrentItem
                    objectName: "paletteRow_" + index
                    width: ListView.view.width
                    height: 44
                    Rectangle {
                        anchors.fill: parent
                        radius: 6
                        color: row.isSelected ? QmDt.selected : "transparent"
                    }
                    Item {
                        id: lead
                        x: 10
                        width: 26
                        height: parent.height
                        Image {
                            anchors.centerIn: parent
                            visible: (row.modelData.artwork || "").length > 0
                            width: 26; height: 26
                            source: row.modelData.artwork || ""
                            fillMode: Image.PreserveAspectCrop
                        }
                        QmFaIcon {
                            anchors.centerIn: parent
                            visible: !(row.modelData.artwork || "").length && !(row.modelData.glyph || "").length
                            text: row.modelData.icon
                            size: 14
                            color: row.isSelected ? QmDt.accent : QmDt.textTertiary
                        }
                        QmNavGlyph {
                            anchors.centerIn: parent
                            visible: !(row.modelData.artwork || "").length && (row.modelData.glyph || "").length > 0
                            name: row.modelData.glyph || ""
                            size: 17
                            strokeWidth: 2
                            color: row.isSelected ? QmDt.accent : QmDt.textTertiary
                        }
                    }
                    Column {
                        anchors { left: lead.right; leftMargin: 12; right: enterMark.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                        QmDtText {
                            objectName: "paletteRowTitle"
                            width: parent.width
                            text: row.modelData.title
                            font.weight: 600
                            color: row.isSelected ? QmDt.accent : QmDt.textPrimary
                        }
                        QmDtText { width: parent.width; textStyle: "caption"; text: row.modelData.subtitle }
                    }
                    QmDtText {
                        id: enterMark
                        lineHeight: 1
                        anchors { right: parent.right; rightMargin: 10; verticalCenter: parent.verticalCenter }
                        textStyle: "caption"
                        text: row.isSelected ? "↵" : ""
                    }
                }
                // A click selects the row under it and runs it (the area lies in the
                // list's content, so its points are content points).
                MouseArea {
                    anchors.fill: parent
                    z: 1
                    cursorShape: Qt.PointingHandCursor
                    onClicked: (mouse) => {
                        const index = list.indexAt(mouse.x, mouse.y)
                        if (index < 0)
                            return
                        commandPalette.selectedIndex = index
                        commandPalette.runSelection()
                    }
                }
            }
            QmEmptyState {
                objectName: "paletteNoMatches"
                visible: commandPalette.results.length === 0
                width: parent.width
                height: visible ? implicitHeight : 0
                icon: "\uf002"
                title: "No matches"
            }
        }
    }
}
