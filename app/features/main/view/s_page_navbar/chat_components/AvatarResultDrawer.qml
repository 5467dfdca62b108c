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
    // Opens at 85 % of the window; its handle drags it between 50 % and 95 %. Dragged
    // on below 50 %, it follows the hand down; let go there, it closes when it is under
    // 40 % and settles back at 50 % otherwise.
    property real heightFraction: 0.85
    readonly property real windowHeight: parent ? parent.height : 600
    function dragTo(fraction) { heightFraction = Math.max(0, Math.min(0.95, fraction)) }
    function dragEnded() {
        if (heightFraction < 0.4)
            close()
        else if (heightFraction < 0.5)
            heightFraction = 0.5
    }
    onAboutToShow: heightFraction = 0.85
    height: windowHeight * heightFraction
    x: 0
    y: windowHeight - height
    padding: 0
    background: Item {
        // Only the top corners are round: the sheet and its shadow reach a radius below
        // the window's bottom edge, where their lower corners are never seen.
        SoftShadow {
            anchors { left: parent.left; right: parent.right; top: parent.top }
            height: parent.height + 24
            radius: 24
            offsetY: -4
            blur: 18
            color: Qt.rgba(0, 0, 0, AppTheme.isLightMode ? 0.12 : 0.35)
        }
        Rectangle {
            objectName: "avatarResultSheet"
            anchors { left: parent.left; right: parent.right; top: parent.top }
            height: parent.height + 24
            color: AppTheme.sheetBackground
            radius: 24
            border.color: AppTheme.dividerColor
        }
    }

    MouseArea {
        objectName: "avatarResultDragZone"
        z: 2
        width: parent.width
        height: 28
        cursorShape: Qt.SizeVerCursor
        property real pressY: 0
        property real pressFraction: 0
        onPressed: (mouse) => { pressY = mapToItem(null, 0, mouse.y).y; pressFraction = drawer.heightFraction }
        onPositionChanged: (mouse) => drawer.dragTo(pressFraction - (mapToItem(null, 0, mouse.y).y - pressY) / drawer.windowHeight)
        onReleased: drawer.dragEnded()
        onCanceled: drawer.dragEnded()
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
            Item {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 180
                height: 180
                // The accent glow around the picture.
                SoftShadow {
                    objectName: "avatarResultGlow"
                    anchors.fill: parent
                    radius: 90
                    offsetY: 0
                    blur: 22
                    color: Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b,
                        AppTheme.isLightMode ? 0.16 : 0.24)
                }
                ChatAvatarPicture {
                    objectName: "avatarResultPicture"
                    anchors.fill: parent
                    spinnerWhileLoading: true
                    border.width: 3
                    size: 180
                    source: drawer.result.imageUrl || ""
                    ring: Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.45)
                    // The picture opens the profile only when the owner and the id are known.
                    QmTapArea {
                        objectName: "avatarResultPictureTap"
                        anchors.fill: parent
                        ringRadius: width / 2
                        enabled: drawer.result.canOpenProfile === true
                        name: "View profile"
                        description: drawer.result.name || ""
                        onTapped: {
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
                width: scoreRow.implicitWidth + 24
                height: 30
                radius: 15
                color: drawer.result.scoreColor || "transparent"
                Row {
                    id: scoreRow
                    anchors.centerIn: parent
                    spacing: 6
                    QmIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        size: 15
                        color: "white"
                        markup: ChatIcons.sync
                    }
                    Text {
                        id: scoreText
                        anchors.verticalCenter: parent.verticalCenter
                        text: (drawer.result.score || 0) + "% in sync"
                        font.family: AppTheme.fontFamily
                        font.bold: true
                        font.pixelSize: 13
                        color: "white"
                    }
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
                Row {
                    anchors.centerIn: parent
                    spacing: 8
                    QmIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        size: 18
                        color: AppTheme.accentColor
                        markup: ChatIcons.person
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "View Profile"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: AppTheme.accentColor
                    }
                }
                QmTapArea {
                    objectName: "avatarResultViewProfileTap"
                    anchors.fill: parent
                    ringRadius: parent.radius
                    name: "View Profile"
                    onTapped: {
                        drawer.close()
                        drawer.openProfile(drawer.result.userId, drawer.result.id)
                    }
                }
            }
            Item {
                x: 20
                width: parent.width - 40
                height: 48
                // The button's elevation: 1 in light mode, 4 in dark mode.
                SoftShadow {
                    id: startChatShadow
                    objectName: "avatarResultStartChatShadow"
                    readonly property real elevation: AppTheme.isLightMode ? 1 : 4
                    anchors.fill: parent
                    radius: 24
                    offsetY: startChatShadow.elevation
                    blur: 2 * startChatShadow.elevation + 2
                    layers: 3
                    color: Qt.rgba(0, 0, 0, AppTheme.isLightMode ? 0.16 : 0.45)
                }
                Rectangle {
                    objectName: "avatarResultStartChat"
                    anchors.fill: parent
                    radius: 24
                    color: AppTheme.accentColor
                    Row {
                        anchors.centerIn: parent
                        spacing: 8
                        QmIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            size: 18
                            color: "white"
                            markup: ChatIcons.chat
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Start Chat"
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 15
                            font.weight: Font.DemiBold
                            color: "white"
                        }
                    }
                    QmTapArea {
                        objectName: "avatarResultStartChatTap"
                        anchors.fill: parent
                        ringRadius: parent.radius
                        name: "Start Chat"
                        onTapped: {
                            drawer.close()
                            drawer.startChat(drawer.result)
                        }
                    }
                }
            }
        }
    }
}
