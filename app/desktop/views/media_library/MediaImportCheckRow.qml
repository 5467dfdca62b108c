import QtQuick
import Quillmere

// A checkbox, a label and a description; a tap anywhere flips it.
Item {
    id: row
    property string label: ""
    property string description: ""
    property bool checked: false
    property color labelColor: QmDt.textPrimary
    signal flipped(bool on)

    implicitHeight: Math.max(box.height, texts.implicitHeight) + 8
    MouseArea { anchors.fill: parent; onClicked: row.flipped(!row.checked) }
    MediaImportTick {
        id: box
        y: 1
        accessibleName: row.label
        checked: row.checked
        onToggled: {
            const wanted = checked
            checked = Qt.binding(() => row.checked)
            row.flipped(wanted)
        }
    }
    Column {
        id: texts
        x: box.width + 6
        y: 6
        width: row.width - x
        spacing: 2
        QmDtText { width: parent.width; textStyle: "bodyStrong"; color: row.labelColor; text: row.label }
        QmDtText {
            visible: row.description.length > 0
            width: parent.width
            textStyle: "caption"
            wrapMode: Text.Wrap
            maximumLineCount: 4
            text: row.description
        }
    }
}
