pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// A pipe table of an answer: a framed grid at least 280 wide, each column as wide as
// its widest cell, a faint header row in bold, body cells in a lighter ink; it
// scrolls sideways when wider than the answer.
Flickable {
    id: root

    // A list of rows, each a list of cell rich texts; the first row is the header.
    property var rows: []
    property int columns: 0
    property font baseFont
    property color textColor: AppTheme.textPrimary
    property var widths: []

    readonly property color frame: Qt.rgba(textColor.r, textColor.g, textColor.b, 0.14)
    // The cells, row by row, as a model that keeps its rows: a table that grows keeps the
    // cells it has made and makes only the new ones.
    readonly property BlockPartsModel cells: BlockPartsModel {
        tableRows: root.rows
        columns: root.columns
    }

    function noteWidth(column, width) {
        if ((root.widths[column] || 0) >= width)
            return;
        const next = root.widths.slice();
        next[column] = width;
        root.widths = next;
    }

    implicitHeight: box.height + 16
    contentWidth: box.width
    contentHeight: box.height + 16
    flickableDirection: Flickable.HorizontalFlick
    boundsBehavior: Flickable.StopAtBounds
    clip: true

    Rectangle {
        id: box
        y: 8
        width: Math.max(280, grid.width + 2)
        height: grid.height + 2
        radius: 10
        color: "transparent"
        border.width: 1
        border.color: root.frame
        clip: true

        Grid {
            id: grid
            x: 1
            y: 1
            columns: Math.max(1, root.columns)

            Repeater {
                model: root.cells
                delegate: Rectangle {
                    id: cell
                    required property string html
                    required property int cellRow
                    required property int cellColumn

                    objectName: cell.cellRow === 0 ? "md_table_header_cell" : "md_table_cell"
                    // The last column takes what the frame's least width leaves over.
                    width: (root.widths[cell.cellColumn] || 0)
                           + (cell.cellColumn === root.columns - 1 ? Math.max(0, 278 - grid.sumWidths) : 0)
                    height: cellText.implicitHeight + 14
                    color: cell.cellRow === 0
                           ? Qt.rgba(root.textColor.r, root.textColor.g, root.textColor.b, 0.05) : "transparent"

                    AgentInlineText {
                        id: cellText
                        objectName: "md_table_cell_text"
                        x: 10
                        y: 7
                        wrapMode: TextEdit.NoWrap
                        html: cell.html
                        font.family: root.baseFont.family
                        font.pixelSize: cell.cellRow === 0 ? root.baseFont.pixelSize - 0.5 : root.baseFont.pixelSize
                        font.weight: cell.cellRow === 0 ? Font.Bold : root.baseFont.weight
                        color: cell.cellRow === 0 ? root.textColor
                               : Qt.rgba(root.textColor.r, root.textColor.g, root.textColor.b, 0.62)
                        onImplicitWidthChanged: root.noteWidth(cell.cellColumn, implicitWidth + 20)
                        Component.onCompleted: root.noteWidth(cell.cellColumn, implicitWidth + 20)
                    }
                    Rectangle {
                        visible: cell.cellColumn < root.columns - 1
                        anchors.right: parent.right
                        width: 1
                        height: parent.height
                        color: root.frame
                    }
                    Rectangle {
                        visible: cell.cellRow < root.rows.length - 1
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: 1
                        color: root.frame
                    }
                }
            }
            property real sumWidths: {
                let sum = 0;
                for (let c = 0; c < root.columns; ++c)
                    sum += root.widths[c] || 0;
                return sum;
            }
        }
    }
}
