pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The music studio: the form "Create Music from Story" and "Create Music". Embedded
// in the desktop's pop-up it has no title bar of its own. Notices go to the app's
// snack bars so they are seen after the screen was left.
Item {
    id: screen
    objectName: "musicStudioScreen"
    property bool embedded: false
    // As a page of its own ("/music-studio"), the navigator's page record; its
    // arguments fill the form.
    property var page: ({})
    property var routeArguments: screen.page && screen.page.arguments ? screen.page.arguments : ({})
    readonly property alias studio: studioState
    implicitHeight: (appBar.visible ? appBar.height + 20 : 0) + column.implicitHeight + 40
    signal generationStarted()
    signal openLibrary(var arguments)
    // Set while the avatar list is open from this page; coming back shows the avatar
    // that is current then.
    property bool pickingAvatar: false
    onVisibleChanged: if (visible && pickingAvatar) { pickingAvatar = false; studioState.reloadAvatar() }
    // As a page, a started song opens the library on its full track list.
    onOpenLibrary: (args) => { if (!screen.embedded) screen.openPage("MusicLibraryView", args) }
    // A page over the studio: on the navigator of the frame that holds it (the desktop's
    // pop-up has one of its own), else on the app's.
    function openPage(name, args) {
        const frame = screen.page && screen.page.frame ? screen.page.frame : null
        if (!frame) {
            Navigator.push(name, args)
            return
        }
        const view = Navigator.viewFor(name)
        frame.push(view, { page: { screen: view, arguments: args, frame: frame } })
    }

    MusicStudioState {
        id: studioState
        embedded: screen.embedded
        onGenerationStarted: screen.generationStarted()
        onOpenLibrary: (args) => screen.openLibrary(args)
        onNotice: (title, message, tone) => QmToast.showBottomSnackbar(message, title,
            tone === "error" ? Qt.rgba(0.84, 0.27, 0.27, 0.9)
            : tone === "success" ? Qt.rgba(0.19, 0.64, 0.42, 0.9) : Qt.rgba(0.49, 0.33, 0.86, 0.9),
            tone === "error" ? 4000 : tone === "success" ? 3000 : 2000)
    }
    Component.onCompleted: studioState.start(routeArguments)

    // While the library's player is expanded the app's full player takes the screen
    // instead of the form; closing it clears the expansion and gives the form back.
    // The form sits on the app's themed background, in the pop-up too.
    ThemedBackground {
        objectName: "musicStudioBackground"
        animate: false
    }
    MusicPlayerPlace { id: playerPlace }
    MusicPlayerHandOver { id: handOver; place: playerPlace }
    readonly property bool handedToPlayer: handOver.handedToPlayer

    component Label: QmDtText { color: QmDt.textSecondary; font.weight: 600 }
    component Choice: QmComboBox {
        id: box
        property string current: ""
        height: 34
        currentIndex: model.indexOf(current)
        font.family: QmDt.fontFamily
        background: Rectangle { radius: 8; color: QmDt.inputBg; border.width: 1; border.color: box.activeFocus ? QmDt.focusRing : QmDt.border }
        contentItem: QmDtText { lineHeight: 1; leftPadding: 10; verticalAlignment: Text.AlignVCenter; text: box.displayText }
        indicator: QmFaIcon { x: box.width - width - 12; y: (box.height - height) / 2; text: "\uf078"; size: 11; color: QmDt.textSecondary }
    }

    // The page's bar: back and the music library on the left, the title in the
    // middle, the current avatar on the right once it is known.
    Item {
        id: appBar
        objectName: "musicStudioAppBar"
        visible: !screen.embedded && !screen.handedToPlayer
        x: 20
        y: 20
        width: parent.width - 40
        height: 40
        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            QmIconButton {
                objectName: "musicStudioBack"
                icon: "\uf060"
                tooltip: "Back"
                onTapped: if (Navigator.canGoBack()) Navigator.back()
            }
            QmIconButton {
                objectName: "musicStudioLibrary"
                icon: "\uf001"
                tooltip: "Music Library"
                onTapped: screen.openPage("MusicLibraryView", {})
            }
        }
        QmDtText {
            objectName: "musicStudioTitleBar"
            lineHeight: 1
            anchors.centerIn: parent
            textStyle: "title"
            text: "Music Studio"
        }
        Rectangle {
            id: avatarButton
            objectName: "musicStudioAvatar"
            visible: !studioState.avatarLoading
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 36
            height: 36
            radius: 18
            color: avatarPicture.status === Image.Ready ? "transparent" : Qt.rgba(0.61, 0.35, 0.96, 0.18)
            border.width: 2
            border.color: "#9B5CF6"
            Accessible.role: Accessible.Button
            Accessible.name: studioState.avatarName.length > 0 ? studioState.avatarName : "Avatars"
            // Cut round by a painted path, which every scene graph draws (a mask effect
            // draws nothing on the software one).
            QmRoundImage {
                id: avatarPicture
                objectName: "musicStudioAvatarPicture"
                anchors.fill: parent
                anchors.margins: 3
                source: studioState.avatarImage
                sourceWidth: 64
                sourceHeight: 64
            }
            QmFaIcon {
                objectName: "musicStudioAvatarPerson"
                anchors.centerIn: parent
                visible: avatarPicture.status !== Image.Ready
                text: "\uf007"
                size: 15
                color: "#9B5CF6"
            }
            TapHandler {
                onTapped: {
                    screen.pickingAvatar = true
                    screen.openPage("AvatarsView", {})
                }
            }
        }
    }

    // Below the bar, the form scrolls on its own.
    Flickable {
        objectName: "musicStudioForm"
        visible: !screen.handedToPlayer
        anchors.fill: parent
        anchors.topMargin: appBar.visible ? appBar.y + appBar.height : 0
        contentHeight: column.implicitHeight + 40
        clip: true
        TapHandler { onTapped: screen.forceActiveFocus() }
        Column {
            id: column
            x: 20
            y: 20
            width: parent.width - 40
            spacing: 16
            Rectangle {
                width: parent.width
                height: form.implicitHeight + 40
                radius: 16
                color: QmDt.elevatedBg
                border.width: 1
                border.color: QmDt.border
                Column {
                    id: form
                    x: 20
                    y: 20
                    width: parent.width - 40
                    spacing: 10
                    QmDtText { objectName: "musicStudioHeading"; text: "Create Music from Story"; font.pixelSize: 18; font.weight: 600 }
                    Label { text: "Song Title" }
                    QmTextField {
                        id: titleField
                        objectName: "musicStudioTitle"
                        input.objectName: "musicStudioTitleInput"
                        width: parent.width
                        icon: "\uf001"
                        hint: "Enter song title"
                        text: studioState.songTitle
                        onTextChanged: if (studioState.songTitle !== text) studioState.songTitle = text
                    }
                    Label { text: "Describe your song" }
                    Rectangle {
                        width: parent.width
                        height: 64
                        radius: 8
                        color: QmDt.inputBg
                        border.width: 1
                        border.color: description.activeFocus ? QmDt.focusRing : QmDt.border
                        TextEdit {
                            id: description
                            objectName: "musicStudioDescription"
                            anchors.fill: parent
                            anchors.margins: 8
                            wrapMode: TextEdit.Wrap
                            color: QmDt.textPrimary
                            font.family: QmDt.fontFamily
                            font.pixelSize: 13
                            clip: true
                            text: studioState.description
                            onTextChanged: if (studioState.description !== text) studioState.description = text
                        }
                        QmDtText {
                            anchors.fill: parent
                            anchors.margins: 8
                            visible: description.text.length === 0
                            wrapMode: Text.Wrap
                            elide: Text.ElideNone
                            maximumLineCount: 2
                            color: QmDt.textTertiary
                            text: "e.g., Create a motivational song about my personal growth and achievements..."
                        }
                    }
                    Label { text: "Music Style" }
                    Choice {
                        objectName: "musicStudioStyle"
                        width: parent.width
                        model: studioState.styles
                        current: studioState.style
                        onActivated: (i) => studioState.style = studioState.styles[i]
                    }
                    Row {
                        width: parent.width
                        spacing: 12
                        Column {
                            width: (parent.width - 12) / 2
                            spacing: 6
                            Label { text: "Mood" }
                            Choice {
                                objectName: "musicStudioMood"
                                width: parent.width
                                model: studioState.moods
                                current: studioState.mood
                                onActivated: (i) => studioState.mood = studioState.moods[i]
                            }
                        }
                        Column {
                            width: (parent.width - 12) / 2
                            spacing: 6
                            Label { text: "Vocal Gender" }
                            Choice {
                                objectName: "musicStudioVocal"
                                width: parent.width
                                model: studioState.vocalGenders
                                current: studioState.vocalGender
                                onActivated: (i) => studioState.vocalGender = studioState.vocalGenders[i]
                            }
                        }
                    }
                    Item {
                        width: parent.width
                        height: 44
                        Column {
                            anchors.verticalCenter: parent.verticalCenter
                            QmDtText { text: "Instrumental Only"; font.weight: 600 }
                            QmDtText { text: "Generate music without vocals"; color: QmDt.textSecondary; font.pixelSize: 12 }
                        }
                        Rectangle {
                            id: toggle
                            objectName: "musicStudioInstrumental"
                            readonly property bool checked: studioState.instrumental
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            width: 40
                            height: 22
                            radius: 11
                            color: checked ? QmDt.accent : QmDt.inputBg
                            border.width: 1
                            border.color: checked ? QmDt.accent : QmDt.borderStrong
                            Behavior on color { ColorAnimation { duration: QmDt.transitionMs } }
                            Rectangle {
                                width: 16
                                height: 16
                                radius: 8
                                y: 3
                                x: toggle.checked ? toggle.width - width - 3 : 3
                                color: toggle.checked ? QmDt.onAccent : QmDt.textSecondary
                                Behavior on x { NumberAnimation { duration: QmDt.transitionMs } }
                            }
                            // The studio shows in the desktop's modal pop-up: a mouse area
                            // keeps the press from what lies under it.
                            QmTapArea {
                                objectName: "musicStudioInstrumentalTap"
                                anchors.fill: parent
                                ringRadius: parent.radius
                                role: Accessible.CheckBox
                                name: "Instrumental Only"
                                checked: toggle.checked
                                onTapped: studioState.instrumental = !studioState.instrumental
                            }
                        }
                    }
                }
            }
            QmButton {
                objectName: "musicStudioCreate"
                width: parent.width
                height: 40
                // While a start runs the spinner stands alone, without the text.
                label: studioState.submitting ? "" : "Create Music"
                accessibleName: "Create Music"
                busy: studioState.submitting
                onTapped: studioState.submit()
            }
        }
    }
}
