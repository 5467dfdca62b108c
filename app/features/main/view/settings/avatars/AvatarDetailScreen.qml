pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The editor of one avatar on one scrolling page: picture, cover, name, description,
// creative brief, inspiration profiles, voice sample, context images, automation and
// deletion. Everything comes from the editor's controller.
Item {
    id: screen
    objectName: "avatarDetailScreen"

    // The avatar as a map of its stored fields.
    property var avatar: ({})
    // The page that opened the editor (it has a reload()).
    property QtObject opener: null
    readonly property AvatarEditorController controller: editor
    readonly property string avatarName: screen.avatar.name ? screen.avatar.name : "this avatar"
    signal updated()
    signal deleted()
    signal closeRequested()

    AvatarEditorController {
        id: editor
        opener: screen.opener
        onUpdated: screen.updated()
        onDeleted: screen.deleted()
        onCloseRequested: screen.closeRequested()
    }
    Component.onCompleted: editor.open(screen.avatar)
    // Left during a save or a deletion: out of sight until the work ends and it closes.
    visible: !editor.left

    component Caption: Text {
        font.family: AppTheme.fontFamily
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: AppTheme.textSecondary
    }
    component Note: Text {
        wrapMode: Text.WordWrap
        font.family: AppTheme.fontFamily
        font.pixelSize: 12
        color: AppTheme.textHint
    }
    component Card: Rectangle {
        radius: 16
        color: AppTheme.cardColor
        border.width: 1
        border.color: AppTheme.cardBorderColor
    }

    Rectangle { anchors.fill: parent; color: AppTheme.scaffoldBackground }
    // Dark mode: the starry background of the splash at half strength, darkening
    // towards the bottom.
    Image {
        objectName: "avatarEditorBackdrop"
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
    MouseArea { anchors.fill: parent; onClicked: screen.forceActiveFocus() }

    Item {
        id: topBar
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 60
        Text {
            objectName: "avatarEditorBack"
            anchors { left: parent.left; leftMargin: 20; verticalCenter: parent.verticalCenter }
            text: "\uf053"
            font.family: AppTheme.iconFontFamily
            font.styleName: "Solid"
            font.pixelSize: 18
            color: AppTheme.textPrimary
            MouseArea { anchors.fill: parent; anchors.margins: -8; onClicked: editor.leave() }
        }
        Text {
            objectName: "avatarEditorTitle"
            anchors.centerIn: parent
            width: parent.width - 240
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            text: editor.title
            font.family: AppTheme.fontFamily
            font.pixelSize: 18
            font.weight: Font.DemiBold
            color: AppTheme.textPrimary
        }
        AvatarPillButton {
            objectName: "avatarEditorSave"
            anchors { right: parent.right; rightMargin: 20; verticalCenter: parent.verticalCenter }
            implicitWidth: 96
            implicitHeight: 38
            visible: !editor.isSaving
            label: "Save"
            onClicked: editor.save()
        }
        // While the avatar saves, a small progress ring stands where "Save" was.
        QmSpinner {
            objectName: "avatarEditorSaving"
            anchors { right: parent.right; rightMargin: 20 + (96 - width) / 2; verticalCenter: parent.verticalCenter }
            visible: editor.isSaving
            running: visible
            width: 22
            height: 22
            strokeWidth: 2.5
            color: AppTheme.accentColor
        }
    }

    Flickable {
        id: page
        objectName: "avatarEditorPage"
        anchors { left: parent.left; right: parent.right; top: topBar.bottom; bottom: parent.bottom }
        contentHeight: column.height + 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        // A tap on the page between and beside the fields takes the focus away: the page
        // takes the presses the screen's own area would get.
        MouseArea {
            objectName: "avatarEditorPageTap"
            width: page.width
            height: Math.max(page.height, page.contentHeight)
            onClicked: screen.forceActiveFocus()
        }

        Column {
            id: column
            width: Math.min(page.width - 48, 640)
            x: (page.width - width) / 2
            spacing: 14

            Item {
                width: parent.width
                height: 150
                Item {
                    id: circle
                    objectName: "avatarEditorPicture"
                    width: 120
                    height: 120
                    anchors.horizontalCenter: parent.horizontalCenter
                    Rectangle { anchors.fill: parent; radius: 60; color: AppTheme.inputBackground; border.width: 2; border.color: editor.isGenerating ? "#8B5CF6" : AppTheme.cardBorderColor }
                    Text {
                        anchors.centerIn: parent
                        visible: face.status !== Image.Ready && !editor.isGenerating
                        text: "\uf007"
                        font.family: AppTheme.iconFontFamily
                        font.styleName: "Solid"
                        font.pixelSize: 40
                        color: AppTheme.mutedIconColor
                    }
                    // Cut round by a painted path, which every scene graph draws (a mask
                    // effect draws nothing on the software one).
                    QmRoundImage { id: face; objectName: "avatarEditorFace"; anchors.fill: parent; source: editor.shownPicture }
                    Rectangle {
                        objectName: "avatarEditorGenerating"
                        visible: editor.isGenerating
                        anchors.fill: parent
                        radius: 60
                        z: 2
                        color: Qt.rgba(0, 0, 0, 0.55)
                        Column {
                            anchors.centerIn: parent
                            spacing: 6
                            QmSpinner { anchors.horizontalCenter: parent.horizontalCenter; width: 22; height: 22; strokeWidth: 3; color: "white" }
                            Text { text: "Generating..."; font.family: AppTheme.fontFamily; font.pixelSize: 12; color: "white" }
                        }
                    }
                    // The circle stays usable while the avatar saves; only a running
                    // generation holds it.
                    MouseArea {
                        anchors.fill: parent
                        enabled: !editor.isGenerating
                        cursorShape: Qt.PointingHandCursor
                        onClicked: ImagePopup.showImageBottomSheet("picture", path => editor.pickPicture(path ? path : ""))
                    }
                    Rectangle {
                        objectName: "avatarEditorRemovePicture"
                        visible: editor.hasPicture && !editor.isGenerating
                        anchors { right: parent.right; top: parent.top }
                        width: 26
                        height: 26
                        radius: 13
                        color: "#EF4444"
                        Text { anchors.centerIn: parent; text: "\uf00d"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 12; color: "white" }
                        MouseArea { anchors.fill: parent; onClicked: editor.removePicture() }
                    }
                }
                Note {
                    anchors { top: circle.bottom; topMargin: 8; horizontalCenter: parent.horizontalCenter }
                    text: editor.isGenerating ? "AI is creating your image..." : "Tap to upload image"
                }
            }
            AvatarPillButton {
                objectName: "avatarEditorGenerate"
                width: parent.width
                implicitHeight: 40
                glyph: "\uf0d0"
                // Stays usable while the editor saves; only a running generation holds it.
                label: editor.isGenerating ? "Generating..." : editor.hasPicture ? "Regenerate with AI" : "Generate AI Image"
                enabled: !editor.isGenerating
                onClicked: if (editor.canAskLook()) lookSheet.open()
            }
            Note {
                objectName: "avatarEditorReferenceNote"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: editor.hasPicture
                text: "AI will use current image as reference"
                font.italic: true
            }

            Caption { text: "Cover Image" }
            Note { width: parent.width; text: "Banner image displayed at the top of your profile." }
            Rectangle {
                objectName: "avatarEditorCover"
                width: parent.width
                height: 140
                radius: 16
                clip: true
                color: AppTheme.inputBackground
                border.width: 1
                border.color: AppTheme.cardBorderColor
                Image {
                    id: cover
                    objectName: "avatarEditorCoverPicture"
                    readonly property rect frame: editor.coverFrame(Qt.size(cover.implicitWidth, cover.implicitHeight), Qt.size(parent.width, parent.height))
                    x: frame.x
                    y: frame.y
                    width: frame.width
                    height: frame.height
                    source: editor.shownCover
                    fillMode: Image.Stretch
                    asynchronous: true
                }
                QmSpinner { anchors.centerIn: parent; visible: cover.status === Image.Loading; width: 24; height: 24; strokeWidth: 3; color: AppTheme.accentColor }
                Rectangle {
                    anchors { right: parent.right; bottom: parent.bottom; margins: 10 }
                    width: 28
                    height: 28
                    radius: 14
                    color: Qt.rgba(0, 0, 0, 0.55)
                    Text { anchors.centerIn: parent; text: "\uf030"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 12; color: "white" }
                }
                Column {
                    objectName: "avatarEditorCoverPlaceholder"
                    anchors.centerIn: parent
                    visible: cover.status === Image.Null || cover.status === Image.Error
                    spacing: 6
                    Text { anchors.horizontalCenter: parent.horizontalCenter; text: "\uf03e"; font.family: AppTheme.iconFontFamily; font.styleName: "Regular"; font.pixelSize: 26; color: AppTheme.mutedIconColor }
                    Note {
                        objectName: "avatarEditorCoverHint"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: cover.status === Image.Error ? "The cover could not load. Tap to choose another" : "Tap to add cover image"
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: !editor.isSaving
                    cursorShape: Qt.PointingHandCursor
                    onClicked: ImagePopup.showImageBottomSheet("cover", path => editor.pickCover(path ? path : ""))
                }
                Rectangle {
                    objectName: "avatarEditorRemoveCover"
                    visible: editor.shownCover !== ""
                    anchors { right: parent.right; top: parent.top; margins: 8 }
                    width: 24
                    height: 24
                    radius: 12
                    color: "#EF4444"
                    Text { anchors.centerIn: parent; text: "\uf00d"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 11; color: "white" }
                    MouseArea { anchors.fill: parent; enabled: !editor.isSaving; onClicked: editor.removeCover() }
                }
            }

            Caption { text: "Display name" }
            AvatarTextField {
                objectName: "avatarEditorName"
                width: parent.width
                wrapMode: TextArea.NoWrap
                limit: 60
                enabled: !editor.isSaving
                text: editor.name
                onTextChanged: if (text !== editor.name) editor.name = text
            }
            Note { text: "Your profile address stays the same." }

            Caption { text: "Description (optional)" }
            AvatarTextField {
                objectName: "avatarEditorDescription"
                width: parent.width
                height: Math.min(Math.max(implicitHeight, 48), 112)
                hint: "Describe your avatar's personality..."
                text: editor.description
                onTextChanged: if (text !== editor.description) editor.description = text
            }

            Card {
                objectName: "avatarEditorPrivacy"
                visible: editor.privacySupported
                width: parent.width
                height: 72
                Column {
                    anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter; right: privateSwitch.left }
                    Text { text: "Private profile"; font.family: AppTheme.fontFamily; font.pixelSize: 15; font.weight: Font.DemiBold; color: AppTheme.textPrimary }
                    Note { width: parent.width; text: "Only you can see this avatar's profile and posts." }
                }
                Switch {
                    id: privateSwitch
                    objectName: "avatarEditorPrivateSwitch"
                    anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
                    checked: editor.isPrivate
                    enabled: !editor.privacySaving && !editor.isSaving
                    onToggled: editor.setPrivateProfile(checked)
                }
            }

            Caption { text: "Creative Brief — the story bible" }
            Note {
                width: parent.width
                text: "Who this avatar is and the world its stories happen in. Every agent reads it; it is not shown on the public profile. Tip: ask any agent to \"build this avatar's world with me\" and it will interview you, one section at a time."
            }
            AvatarTextField {
                objectName: "avatarEditorBrief"
                width: parent.width
                height: Math.min(Math.max(implicitHeight, 112), 200)
                limit: 7000
                hint: "SPINE: the one sentence everything hangs from\nCHARACTERS: the lead's want, need and flaw; who else recurs\nWORLD RULES: 3-5 rules that create conflict\nSTORY ENGINES: repeatable situations for endless episodes\nSTYLE: the look, and the writing voice\nSOURCES: journal off / when it fits / main; topics to follow\nARC: the season's question\nNEVER: what this avatar never does or says"
                text: editor.creativeBrief
                onTextChanged: if (text !== editor.creativeBrief) editor.creativeBrief = text
            }

            AvatarProfilesSection { width: parent.width; editor: editor }

            AvatarVoiceSection { width: parent.width; editor: editor }

            AvatarContextImagesSection { width: parent.width; editor: editor }

            AvatarSocialSection { width: parent.width; editor: editor }

            Caption { text: "Automated Content Creation" }
            AvatarAutomationSection {
                width: parent.width
                editor: editor
                avatarName: screen.avatarName
                onDisableRequested: disableDialog.open()
            }

            Card {
                objectName: "avatarEditorAds"
                width: parent.width
                height: 72
                Text {
                    id: adsGlyph
                    anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
                    text: "\uf0a1"
                    font.family: AppTheme.iconFontFamily
                    font.styleName: "Solid"
                    font.pixelSize: 18
                    color: AppTheme.accentColor
                }
                Column {
                    anchors { left: adsGlyph.right; leftMargin: 14; right: adsChevron.left; rightMargin: 12; verticalCenter: parent.verticalCenter }
                    spacing: 2
                    Text { text: "Ads"; font.family: AppTheme.fontFamily; font.pixelSize: 15; font.weight: Font.DemiBold; color: AppTheme.textPrimary }
                    Note { objectName: "avatarEditorAdsSubtitle"; width: parent.width; text: "Ad accounts are connected and managed on " + editor.adsAddress }
                }
                Text {
                    id: adsChevron
                    anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
                    text: "\uf054"
                    font.family: AppTheme.iconFontFamily
                    font.styleName: "Solid"
                    font.pixelSize: 14
                    color: AppTheme.mutedIconColor
                }
                MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: editor.openAdsPage() }
            }

            Rectangle {
                objectName: "avatarEditorDelete"
                width: parent.width
                height: 44
                radius: 12
                color: "transparent"
                opacity: editor.isSaving ? 0.5 : 1
                Row {
                    anchors.centerIn: parent
                    spacing: 8
                    Text { text: "\uf2ed"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 15; color: "#EF4444" }
                    Text { text: "Delete Avatar"; font.family: AppTheme.fontFamily; font.pixelSize: 15; font.weight: Font.DemiBold; color: "#EF4444" }
                }
                MouseArea { anchors.fill: parent; enabled: !editor.isSaving; onClicked: deleteDialog.open() }
            }
        }
    }

    AvatarLookSheet {
        id: lookSheet
        hasPicture: editor.hasPicture
        onSubmitted: look => editor.generateImage(look)
    }

    Dialog {
        id: deleteDialog
        objectName: "avatarDeleteDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: "Confirm Delete"
        Label { text: "Are you sure you want to delete this avatar? This action cannot be undone."; wrapMode: Text.WordWrap; width: 320 }
        footer: Row {
            spacing: 8
            padding: 12
            layoutDirection: Qt.RightToLeft
            Button {
                objectName: "avatarDeleteConfirm"
                text: "Delete"
                palette.buttonText: "#EF4444"
                onClicked: deleteDialog.accept()
            }
            Button { text: "Cancel"; onClicked: deleteDialog.reject() }
        }
        onAccepted: editor.deleteAvatar()
    }

    Dialog {
        id: disableDialog
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: "Disable automation?"
        Label {
            width: 320
            wrapMode: Text.WordWrap
            text: "Disable automated content creation for " + screen.avatarName + "? Your social profile is retained — re-enable any time."
        }
        footer: Row {
            spacing: 8
            padding: 12
            layoutDirection: Qt.RightToLeft
            Button { text: "Disable"; onClicked: disableDialog.accept() }
            Button { text: "Cancel"; onClicked: disableDialog.reject() }
        }
        onAccepted: editor.setAutomation(false)
    }
}
