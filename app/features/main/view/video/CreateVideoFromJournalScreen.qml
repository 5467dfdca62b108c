pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The "/video-studio" screen: describe the video, pick a story style, a mood (named
// by the style), an aspect ratio and a length, and turn recent journal entries into
// video scenes that open in the video studio. The top bar opens the saved scene lists
// and starts a blank project, and shows the current avatar.
Item {
    id: screen
    objectName: "createVideoFromJournalScreen"
    property var page: ({})
    readonly property color purple: "#8B5CF6"
    // Set while the avatar list is open from here; coming back reads the avatar
    // that is current then.
    property bool pickingAvatar: false
    onVisibleChanged: if (visible && pickingAvatar) { pickingAvatar = false; controller.reloadAvatar() }

    CreateVideoFromJournalController {
        id: controller
        objectName: "createVideoController"
        arguments: screen.page && screen.page.arguments ? screen.page.arguments : ({})
        onOpenStudio: (args, replace) => {
            if (replace) {
                // A studio already on top (a blank project opened meanwhile) stays.
                if (Navigator.topScreen() !== "VideoStudioScreen")
                    Navigator.replaceTop("VideoStudioScreen", args)
            } else
                Navigator.pushNamed("/video-studio-editor", "VideoStudioScreen", args)
        }
    }

    // The form lies over the app's themed background.
    ThemedBackground { objectName: "createVideoBackground"; animate: false }

    // The top bar: back, "Scene History", the title, "New Scene List" and the avatar.
    Item {
        id: bar
        width: parent.width
        height: 64
        z: 2
        Row {
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12
            QmFaIcon {
                objectName: "videoJournalBack"
                anchors.verticalCenter: parent.verticalCenter
                text: "\uf060"
                size: 18
                color: QmDt.textPrimary
                TapHandler { onTapped: if (Navigator.canGoBack()) Navigator.back() }
            }
            GlassIconButton {
                objectName: "sceneHistoryButton"
                anchors.verticalCenter: parent.verticalCenter
                icon: "\uf1da"
                size: 36
                tooltip: "Scene History"
                onTap: history.open()
            }
        }
        QmDtText {
            objectName: "videoJournalTitle"
            lineHeight: 1
            anchors.centerIn: parent
            textStyle: "title"
            text: "Video Studio"
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12
            GlassIconButton {
                objectName: "newSceneListButton"
                anchors.verticalCenter: parent.verticalCenter
                icon: "\u002b"
                size: 36
                isPrimary: true
                tooltip: "New Scene List"
                onTap: controller.startBlankProject()
            }
            Item {
                objectName: "videoJournalAvatar"
                anchors.verticalCenter: parent.verticalCenter
                width: 36
                height: 36
                BusyIndicator {
                    objectName: "videoJournalAvatarSpinner"
                    anchors.fill: parent
                    visible: controller.avatarLoading
                    running: visible
                }
                Rectangle {
                    anchors.fill: parent
                    visible: !controller.avatarLoading
                    radius: width / 2
                    color: Qt.rgba(0.545, 0.361, 0.965, 0.15)
                    border.width: 2
                    border.color: screen.purple
                    FeedComposerAvatar {
                        id: avatarPicture
                        anchors.centerIn: parent
                        visible: showsPicture
                        size: 30
                        imageUrl: controller.avatarImageUrl
                    }
                    // No avatar, or no picture to show: a person on the purple tint.
                    QmFaIcon {
                        objectName: "videoJournalAvatarIcon"
                        anchors.centerIn: parent
                        visible: !avatarPicture.showsPicture
                        text: "\uf007"
                        size: 16
                        color: screen.purple
                    }
                }
                TapHandler {
                    onTapped: {
                        screen.pickingAvatar = true
                        Navigator.push("AvatarsView")
                    }
                }
            }
        }
    }

    Flickable {
        id: body
        objectName: "videoJournalBody"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentHeight: content.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        // A tap beside the fields takes the keyboard focus away from them.
        MouseArea {
            width: body.width
            height: Math.max(body.height, body.contentHeight)
            onClicked: screen.forceActiveFocus()
        }

        Column {
            id: content
            width: Math.min(720, body.width - 48)
            anchors.horizontalCenter: parent.horizontalCenter
            y: 12
            spacing: 20

            Rectangle {
                width: parent.width
                height: card.implicitHeight + 40
                radius: 16
                color: QmDt.panelBg
                border.width: 1
                border.color: QmDt.border
                Column {
                    id: card
                    x: 20
                    y: 20
                    width: parent.width - 40
                    spacing: 10

                    QmDtText { textStyle: "title"; text: "Create Video Script" }
                    QmDtText { textStyle: "bodyStrong"; text: "Custom Context" }
                    QmDtText {
                        width: parent.width
                        textStyle: "caption"
                        color: QmDt.textSecondary
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        text: "Describe the video you want to create from your story entries:"
                    }
                    GlassTextField {
                        objectName: "videoJournalContext"
                        width: parent.width
                        minLines: 4
                        maxLines: 5
                        hintText: "e.g., Create a short-form story narration about my growth journey for Reels..."
                        text: controller.contextText
                        onEdited: (text) => controller.contextText = text
                    }

                    QmDtText { textStyle: "bodyStrong"; text: "Story Style" }
                    JournalVideoChoice {
                        objectName: "videoJournalStyle"
                        width: parent.width
                        model: controller.storyStyles
                        current: controller.storyStyle
                        onChosen: (value) => controller.storyStyle = value
                    }

                    QmDtText { objectName: "videoJournalMoodLabel"; textStyle: "bodyStrong"; text: controller.moodLabel }
                    JournalVideoChoice {
                        objectName: "videoJournalMood"
                        width: parent.width
                        model: controller.moodOptions
                        current: controller.mood
                        hint: controller.moodHint
                        onChosen: (value) => controller.mood = value
                    }

                    QmDtText { textStyle: "bodyStrong"; text: "Aspect Ratio" }
                    Flickable {
                        width: parent.width
                        height: 128
                        contentWidth: ratios.implicitWidth
                        clip: true
                        flickableDirection: Flickable.HorizontalFlick
                        boundsBehavior: Flickable.StopAtBounds
                        Row {
                            id: ratios
                            spacing: 10
                            Repeater {
                                model: controller.aspectRatios
                                delegate: JournalVideoRatioCard {
                                    required property var modelData
                                    objectName: "videoJournalRatio_" + modelData.value
                                    ratio: modelData
                                    chosen: controller.aspectRatio === modelData.value
                                    onPicked: controller.aspectRatio = modelData.value
                                }
                            }
                        }
                    }

                    QmDtText { textStyle: "bodyStrong"; text: "Duration" }
                    JournalVideoChoice {
                        objectName: "videoJournalDuration"
                        width: parent.width
                        model: controller.durations
                        current: String(controller.duration)
                        onChosen: (value) => controller.duration = value
                    }
                }
            }

            Rectangle {
                objectName: "createVideoButton"
                width: parent.width
                height: 50
                radius: 14
                color: screen.purple
                opacity: controller.submitting ? 0.8 : 1.0
                BusyIndicator {
                    objectName: "createVideoSpinner"
                    anchors.centerIn: parent
                    width: 24
                    height: 24
                    visible: controller.submitting
                    running: visible
                }
                QmDtText {
                    lineHeight: 1
                    anchors.centerIn: parent
                    visible: !controller.submitting
                    textStyle: "bodyStrong"
                    color: "#FFFFFF"
                    text: "Create Video"
                }
                TapHandler {
                    enabled: !controller.submitting
                    onTapped: controller.submit()
                }
            }
        }
    }

    SceneListHistorySheet {
        id: history
        anchors.fill: parent
        z: 10
        avatarId: controller.avatarId
        avatarName: controller.avatarName
        onChosen: (sceneListId) => {
            history.close()
            controller.openSavedSceneList(sceneListId)
        }
    }
}
