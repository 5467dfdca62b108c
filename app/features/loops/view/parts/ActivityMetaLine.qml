import QtQuick
import Quillmere

// The one-line status text of an activity card: the parts that fit the line's width,
// joined with " · ", in the line's font and colour, cut with an ellipsis when even
// the last part left is too long. The step text (droppable) goes first when the
// whole line does not fit, then trailing parts.
Item {
    id: line
    objectName: "activityMetaLine"

    // The texts of the line, in order; blank ones are left out.
    property var parts: []
    // The part that may go first when the line is too long (the step text).
    property string droppable: ""
    // The line's style.
    property font font: Qt.font({ family: AppTheme.fontFamily, pixelSize: 12 })
    property color color: AppTheme.textSecondary
    // Measure against no width limit (a line in a row that grows with it).
    property bool unbounded: false
    // What the line shows.
    readonly property string shownText: fit.text
    readonly property var shownParts: fit.shown

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight

    ActivityMetaLineModel {
        id: fit
        parts: line.parts
        droppable: line.droppable
        font: line.font
        availableWidth: line.unbounded ? -1 : line.width
    }

    Text {
        id: label
        objectName: "activityMetaLineText"
        width: line.unbounded ? implicitWidth : line.width
        text: fit.text
        textFormat: Text.PlainText
        font: line.font
        color: line.color
        elide: Text.ElideRight
        maximumLineCount: 1
        wrapMode: Text.NoWrap
    }
}
