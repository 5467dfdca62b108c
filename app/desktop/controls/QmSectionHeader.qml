import QtQuick
import Quillmere

// A section's title (16 px) and subtitle, with 12 below.
Item {
    id: sectionHeader
    property string title: ""
    property string subtitle: ""
    implicitHeight: column.implicitHeight + 12
    Column {
        id: column
        width: parent.width
        spacing: 2
        QmDtText { textStyle: "title"; font.pixelSize: 16; text: sectionHeader.title; width: parent.width }
        QmDtText { textStyle: "caption"; text: sectionHeader.subtitle; width: parent.width; visible: text.length > 0 }
    }
}
