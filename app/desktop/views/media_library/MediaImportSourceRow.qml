import QtQuick
import Quillmere

// A place to import from: its title and second line, a folder icon and a chevron.
QmHoverable {
    id: row
    property string title: ""
    property string detail: ""
    signal picked()

    height: 52
    radius: 10
    onTapped: row.picked()
    QmFaIcon { x: 12; anchors.verticalCenter: parent.verticalCenter; color: QmDt.accent; text: "\uf07b" }
    Column {
        x: 40
        anchors.verticalCenter: parent.verticalCenter
        width: row.width - 80
        QmDtText { width: parent.width; textStyle: "bodyStrong"; text: row.title }
        QmDtText { width: parent.width; textStyle: "caption"; text: row.detail }
    }
    QmFaIcon { anchors.right: parent.right; anchors.rightMargin: 12; anchors.verticalCenter: parent.verticalCenter; color: QmDt.textTertiary; text: "\uf054" }
}
