pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The avatar's published posts as the feed's own cards, seven a page.
Item {
    id: tab
    objectName: "profilePostsTab"
    property bool active: false
    property alias avatarId: postsModel.avatarId
    property alias avatarName: postsModel.avatarName
    property alias avatarImageUrl: postsModel.avatarImageUrl
    readonly property ProfilePostsModel model: postsModel
    readonly property color hint: AppTheme.isLightMode ? "#78787F" : "#9B9B9B"

    // The sign-in request and the empty state stand centred in half the window's height.
    readonly property real halfScreen: Math.max(300, (tab.Window.window ? tab.Window.window.height : 800) / 2)
    height: !postsModel.signedIn ? tab.halfScreen : postsModel.isLoading ? 160
          : postsModel.count > 0 ? list.height + (postsModel.hasMore ? 56 : 16) : tab.halfScreen

    ProfilePostsModel { id: postsModel }
    onActiveChanged: if (active) postsModel.start()
    Component.onCompleted: if (active) postsModel.start()

    Column {
        objectName: "profileSignIn"
        anchors.centerIn: parent
        visible: !postsModel.signedIn
        spacing: 10
        // The lock badge: the lock on a round tinted tile.
        Rectangle {
            objectName: "profilePostsLockBadge"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 72
            height: 72
            radius: 36
            color: Qt.rgba(AppColors.buttonColor.r, AppColors.buttonColor.g, AppColors.buttonColor.b, 0.12)
            border.width: 1
            border.color: Qt.rgba(AppColors.buttonColor.r, AppColors.buttonColor.g, AppColors.buttonColor.b, 0.3)
            Text { anchors.centerIn: parent; text: "\uf023"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 30; color: AppColors.buttonColor }
        }
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Sign In to View Posts"; font.family: AppTheme.fontFamily; font.pixelSize: 16; font.weight: Font.DemiBold; color: AppTheme.textPrimary }
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "You must be logged in to view avatar posts"; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: tab.hint }
        Button {
            id: signIn
            objectName: "profilePostsSignIn"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Sign In"
            leftPadding: 20
            rightPadding: 20
            topPadding: 10
            bottomPadding: 10
            background: Rectangle {
                implicitHeight: 40
                radius: 20
                color: signIn.down ? Qt.darker(AppColors.buttonColor, 1.15) : AppColors.buttonColor
            }
            contentItem: Row {
                spacing: 8
                Text {
                    objectName: "profilePostsSignInIcon"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "\uf2f6"
                    font.family: AppTheme.iconFontFamily
                    font.styleName: "Solid"
                    font.pixelSize: 14
                    color: "white"
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: signIn.text
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: "white"
                }
            }
            onClicked: Navigator.offAll("SchatScreen", {})
        }
    }
    BusyIndicator {
        objectName: "profilePostsSpinner"
        anchors.centerIn: parent
        visible: postsModel.signedIn && postsModel.isLoading
        running: visible
    }
    Column {
        objectName: "profilePostsEmpty"
        anchors.centerIn: parent
        visible: postsModel.signedIn && !postsModel.isLoading && postsModel.count === 0
        spacing: 8
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "\uf02d"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 40; color: tab.hint }
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "No published posts yet"; font.family: AppTheme.fontFamily; font.pixelSize: 15; color: AppTheme.textPrimary }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Pull down to refresh"
            font.family: AppTheme.fontFamily
            font.pixelSize: 12
            color: tab.hint
            QmTapArea {
                objectName: "profilePostsRefresh"
                anchors.fill: parent
                anchors.margins: -4
                name: "Refresh posts"
                ringRadius: 4
                onTapped: postsModel.refresh()
            }
        }
    }
    Column {
        id: list
        width: Math.min(tab.width, 680)
        anchors.horizontalCenter: parent.horizontalCenter
        visible: postsModel.signedIn && !postsModel.isLoading && postsModel.count > 0
        Repeater {
            model: postsModel.entries
            delegate: JournalFeedItem {
                objectName: "profilePost_" + (entry ? entry.id : "")
                width: list.width
            }
        }
    }
    BusyIndicator {
        anchors.horizontalCenter: parent.horizontalCenter
        y: list.height + 8
        visible: list.visible && postsModel.hasMore
        running: visible
    }
}
