import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// One avatar an avatar search found, in a tall sheet: its portrait (a tap opens its
// profile), its name, how much in sync it is, its description and "Start Chat", which
// opens a chat with it. The sheet works on its own copy of the avatar's fields.
Popup {
    id: sheet
    property var avatar: ({})
    readonly property bool hasScore: avatar.match_score !== undefined && avatar.match_score !== null
    readonly property string imageUrl: avatar.image_url || avatar.imageUrl || ""

    objectName: "avatar_detail_popup"
    modal: true
    parent: Overlay.overlay
    width: parent ? Math.min(parent.width, 560) : 480
    height: parent ? parent.height * 0.9 : 640
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    padding: 0

    // The copy the sheet shows: missing texts become empty texts.
    function openFor(result) {
        avatar = {
            avatar_id: result.avatar_id || result.avatarId || "",
            name: result.name || "Anonymous",
            image_url: result.image_url || result.imageUrl || "",
            description: result.description || "",
            user_id: result.user_id || result.userId || "",
            match_score: result.match_score
        }
        open()
    }
    function scoreColor(score) {
        if (score >= 80) return Qt.rgba(0.298, 0.686, 0.314, 0.9)
        if (score >= 60) return AgentChatPalette.withAlpha(AgentChatPalette.accent, 0.9)
        if (score >= 40) return Qt.rgba(0.914, 0.118, 0.388, 0.9)
        return Qt.rgba(0.376, 0.490, 0.545, 0.9)
    }
    function startChat() {
        close()
        Navigator.pushNamed("/chat", "SchatScreen", {
            avatar: {
                id: avatar.avatar_id, name: avatar.name, imageUrl: avatar.image_url,
                description: avatar.description, userId: avatar.user_id
            },
            startWithAvatar: true,
            isAvatarMode: true
        })
    }
    function openProfile() {
        close()
        if (avatar.user_id !== "" && avatar.avatar_id !== "")
            Navigator.push("ProfileScreen", { userId: avatar.user_id, avatarId: avatar.avatar_id })
    }

    background: Rectangle {
        radius: 32
        color: AppTheme.sheetBackground
        border.width: 1
        border.color: AppTheme.dividerColor
        Rectangle { anchors { left: parent.left; right: parent.right; bottom: parent.bottom } height: 32; color: parent.color }
    }

    Item {
        objectName: "avatar_detail_sheet"
        anchors.fill: parent
        Rectangle {
            y: QmScale.w(12)
            anchors.horizontalCenter: parent.horizontalCenter
            width: QmScale.w(60); height: QmScale.w(6); radius: 8
            color: AppTheme.dividerColor
        }
        Flickable {
            anchors.fill: parent
            anchors.topMargin: QmScale.w(28)
            contentHeight: column.implicitHeight + QmScale.w(20)
            clip: true
            ColumnLayout {
                id: column
                x: QmScale.w(24)
                y: QmScale.w(10)
                width: parent.width - QmScale.w(48)
                spacing: 0
                Item { implicitHeight: QmScale.w(24) }
                Rectangle {
                    objectName: "avatar_detail_portrait"
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: QmScale.w(200); implicitHeight: implicitWidth
                    radius: width / 2
                    color: AgentChatPalette.surface
                    border.width: 3
                    border.color: AgentChatPalette.withAlpha(AgentChatPalette.accent, 0.45)
                    clip: true
                    Image {
                        id: portrait
                        anchors.fill: parent
                        anchors.margins: 3
                        visible: status === Image.Ready
                        source: sheet.imageUrl
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                        sourceSize.width: 400
                    }
                    QmSpinner {
                        anchors.centerIn: parent
                        visible: portrait.status === Image.Loading
                        width: 24; height: 24
                        color: AgentChatPalette.accent
                    }
                    QmFaIcon {
                        anchors.centerIn: parent
                        visible: portrait.status !== Image.Ready && portrait.status !== Image.Loading
                        text: "\uf007"
                        size: 60
                        color: AgentChatPalette.muted
                    }
                    QmSheetTapHandler { onTapped: sheet.openProfile() }
                }
                Text {
                    objectName: "avatar_detail_name"
                    Layout.topMargin: QmScale.w(20)
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: sheet.avatar.name || "Anonymous"
                    font.family: "Urbanist"
                    font.pixelSize: QmScale.sp(24)
                    font.bold: true
                    color: AgentChatPalette.darkText
                }
                Rectangle {
                    objectName: "avatar_detail_score"
                    visible: sheet.hasScore
                    Layout.topMargin: QmScale.w(12)
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: scoreRow.implicitWidth + QmScale.w(32)
                    implicitHeight: scoreRow.implicitHeight + QmScale.w(16)
                    radius: 20
                    color: sheet.hasScore ? sheet.scoreColor(Number(sheet.avatar.match_score)) : "transparent"
                    border.width: 1
                    border.color: AppTheme.dividerColor
                    Row {
                        id: scoreRow
                        anchors.centerIn: parent
                        spacing: 6
                        QmFaIcon { text: "\uf021"; size: 16; color: AgentChatPalette.darkText; anchors.verticalCenter: parent.verticalCenter }
                        Text {
                            objectName: "avatar_detail_score_text"
                            text: sheet.avatar.match_score + "% in sync"
                            font.family: "Urbanist"
                            font.pixelSize: QmScale.sp(16)
                            font.weight: Font.DemiBold
                            color: AgentChatPalette.darkText
                        }
                    }
                }
                Rectangle {
                    visible: (sheet.avatar.description || "") !== ""
                    Layout.topMargin: QmScale.w(20)
                    Layout.fillWidth: true
                    implicitHeight: descriptionText.implicitHeight + 32
                    radius: 12
                    color: AppTheme.cardColor
                    border.width: 1
                    border.color: AppTheme.dividerColor
                    Text {
                        id: descriptionText
                        objectName: "avatar_detail_description"
                        x: 16; y: 16
                        width: parent.width - 32
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: sheet.avatar.description || ""
                        font.family: "Urbanist"
                        font.pixelSize: QmScale.sp(14)
                        color: AgentChatPalette.muted
                    }
                }
                Rectangle {
                    objectName: "avatar_detail_start_chat"
                    Layout.topMargin: QmScale.w(24)
                    Layout.fillWidth: true
                    implicitHeight: QmScale.w(50)
                    radius: 12
                    color: AgentChatPalette.accent
                    Text {
                        anchors.centerIn: parent
                        text: "Start Chat"
                        font.family: "Urbanist"
                        font.pixelSize: QmScale.sp(16)
                        font.bold: true
                        color: "white"
                    }
                    QmSheetTapHandler { onTapped: sheet.startChat() }
                }
            }
        }
        Rectangle {
            objectName: "avatar_detail_close"
            anchors { top: parent.top; right: parent.right; margins: 16 }
            width: 40; height: 40; radius: 20
            color: AppTheme.cardColor
            border.width: 1
            border.color: AppTheme.dividerColor
            QmFaIcon { anchors.centerIn: parent; text: "\uf00d"; size: 18; color: AgentChatPalette.darkText }
            QmSheetTapHandler { onTapped: sheet.close() }
        }
    }
}
