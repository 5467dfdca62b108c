import QtQuick
import Quillmere

// The words of a failed "Talk about this" ("Couldn't open the chat. Try again."), for
// the 4 s TalkAbout keeps them; nothing otherwise. Under one card of a list, kind and
// cardId name that card, and only a failed talk about it shows.
Rectangle {
    id: notice
    objectName: "talk_about_notice"
    property string kind: ""
    property string cardId: ""
    readonly property bool mine: notice.cardId === ""
                                 || (TalkAbout.failedId === notice.cardId && TalkAbout.failedKind === notice.kind)
    readonly property string message: notice.mine ? TalkAbout.failure : ""

    visible: message !== ""
    implicitWidth: row.implicitWidth + 24
    implicitHeight: visible ? row.implicitHeight + 16 : 0
    radius: 10
    color: { AppTheme.isLightMode; return AppTheme.semanticWash(AppTheme.dangerColor) }
    border.width: 1
    border.color: Qt.rgba(AppTheme.dangerColor.r, AppTheme.dangerColor.g, AppTheme.dangerColor.b, 0.35)

    Row {
        id: row
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        QmFaIcon {
            text: "\uf071"
            size: 12
            color: AppTheme.dangerColor
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: "talk_about_notice_text"
            width: Math.min(implicitWidth, notice.width - 44)
            text: notice.message
            elide: Text.ElideRight
            font.family: AppTheme.fontFamily
            font.pixelSize: QmScale.sp(12)
            color: AppTheme.textPrimary
        }
    }
}
