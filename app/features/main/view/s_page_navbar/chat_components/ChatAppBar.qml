import QtQuick
import Quillmere

// The chat screen's app bar: back; the other avatar's name over "You as <name>" in an
// avatar chat (or "Loading..." before it is known), else the public or private mode
// pill; the other avatar's picture, or the history and settings icons.
Rectangle {
    id: bar
    objectName: "chatAppBar"

    property var otherAvatar: ({})
    property string speakingAs: "Avatar Chat"
    property bool avatarMode: false
    property bool publicMode: true
    signal backTapped()
    signal modeTapped()
    signal historyTapped()
    signal settingsTapped()
    signal profileTapped(string userId, string avatarId)

    readonly property bool light: AppTheme.isLightMode
    readonly property color ink: light ? AppTheme.textPrimary : "white"
    readonly property color secondary: light ? "#808080" : Qt.rgba(1, 1, 1, 0.7)
    // The other avatar is there once the screen passes its card (an absent one is an
    // empty map); its name may itself be empty.
    readonly property bool hasOther: !!otherAvatar && otherAvatar.id !== undefined
    readonly property color pillColor: publicMode ? (light ? "#1976D2" : "#64B5F6") : AppTheme.accentColor

    height: 56
    color: AppTheme.appBarOverlay

    // The ink of the bar's round buttons, in the colour of their icons.
    readonly property color inkColour: Qt.rgba(bar.ink.r, bar.ink.g, bar.ink.b, 0.14)

    Item {
        id: leading
        objectName: "chatAppBarBack"
        width: 40
        height: parent.height
        x: 4
        Item {
            anchors.centerIn: parent
            width: 40
            height: 40
            InkRipple { id: backInk; objectName: "chatAppBarBackInk"; centered: true; duration: 200; color: bar.inkColour }
        }
        QmIcon {
            anchors.centerIn: parent
            size: 22
            color: bar.ink
            markup: ChatIcons.back
        }
        QmTapArea {
            objectName: "chatAppBarBackTap"
            anchors.centerIn: parent
            width: 40
            height: 40
            ringRadius: 20
            ringColor: bar.ink
            name: "Back"
            onTapped: {
                backInk.tap(0, 0)
                bar.backTapped()
            }
        }
    }

    Column {
        objectName: "chatAppBarTitle"
        anchors.centerIn: parent
        visible: bar.avatarMode
        spacing: 1
        Text {
            objectName: "chatAppBarName"
            anchors.horizontalCenter: parent.horizontalCenter
            text: bar.hasOther ? (bar.otherAvatar.name || "") : "Loading..."
            font.family: AppTheme.fontFamily
            font.pixelSize: 16
            font.weight: Font.DemiBold
            color: bar.ink
        }
        Text {
            objectName: "chatAppBarSpeakingAs"
            anchors.horizontalCenter: parent.horizontalCenter
            text: bar.speakingAs
            font.family: AppTheme.fontFamily
            font.pixelSize: 12
            color: bar.secondary
        }
    }

    Rectangle {
        id: pill
        objectName: "chatModePill"
        visible: !bar.avatarMode
        anchors.centerIn: parent
        height: 32
        width: pillRow.implicitWidth + 24
        radius: 16
        color: Qt.rgba(bar.pillColor.r, bar.pillColor.g, bar.pillColor.b, bar.light ? 0.12 : 0.20)
        border.width: 1.5
        border.color: Qt.rgba(bar.pillColor.r, bar.pillColor.g, bar.pillColor.b, bar.light ? 0.30 : 0.60)
        Row {
            id: pillRow
            anchors.centerIn: parent
            spacing: 6
            QmIcon {
                anchors.verticalCenter: parent.verticalCenter
                size: 16
                color: bar.pillColor
                markup: bar.publicMode ? ChatIcons.globe : ChatIcons.lock
            }
            Text {
                objectName: "chatModePillText"
                anchors.verticalCenter: parent.verticalCenter
                text: bar.publicMode ? "Public Mode" : "Private Mode"
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: bar.pillColor
            }
        }
        QmTapArea {
            objectName: "chatModePillTap"
            anchors.fill: parent
            ringRadius: pill.radius
            ringColor: bar.pillColor
            name: bar.publicMode ? "Public Mode" : "Private Mode"
            description: bar.publicMode ? "Switch to private mode" : "Switch to public mode"
            onTapped: bar.modeTapped()
        }
    }

    Item {
        id: actions
        anchors.right: parent.right
        anchors.rightMargin: 12
        height: parent.height
        width: picture.visible ? 44 : icons.implicitWidth
        readonly property bool showPicture: bar.avatarMode && bar.hasOther && (bar.otherAvatar.imageUrl || "") !== ""

        // A soft glow of the accent around the picture.
        SoftShadow {
            visible: actions.showPicture
            anchors.fill: picture
            radius: picture.radius
            offsetY: 0
            blur: 12
            color: Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.25)
        }
        Rectangle {
            id: picture
            objectName: "chatAppBarPicture"
            visible: actions.showPicture
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 40
            radius: 20
            color: AppTheme.cardColor
            border.width: 2
            border.color: Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.7)
            QmRoundImage {
                id: avatarImage
                objectName: "chatAppBarPictureImage"
                anchors.fill: parent
                anchors.margins: 2
                source: actions.showPicture ? bar.otherAvatar.imageUrl : ""
            }
            QmIcon {
                anchors.centerIn: parent
                visible: avatarImage.status !== Image.Ready
                size: 20
                color: bar.ink
                markup: ChatIcons.person
            }
            // Only an avatar whose owner and id are known has a profile to open.
            QmTapArea {
                objectName: "chatAppBarPictureTap"
                anchors.fill: parent
                anchors.margins: -2
                ringRadius: width / 2
                ringColor: bar.ink
                enabled: (bar.otherAvatar.userId || "") !== "" && (bar.otherAvatar.id || "") !== ""
                name: "View profile"
                description: bar.otherAvatar.name || ""
                onTapped: bar.profileTapped(bar.otherAvatar.userId, bar.otherAvatar.id)
            }
        }
        Row {
            id: icons
            visible: !actions.showPicture
            anchors.verticalCenter: parent.verticalCenter
            anchors.right: parent.right
            spacing: 14
            QmIcon {
                objectName: "chatHistoryIcon"
                size: 22
                color: bar.ink
                markup: ChatIcons.history
                Item {
                    anchors.centerIn: parent
                    width: 36
                    height: 36
                    InkRipple { id: historyInk; centered: true; duration: 200; color: bar.inkColour }
                }
                QmTapArea {
                    objectName: "chatHistoryTap"
                    anchors.centerIn: parent
                    width: 36
                    height: 36
                    ringRadius: 18
                    ringColor: bar.ink
                    name: "Messages"
                    onTapped: {
                        historyInk.tap(0, 0)
                        bar.historyTapped()
                    }
                }
            }
            QmIcon {
                objectName: "chatSettingsIcon"
                size: 22
                color: bar.secondary
                markup: ChatIcons.settings
                Item {
                    anchors.centerIn: parent
                    width: 36
                    height: 36
                    InkRipple { id: settingsInk; centered: true; duration: 200; color: bar.inkColour }
                }
                QmTapArea {
                    objectName: "chatSettingsTap"
                    anchors.centerIn: parent
                    width: 36
                    height: 36
                    ringRadius: 18
                    ringColor: bar.ink
                    name: "Settings"
                    onTapped: {
                        settingsInk.tap(0, 0)
                        bar.settingsTapped()
                    }
                }
            }
        }
    }
}
