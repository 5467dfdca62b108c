pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// "My Avatars": the person's avatars, the current one marked; a tap makes an avatar
// current, the pencil opens its editor, "+" the create dialog. Everything comes from
// the page's controllers.
Item {
    id: screen
    objectName: "avatarsView"

    property var page: ({})
    // The settings open the page with a fade-in.
    property bool fadeIn: screen.page && screen.page.arguments ? screen.page.arguments.fadeIn === true : false
    readonly property AvatarsController controller: avatars
    readonly property color accent: AppTheme.accentColor
    readonly property color currentBlue: "#3B82F6"

    AvatarsController {
        id: avatars
        onEditorRequested: avatar => editorHolder.openOn(avatar)
    }
    Component.onCompleted: {
        avatars.load()
        if (screen.fadeIn)
            fading.start()
    }
    NumberAnimation { id: fading; target: screen; property: "opacity"; from: 0; to: 1; duration: 300; easing.type: Easing.OutCubic }

    // Back to the page that opened it (inside the workspace's frame when there is one),
    // without a result.
    function back() {
        if (screen.page && screen.page.frame)
            screen.page.frame.back()
        else
            Navigator.back()
    }

    function showCreateAvatarDialog() {
        createDialog.controller.reset()
        createDialog.open()
    }

    Rectangle {
        anchors.fill: parent
        color: AppTheme.scaffoldBackground
    }
    // Dark mode: the starry background of the splash at half strength under a gradient
    // to 30 % black.
    Image {
        objectName: "avatarsBackdrop"
        anchors.fill: parent
        visible: !AppTheme.isLightMode
        source: visible ? QmAssets.appBackground : ""
        fillMode: Image.PreserveAspectCrop
        // Drawn at the page's size, not the picture's own.
        sourceSize.width: Math.ceil(width * Screen.devicePixelRatio)
        sourceSize.height: Math.ceil(height * Screen.devicePixelRatio)
        opacity: 0.5
        asynchronous: true
    }
    Rectangle {
        anchors.fill: parent
        visible: !AppTheme.isLightMode
        gradient: Gradient {
            GradientStop { position: 0.0; color: "transparent" }
            GradientStop { position: 1.0; color: Qt.rgba(0, 0, 0, 0.3) }
        }
    }

    // Placeholders while a load runs: header, a line and four tile shapes.
    Column {
        objectName: "avatarsPlaceholders"
        visible: avatars.isLoading
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 24 }
        spacing: 12
        Item {
            width: parent.width
            height: 36
            Rectangle { width: 180; height: 24; radius: 6; color: AppTheme.dividerColor; anchors.verticalCenter: parent.verticalCenter }
            Rectangle { width: 36; height: 36; radius: 18; color: AppTheme.dividerColor; anchors.right: parent.right }
        }
        Rectangle { width: 240; height: 14; radius: 5; color: AppTheme.dividerColor }
        Repeater {
            model: 4
            delegate: Rectangle {
                width: parent.width
                height: 88
                radius: 16
                color: AppTheme.cardColor
                Rectangle { x: 12; anchors.verticalCenter: parent.verticalCenter; width: 64; height: 64; radius: 32; color: AppTheme.dividerColor }
                Rectangle { x: 92; y: 24; width: 160; height: 14; radius: 5; color: AppTheme.dividerColor }
                Row {
                    x: 92; y: 50; spacing: 8
                    Rectangle { width: 56; height: 14; radius: 7; color: AppTheme.dividerColor }
                    Rectangle { width: 56; height: 14; radius: 7; color: AppTheme.dividerColor }
                }
                Rectangle { anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter } width: 28; height: 28; radius: 6; color: AppTheme.dividerColor }
            }
        }
    }

    Item {
        id: content
        visible: !avatars.isLoading
        anchors.fill: parent
        anchors.margins: 24

        Rectangle {
            id: backButton
            objectName: "avatarsBack"
            anchors { left: parent.left; verticalCenter: titleText.verticalCenter }
            width: 40
            height: 40
            radius: 20
            color: AppTheme.inputBackground
            Text {
                anchors.centerIn: parent
                text: "\uf053"
                font.family: AppTheme.iconFontFamily
                font.styleName: "Solid"
                font.pixelSize: 16
                color: AppTheme.textPrimary
            }
            QmTapArea { name: "Back"; anchors.fill: parent; onTapped: screen.back() }
        }
        Text {
            id: titleText
            objectName: "avatarsTitle"
            anchors { left: backButton.right; leftMargin: 14; top: parent.top }
            text: "My Avatars"
            font.family: AppTheme.fontFamily
            font.pixelSize: 26
            font.weight: Font.Bold
            color: AppTheme.textPrimary
        }
        Text {
            id: subtitle
            objectName: "avatarsSubtitle"
            anchors { left: titleText.left; top: titleText.bottom; topMargin: 4 }
            text: "Create and select your personas"
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
            color: AppTheme.textSecondary
        }
        Rectangle {
            id: addButton
            objectName: "avatarsAdd"
            anchors { right: parent.right; verticalCenter: titleText.verticalCenter }
            width: 40
            height: 40
            radius: 20
            color: screen.accent
            Text {
                anchors.centerIn: parent
                text: "\uf067"
                font.family: AppTheme.iconFontFamily
                font.styleName: "Solid"
                font.pixelSize: 16
                color: "white"
            }
            QmTapArea { name: "Create Avatar"; anchors.fill: parent; onTapped: screen.showCreateAvatarDialog() }
        }

        ListView {
            id: list
            objectName: "avatarsList"
            anchors { left: parent.left; right: parent.right; top: subtitle.bottom; topMargin: 20; bottom: parent.bottom }
            visible: avatars.avatars.length > 0
            clip: true
            spacing: 12
            boundsBehavior: Flickable.DragAndOvershootBounds
            model: avatars.avatars
            delegate: Rectangle {
                id: tile
                required property var modelData
                required property int index
                readonly property bool current: modelData.id === avatars.currentAvatarId
                // The current marks (tint, border, badge) come and go over 200 ms; a
                // change of brightness takes effect at once.
                property real mark: current ? 1 : 0
                Behavior on mark { NumberAnimation { duration: 200 } }
                readonly property color restBorder: AppTheme.cardBorderColor
                objectName: "avatarTile_" + modelData.id
                width: list.width
                height: 88
                radius: 16
                color: Qt.tint(AppTheme.cardColor, Qt.rgba(0.23, 0.51, 0.96, 0.12 * mark))
                border.width: 1 + mark
                border.color: Qt.rgba(restBorder.r + (screen.currentBlue.r - restBorder.r) * mark,
                                      restBorder.g + (screen.currentBlue.g - restBorder.g) * mark,
                                      restBorder.b + (screen.currentBlue.b - restBorder.b) * mark,
                                      restBorder.a + (screen.currentBlue.a - restBorder.a) * mark)

                QmTapArea {
                    name: tile.modelData.name || "Unknown"
                    role: Accessible.RadioButton
                    checked: tile.current
                    anchors.fill: parent
                    onTapped: avatars.select(tile.index)
                }
                Item {
                    id: face
                    objectName: "avatarTileFace"
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    width: 64
                    height: 64
                    Rectangle { anchors.fill: parent; radius: 32; color: AppTheme.inputBackground }
                    Text {
                        objectName: "avatarTileNoPicture"
                        anchors.centerIn: parent
                        visible: picture.status !== Image.Ready
                        text: "\uf007"
                        font.family: AppTheme.iconFontFamily
                        font.styleName: picture.status === Image.Error ? "Regular" : "Solid"
                        font.pixelSize: 26
                        color: AppTheme.mutedIconColor
                    }
                    // Cut round by a painted path, which every scene graph draws (a mask
                    // effect draws nothing on the software one).
                    QmRoundImage {
                        id: picture
                        objectName: "avatarTilePicture"
                        anchors.fill: parent
                        source: tile.modelData.imageUrl || ""
                    }
                    Rectangle {
                        objectName: "avatarCurrentBadge"
                        opacity: tile.mark
                        visible: opacity > 0
                        anchors { right: parent.right; bottom: parent.bottom }
                        width: 20
                        height: 20
                        radius: 10
                        color: "#22C55E"
                        border.width: 2
                        border.color: AppTheme.cardColor
                        Text {
                            anchors.centerIn: parent
                            text: "\uf00c"
                            font.family: AppTheme.iconFontFamily
                            font.styleName: "Solid"
                            font.pixelSize: 9
                            color: "white"
                        }
                    }
                }
                Text {
                    objectName: "avatarTileName"
                    anchors { left: face.right; leftMargin: 16; right: edit.left; rightMargin: 12; verticalCenter: parent.verticalCenter }
                    text: tile.modelData.name || "Unknown"
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                    color: AppTheme.textPrimary
                }
                Rectangle {
                    id: edit
                    objectName: "avatarEdit_" + tile.modelData.id
                    anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
                    width: 36
                    height: 36
                    radius: 10
                    color: AppTheme.inputBackground
                    Text {
                        anchors.centerIn: parent
                        text: "\uf303"
                        font.family: AppTheme.iconFontFamily
                        font.styleName: "Solid"
                        font.pixelSize: 14
                        color: AppTheme.iconColor
                    }
                    QmTapArea { name: "Edit " + (tile.modelData.name || "avatar"); anchors.fill: parent; onTapped: avatars.openAvatarDetailScreen(tile.index) }
                }
            }
        }

        Column {
            objectName: "avatarsEmpty"
            visible: avatars.avatars.length === 0
            anchors.centerIn: parent
            width: Math.min(parent.width, 360)
            spacing: 12
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "\uf007"
                font.family: AppTheme.iconFontFamily
                font.styleName: "Solid"
                font.pixelSize: 64
                color: AppTheme.mutedIconColor
            }
            Text {
                objectName: "avatarsEmptyTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "No avatars created yet"
                font.family: AppTheme.fontFamily
                font.pixelSize: 20
                font.weight: Font.DemiBold
                color: AppTheme.textPrimary
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Create your first avatar by tapping the + button"
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                color: AppTheme.textSecondary
            }
            AvatarPillButton {
                objectName: "avatarsEmptyCreate"
                anchors.horizontalCenter: parent.horizontalCenter
                label: "Create Avatar"
                onClicked: screen.showCreateAvatarDialog()
            }
        }
    }

    CreateAvatarDialog {
        id: createDialog
        list: avatars
    }

    // The editor over the list while it is open.
    Loader {
        id: editorHolder
        objectName: "avatarEditorHolder"
        anchors.fill: parent
        function openOn(entry) {
            const properties = { avatar: entry, opener: avatars }
            editorHolder.setSource("AvatarDetailScreen.qml", properties)
        }
    }
    Connections {
        target: editorHolder.item
        ignoreUnknownSignals: true
        function onUpdated() { avatars.load() }
        function onDeleted() { avatars.load() }
        function onCloseRequested() { editorHolder.source = "" }
    }
}
