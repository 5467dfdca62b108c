import QtQuick
import Quillmere

// One button of a reel's action column: a 32 px glyph with its count under it.
Column {
    id: button
    property string glyph: ""
    property string label: ""
    property color tint: "white"
    property bool solid: true
    // What a screen reader calls it ("Like", "Comments", "Share"); the count is its description.
    property string name: ""
    signal tapped()
    spacing: 4
    QmFaIcon {
        anchors.horizontalCenter: parent.horizontalCenter
        text: button.glyph
        size: 32
        color: button.tint
        font.styleName: button.solid ? "Solid" : "Regular"
        font.weight: button.solid ? Font.Black : Font.Normal
        QmTapArea {
            anchors.fill: parent
            anchors.margins: -8
            ringRadius: width / 2
            ringColor: "white"
            name: button.name
            description: button.label
            onTapped: button.tapped()
        }
    }
    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        visible: button.label.length > 0
        text: button.label
        color: "white"
        font.pixelSize: 12
        font.weight: Font.DemiBold
    }
}
