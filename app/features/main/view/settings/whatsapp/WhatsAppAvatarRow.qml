import QtQuick
import Quillmere

// The avatar's WhatsApp link in a few words and the next step.
Rectangle {
    id: row
    objectName: "avatarWhatsAppRow"
    property string avatarId: ""
    property string avatarName: ""
    readonly property WhatsAppAvatarRowController controller: link

    height: 48
    radius: 12
    color: AppTheme.cardColor
    border.width: 1
    border.color: AppTheme.cardBorderColor

    WhatsAppAvatarRowController {
        id: link
        avatarId: row.avatarId
        avatarName: row.avatarName
        onConnectRequested: relink => connectSheet.start(row.avatarId, link.shownName, link.unassignedRows, link.ownNumber, relink)
    }
    Component.onCompleted: if (row.visible) link.start()
    onVisibleChanged: if (row.visible) link.start()

    PlatformLogo { id: logo; anchors { left: parent.left; leftMargin: 14; verticalCenter: parent.verticalCenter } platform: "whatsapp" }
    Text {
        id: label
        anchors { left: logo.right; leftMargin: 10; verticalCenter: parent.verticalCenter }
        text: "WhatsApp"
        font.family: AppTheme.fontFamily
        font.pixelSize: 14
        font.weight: Font.DemiBold
        color: AppTheme.textPrimary
    }
    Text {
        objectName: "avatarWhatsAppWords"
        anchors { left: label.right; leftMargin: 12; right: action.left; rightMargin: 10; verticalCenter: parent.verticalCenter }
        horizontalAlignment: Text.AlignRight
        elide: Text.ElideRight
        text: link.words
        font.family: AppTheme.fontFamily
        font.pixelSize: 13
        color: AppTheme.textSecondary
    }
    MouseArea { anchors.fill: parent; enabled: link.canManage; onClicked: if (link.openManage()) manageSheet.open() }
    Item {
        id: action
        anchors { right: parent.right; rightMargin: 14; verticalCenter: parent.verticalCenter }
        width: link.spinning ? 18 : (link.actionLabel !== "" ? actionText.implicitWidth : 0)
        height: 24
        QmSpinner { anchors.centerIn: parent; visible: link.spinning; width: 16; height: 16; strokeWidth: 2; color: AppTheme.accentColor }
        Text {
            id: actionText
            objectName: "avatarWhatsAppAction"
            anchors.centerIn: parent
            visible: !link.spinning && link.actionLabel !== ""
            text: link.actionLabel
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: AppTheme.accentColor
            MouseArea { anchors.fill: parent; anchors.margins: -6; cursorShape: Qt.PointingHandCursor; onClicked: link.act() }
        }
    }

    WhatsAppConnectSheet { id: connectSheet; onFinished: success => link.connectClosed(success) }
    WhatsAppManageSheet { id: manageSheet; row: link }
}
