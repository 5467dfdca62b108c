import QtQuick
import Quillmere

// One switch of the share-this-computer card: icon, title, the line that explains
// the current state, and the switch (a spinner while its change runs).
Item {
    id: row
    property string icon: ""
    property string title: ""
    property string line: ""
    property bool on: false
    property bool busy: false
    property bool usable: true
    signal toggled(bool on)

    implicitHeight: Math.max(texts.implicitHeight, 32) + 16

    QmFaIcon {
        id: mark
        y: 10
        size: 16
        color: row.on ? QmDt.accent : QmDt.textTertiary
        text: row.icon
    }
    Column {
        id: texts
        x: 30
        y: 8
        width: row.width - 30 - 60
        spacing: 3
        QmDtText { width: parent.width; textStyle: "bodyStrong"; font.pixelSize: 13; text: row.title }
        // The caption style at 11.5 px (a point size: pixel sizes are whole).
        Text {
            objectName: row.objectName + "Line"
            readonly property var styleData: { QmDt.light; return QmDt.textStyle("caption") }
            width: parent.width
            color: styleData.color
            font.family: styleData.family
            font.weight: styleData.weight
            font.pointSize: 11.5 * 72 / 96
            lineHeight: styleData.lineHeight
            lineHeightMode: Text.ProportionalHeight
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            maximumLineCount: 4
            text: row.line
        }
    }
    QmLoading {
        visible: row.busy
        anchors.right: parent.right
        anchors.rightMargin: 12
        y: 12
    }
    // The switch: the accent track with the knob at the right while on.
    Rectangle {
        id: toggle
        objectName: row.objectName + "Switch"
        visible: !row.busy
        anchors.right: parent.right
        y: 8
        width: 38
        height: 22
        radius: 11
        opacity: row.usable ? 1 : 0.45
        color: row.on ? QmDt.accent : QmDt.borderStrong
        Behavior on color { ColorAnimation { duration: QmDt.transitionMs } }
        Rectangle {
            width: 16
            height: 16
            radius: 8
            y: 3
            x: row.on ? toggle.width - width - 3 : 3
            color: "white"
            Behavior on x { NumberAnimation { duration: QmDt.transitionMs } }
        }
        MouseArea {
            anchors.fill: parent
            enabled: row.usable
            cursorShape: Qt.PointingHandCursor
            onClicked: row.toggled(!row.on)
        }
    }
}
