import QtQuick
import QtQuick.Layouts
import Quillmere

// A chat card's header: the accent-tinted icon square, the title (one line) and,
// when there is a status, its pill; then the trailing control, when one is given.
RowLayout {
    id: header
    property string icon: ""
    property string title: ""
    property string status: ""
    property int tone: QmTone.muted
    property Item trailing: null

    spacing: QmScale.w(8)

    Rectangle {
        objectName: "card_header_icon"
        Layout.preferredWidth: QmScale.w(26)
        Layout.preferredHeight: QmScale.w(26)
        radius: QmScale.w(7)
        color: QmTone.withAlpha(QmTone.accent, 0.16)
        QmFaIcon {
            anchors.centerIn: parent
            text: header.icon
            size: QmScale.sp(12)
            color: QmTone.accent
        }
    }
    Text {
        objectName: "card_header_title"
        Layout.fillWidth: true
        text: header.title
        elide: Text.ElideRight
        maximumLineCount: 1
        color: QmTone.cardText
        font.family: AppTheme.fontFamily
        font.pixelSize: QmScale.sp(14)
        font.weight: Font.DemiBold
    }
    QmStatusPill {
        objectName: "card_header_status"
        visible: header.status.length > 0
        label: header.status
        tone: header.tone
        Layout.maximumWidth: QmScale.w(170)
    }
    Item {
        objectName: "card_header_trailing"
        visible: header.trailing !== null
        Layout.preferredWidth: header.trailing ? header.trailing.implicitWidth : 0
        Layout.preferredHeight: header.trailing ? header.trailing.implicitHeight : 0
        data: header.trailing ? [header.trailing] : []
    }
}
