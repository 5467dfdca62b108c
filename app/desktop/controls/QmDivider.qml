import QtQuick
import Quillmere

// A 1-pixel hairline in the border colour, inset by `indent` at both ends.
Item {
    property real indent: 0
    implicitHeight: 1
    height: 1
    Rectangle {
        x: parent.indent
        width: Math.max(0, parent.width - 2 * parent.indent)
        height: 1
        color: QmDt.border
    }
}
