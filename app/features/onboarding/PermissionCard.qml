import QtQuick
import Quillmere

// A card of the permissions step: an icon, a title, a text and an optional note.
Rectangle {
    id: card
    property string icon: ""
    property string title: ""
    property string text: ""
    property string note: ""
    implicitHeight: column.implicitHeight + QmScale.h(32)
    radius: QmScale.r(16)
    color: AppTheme.cardColor
    border.width: 1
    border.color: AppTheme.cardBorderColor

    QmIcon {
        id: glyph
        x: QmScale.w(16)
        y: QmScale.h(16)
        size: QmScale.sp(22)
        color: "#FF8B5CF6"
        markup: card.icon
    }
    Column {
        id: column
        x: glyph.x + glyph.width + QmScale.w(12)
        y: QmScale.h(16)
        width: card.width - x - QmScale.w(16)
        spacing: QmScale.h(6)
        Text {
            text: card.title
            color: AppTheme.textPrimary
            font.family: AppTheme.fontFamily
            font.pixelSize: QmScale.sp(16)
            font.weight: Font.Bold
        }
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            text: card.text
            color: AppTheme.textSecondary
            font.family: AppTheme.fontFamily
            font.pixelSize: QmScale.sp(14)
        }
        Text {
            width: parent.width
            visible: card.note.length > 0
            wrapMode: Text.Wrap
            text: card.note
            color: AppTheme.textHint
            font.family: AppTheme.fontFamily
            font.pixelSize: QmScale.sp(12)
            font.italic: true
        }
    }
}
