import QtQuick
import Quillmere

// A journal entry of the day: its picture, title and excerpt (two lines when compact,
// else four).
Rectangle {
    id: card
    required property var modelData
    property bool compact: true
    objectName: "mapJournalCard"
    height: Math.max(thumb.visible ? 64 : 0, texts.implicitHeight + 16)
    radius: 12
    color: AppTheme.cardColor
    border.color: AppTheme.cardBorderColor
    // A square thumbnail with rounded corners, covering; nothing when it fails to load.
    QmRoundImage {
        id: thumb
        objectName: "mapJournalThumb"
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        width: 48
        height: 48
        radius: 8
        sourceWidth: 96
        visible: card.modelData.picture.length > 0 && status === Image.Ready
        source: card.modelData.picture
    }
    Column {
        id: texts
        anchors.left: thumb.visible ? thumb.right : parent.left
        anchors.leftMargin: 10
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            width: parent.width
            visible: text.length > 0
            text: card.modelData.title
            elide: Text.ElideRight
            color: AppTheme.textPrimary
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
        Text {
            width: parent.width
            visible: text.length > 0
            text: card.modelData.excerpt
            wrapMode: Text.WordWrap
            maximumLineCount: card.compact ? 2 : 4
            elide: Text.ElideRight
            color: AppTheme.textSecondary
            font.family: AppTheme.fontFamily
            font.pixelSize: 12
        }
    }
}
