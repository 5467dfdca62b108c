import QtQuick
import Quillmere

// A video whose link ran out before it was saved: a quiet card with a clock and two
// lines; it has no action.
Item {
    id: card
    property var attachment: ({})

    objectName: "expiredMediaCard"
    implicitWidth: QmScale.w(300)
    implicitHeight: panel.height

    Rectangle {
        id: panel
        width: Math.min(card.width, QmScale.w(300))
        height: row.implicitHeight + QmScale.w(24)
        radius: QmScale.w(12)
        color: QmTone.fieldFill
        border.width: 1
        border.color: QmTone.fieldBorder
        Row {
            id: row
            x: QmScale.w(12)
            y: QmScale.w(12)
            width: parent.width - 2 * QmScale.w(12)
            spacing: QmScale.w(10)
            QmFaIcon { text: "\uf017"; size: QmScale.sp(16); color: QmTone.cardSubtext }
            Column {
                width: row.width - QmScale.w(26)
                spacing: QmScale.w(3)
                Text {
                    objectName: "expired_headline"
                    width: parent.width
                    text: MediaBubbles.expiredHeadline(card.attachment)
                    wrapMode: Text.Wrap
                    color: QmTone.cardText
                    font.family: AppTheme.fontFamily
                    font.pixelSize: QmScale.sp(13)
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "expired_detail"
                    width: parent.width
                    text: MediaBubbles.expiredDetail(card.attachment)
                    wrapMode: Text.Wrap
                    color: QmTone.cardSubtext
                    font.family: AppTheme.fontFamily
                    font.pixelSize: QmScale.sp(12)
                }
            }
        }
    }
}
