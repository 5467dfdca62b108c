pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// One found avatar in a sheet from the bottom (85 % of the window): its picture, name,
// match, description, "View Profile" (when it has an owner and an id) and "Start Chat".
Popup {
    id: drawer
    objectName: "avatarResultDrawer"
    property var result: ({})
    signal startChat(var result)
    signal openProfile(string userId, string avatarId)

    function openWith(item) {
        result = item
        open()
    }

    parent: Overlay.overlay
    modal: true
    width: parent ? parent.width : 400
    height: parent ? parent.height * 0.85 : 600
    x: 0
    y: parent ? parent.height - height : 0
    padding: 0
    background: Rectangle {
        color: AppTheme.sheetBackground
        radius: 24
        border.color: AppTheme.dividerColor
    }

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight + 40
        clip: true
        Column {
            id: column
            y: 12
            width: parent.width
            spacing: 14
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 40
                height: 4
                radius: 2
                color: AppTheme.dividerColor
            }
            ChatAvatarPicture {
                objectName: "avatarResultPicture"
                anchors.horizontalCenter: parent.horizontalCenter
                size: 180
                source: drawer.result.imageUrl || ""
                ring: Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.45)
                TapHandler {
                    onTapped: {
                        if (drawer.result.canOpenProfile) {
                            drawer.close()
                            drawer.openProfile(drawer.result.userId, drawer.result.id)
                        }
                    }
                }
            }
            Text {
                objectName: "avatarResultName"
                anchors.horizontalCenter: parent.horizontalCenter
                text: drawer.result.name || ""
                font.family: AppTheme.fontFamily
                font.pixelSize: 24
                font.bold: true
                color: AppTheme.textPrimary
            }
            Rectangle {
                objectName: "avatarResultScore"
                visible: drawer.result.hasScore === true
                anchors.horizontalCenter: parent.horizontalCenter
                width: scoreText.implicitWidth + 24
                height: 30
                radius: 15
                color: drawer.result.scoreColor || "transparent"
                Text {
                    id: scoreText
                    anchors.centerIn: parent
                    text: (drawer.result.score || 0) + "% in sync"
                    font.family: AppTheme.fontFamily
                    font.bold: true
                    font.pixelSize: 13
                    color: "white"
                }
            }
            Rectangle {
                visible: (drawer.result.description || "") !== ""
                x: 20
                width: parent.width - 40
                height: description.implicitHeight + 24
                radius: 14
                color: AppTheme.cardColor
                border.color: AppTheme.dividerColor
                Text {
                    id: description
                    x: 12
                    y: 12
                    width: parent.width - 24
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    lineHeight: 1.5
                    text: drawer.result.description || ""
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    color: AppTheme.textPrimary
                }
            }
            Rectangle {
                objectName: "avatarResultViewProfile"
                visible: drawer.result.canOpenProfile === true
                x: 20
                width: parent.width - 40
                height: 46
                radius: 23
                color: "transparent"
                border.color: AppTheme.accentColor
                Text {
                    anchors.centerIn: parent
                    text: "View Profile"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: AppTheme.accentColor
                }
                TapHandler {
                    onTapped: {
                        drawer.close()
                        drawer.openProfile(drawer.result.userId, drawer.result.id)
                    }
                }
            }
            Rectangle {
                objectName: "avatarResultStartChat"
                x: 20
                width: parent.width - 40
                height: 48
                radius: 24
                color: AppTheme.accentColor
                Text {
                    anchors.centerIn: parent
                    text: "Start Chat"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: "white"
                }
                TapHandler {
                    onTapped: {
                        drawer.close()
                        drawer.startChat(drawer.result)
                    }
                }
            }
        }
    }
}
