import QtQuick
import QtQuick.Controls
import Quillmere

// One recommended avatar in a tall sheet: its picture (which opens the profile), name,
// description and "Start Chat", which opens an avatar-to-avatar chat with it.
Popup {
    id: drawer
    objectName: "dashboardAvatarDrawer"
    property var avatar: ({})
    readonly property string avatarId: avatar && avatar.id ? String(avatar.id) : ""
    readonly property string ownerId: avatar && avatar.userId ? String(avatar.userId) : ""
    readonly property string description: avatar && avatar.description ? String(avatar.description) : ""

    modal: true
    dim: true
    padding: 0
    width: parent ? Math.min(parent.width, 720) : 640
    // Opens at 90 % of the window; its handle drags it between 80 % and 90 %.
    property real heightFraction: 0.9
    readonly property real windowHeight: parent ? parent.height : 888
    function dragTo(fraction) { heightFraction = Math.max(0.8, Math.min(0.9, fraction)) }
    onAboutToShow: heightFraction = 0.9
    height: windowHeight * heightFraction
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    background: Rectangle {
        color: AppTheme.sheetBackground
        radius: 20
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 20; color: parent.color }
    }

    function openProfile() {
        drawer.close()
        if (drawer.ownerId.length > 0 && drawer.avatarId.length > 0)
            Navigator.push("ProfileScreen", { userId: drawer.ownerId, avatarId: drawer.avatarId })
        else
            console.info("❌ [AVATAR DRAWER NAV] Cannot navigate - userId or avatarId is empty")
    }

    Rectangle { y: 10; anchors.horizontalCenter: parent.horizontalCenter; width: 40; height: 4; radius: 2; color: AppTheme.dividerColor }
    MouseArea {
        objectName: "dashboardAvatarDrawerDragZone"
        z: 1
        width: parent.width - 64
        height: 28
        cursorShape: Qt.SizeVerCursor
        property real pressY: 0
        property real pressFraction: 0
        onPressed: (mouse) => { pressY = mapToItem(null, 0, mouse.y).y; pressFraction = drawer.heightFraction }
        onPositionChanged: (mouse) => drawer.dragTo(pressFraction - (mapToItem(null, 0, mouse.y).y - pressY) / drawer.windowHeight)
    }
    Rectangle {
        objectName: "dashboardAvatarDrawerClose"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 14
        width: 34
        height: 34
        radius: 17
        z: 2
        color: Qt.rgba(AppTheme.textPrimary.r, AppTheme.textPrimary.g, AppTheme.textPrimary.b, 0.08)
        Text { anchors.centerIn: parent; text: "\uf00d"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 14; color: AppTheme.textPrimary }
        QmTapArea { anchors.fill: parent; name: "Close"; ringColor: AppTheme.accentColor; ringRadius: 17; onTapped: drawer.close() }
    }
    Flickable {
        anchors.fill: parent
        anchors.topMargin: 28
        contentHeight: body.implicitHeight + 40
        clip: true
        Column {
            id: body
            x: 24
            width: parent.width - 48
            spacing: 18
            Rectangle {
                objectName: "dashboardAvatarDrawerPicture"
                anchors.horizontalCenter: parent.horizontalCenter
                // The picture is 200 across inside a 3 px ring.
                width: 206
                height: 206
                radius: 103
                color: AppTheme.accentColor
                // The picture is the way to the avatar's profile.
                Rectangle {
                    anchors.centerIn: parent
                    width: 200
                    height: 200
                    radius: 100
                    color: AppTheme.cardColor
                    Text { objectName: "dashboardAvatarDrawerPlaceholder"; anchors.centerIn: parent; visible: picture.status !== Image.Ready && picture.status !== Image.Loading; text: "\uf007"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 72; color: "#9B9B9B" }
                    QmRoundImage { id: picture; objectName: "dashboardAvatarDrawerImage"; anchors.fill: parent; source: drawer.avatar && drawer.avatar.imageUrl ? drawer.avatar.imageUrl : ""; sourceWidth: 640; fadeMs: 180 }
                }
                QmTapArea { anchors.fill: parent; name: "Open profile"; ringRadius: 103; onTapped: drawer.openProfile() }
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 6
                Text {
                    objectName: "dashboardAvatarDrawerName"
                    text: drawer.avatar && drawer.avatar.name ? drawer.avatar.name : ""
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 24
                    font.weight: Font.Bold
                    color: AppTheme.textPrimary
                }
                VerifiedMarkFor {
                    anchors.verticalCenter: parent.verticalCenter
                    userId: drawer.ownerId
                    markSize: VerifiedMark.MarkSize.Medium
                    tappable: true
                }
            }
            Rectangle {
                visible: drawer.description.length > 0
                width: parent.width
                height: descriptionText.implicitHeight + 28
                radius: 14
                color: AppTheme.cardColor
                Text {
                    id: descriptionText
                    objectName: "dashboardAvatarDrawerText"
                    x: 14
                    y: 14
                    width: parent.width - 28
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: drawer.description
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    color: AppTheme.textPrimary
                }
            }
            Rectangle {
                id: chatButton
                objectName: "dashboardAvatarDrawerChat"
                width: parent.width
                height: 50
                radius: 14
                color: AppTheme.accentColor
                function startChat() {
                    drawer.close()
                    Navigator.push("SchatScreen", {
                        avatar: { id: drawer.avatarId, name: drawer.avatar.name, imageUrl: drawer.avatar.imageUrl,
                                  description: drawer.description, userId: drawer.ownerId },
                        startWithAvatar: true,
                        isAvatarMode: true
                    })
                }
                Text { anchors.centerIn: parent; text: "Start Chat"; font.family: AppTheme.fontFamily; font.pixelSize: 16; font.weight: Font.Bold; color: "white" }
                QmTapArea { anchors.fill: parent; name: "Start Chat"; ringRadius: 14; onTapped: chatButton.startChat() }
            }
        }
    }
}
