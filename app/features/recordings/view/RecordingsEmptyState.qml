import QtQuick
import Quillmere

// A centred empty library: a large muted icon, a title and a short message.
Item {
    id: empty
    property string icon
    property string title
    property string message

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 10
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: empty.icon
            color: AppTheme.textHint
            font.family: AppTheme.iconFontFamily
            font.pixelSize: 44
        }
        Text {
            objectName: "emptyStateTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: empty.title
            color: AppTheme.textPrimary
            font.family: AppTheme.fontFamily
            font.pixelSize: 17
            font.weight: Font.DemiBold
        }
        Text {
            objectName: "emptyStateMessage"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: empty.message
            color: AppTheme.textSecondary
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
            lineHeight: 1.25
        }
    }
}
