import QtQuick
import Quillmere

// A music post on a card: its cover, title and artist in a framed row.
Rectangle {
    id: row
    property string title: ""
    property string artist: ""
    property string cover: ""
    height: 64
    radius: 16
    color: AppTheme.cardColor
    border.width: 0.5
    border.color: AppTheme.cardBorderColor
    Rectangle {
        id: art
        x: 10; anchors.verticalCenter: parent.verticalCenter
        width: 44; height: 44; radius: 8
        color: QmDt.elevatedBg
        clip: true
        Image { anchors.fill: parent; source: row.cover; fillMode: Image.PreserveAspectCrop; asynchronous: true }
        QmFaIcon { anchors.centerIn: parent; text: "\uf001"; size: 16; visible: row.cover.length === 0 }
    }
    Column {
        anchors { left: art.right; leftMargin: 12; right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
        Text {
            width: parent.width
            text: row.title.length > 0 ? row.title : "Untitled"
            elide: Text.ElideRight
            font.family: QmDt.fontFamily; font.pixelSize: 14; font.bold: true
            color: AppTheme.textPrimary
        }
        Text {
            width: parent.width
            text: row.artist
            elide: Text.ElideRight
            font.family: QmDt.fontFamily; font.pixelSize: 12
            color: AppTheme.textSecondary
        }
    }
}
