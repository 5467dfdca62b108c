import QtQuick
import Quillmere

// One beat of the storyteller: the writing indicator while its text is still empty,
// else a narrator card across the width (a scene) or a speech bubble beside the
// portrait (a character).
Item {
    id: beat
    property string story: ""
    property bool scene: false
    property string picture: ""
    property bool writing: false
    property color ink: ChatPalette.ink
    property color theirs: ChatPalette.theirs

    readonly property bool indicator: story.length === 0 && writing
    implicitHeight: indicator ? indicatorRow.height + 16 : (scene ? card.height + 16 : bubbleRow.height + 12)

    Row {
        id: indicatorRow
        objectName: "storyWritingIndicator"
        visible: beat.indicator
        x: 12
        y: 8
        spacing: 10
        StoryAvatar {
            objectName: "storyWritingPortrait"
            visible: !beat.scene
            size: 30
            picture: beat.picture
        }
        // The dots under a sweeping highlight, from the ink at 25 % to the ink at 70 %.
        // The software scene graph cannot draw the sweep: there the dots stay faint.
        Item {
            id: dotsBox
            readonly property color faint: Qt.rgba(beat.ink.r, beat.ink.g, beat.ink.b, 0.25)
            readonly property color strong: Qt.rgba(beat.ink.r, beat.ink.g, beat.ink.b, 0.7)
            readonly property bool sweeps: GraphicsInfo.api !== GraphicsInfo.Software
            anchors.verticalCenter: parent.verticalCenter
            width: stillDots.implicitWidth
            height: stillDots.implicitHeight
            Text {
                id: stillDots
                objectName: "storyWritingDots"
                visible: !dotsBox.sweeps
                text: "\u25CF  \u25CF  \u25CF"
                font.pixelSize: 10
                font.letterSpacing: 2
                color: dotsBox.faint
            }
            GatedShimmer {
                objectName: "storyWritingShimmer"
                visible: dotsBox.sweeps
                anchors.fill: parent
                baseColor: dotsBox.faint
                highlightColor: dotsBox.strong
                Text {
                    text: stillDots.text
                    font: stillDots.font
                    color: "white"
                }
            }
        }
    }

    // The chat's lift under the narrator card (light mode only).
    SoftShadow {
        objectName: "storyNarratorLift"
        visible: card.visible && ChatPalette.hasLift
        anchors.fill: card
        radius: card.radius
        offsetY: ChatPalette.liftOffsetY
        blur: ChatPalette.liftBlur
        layers: 2
        color: ChatPalette.liftColor
    }
    Rectangle {
        id: card
        objectName: "storyNarratorCard"
        visible: !beat.indicator && beat.scene
        x: 14
        y: 8
        width: beat.width - 28
        height: (beat.writing ? cardLive.implicitHeight : cardProse.implicitHeight) + 28
        radius: 18
        color: Qt.rgba(beat.theirs.r, beat.theirs.g, beat.theirs.b, AppTheme.isLightMode ? 0.94 : 0.82)
        StoryProse {
            id: cardProse
            objectName: "storyBeatText"
            visible: !beat.writing
            x: 16
            y: 14
            width: parent.width - 32
            story: beat.writing ? "" : beat.story
            ink: beat.ink
        }
        // Only a beat being written makes its paragraph-by-paragraph view.
        Loader {
            id: cardLive
            active: beat.writing && beat.scene
            visible: beat.writing
            x: 16
            y: 14
            width: parent.width - 32
            source: "StoryLiveProse.qml"
        }
        Binding { target: cardLive.item; property: "story"; value: beat.story; when: cardLive.item !== null }
        Binding { target: cardLive.item; property: "ink"; value: beat.ink; when: cardLive.item !== null }
    }

    Row {
        id: bubbleRow
        visible: !beat.indicator && !beat.scene
        x: 12
        y: 6
        spacing: 8
        StoryAvatar {
            objectName: "storyBeatPortrait"
            size: 30
            picture: beat.picture
        }
        Item {
            id: bubbleBox
            readonly property real maxWidth: beat.width - 12 - 48 - 38
            width: Math.min(maxWidth, (beat.writing ? bubbleLive.implicitWidth : bubbleProse.naturalWidth) + 28)
            height: (beat.writing ? bubbleLive.implicitHeight : bubbleProse.implicitHeight) + 22
            SoftShadow {
                objectName: "storySpeechLift"
                visible: ChatPalette.hasLift
                anchors.fill: parent
                radius: 18
                offsetY: ChatPalette.liftOffsetY
                blur: ChatPalette.liftBlur
                layers: 2
                color: ChatPalette.liftColor
            }
            Rectangle {
                id: bubble
                objectName: "storySpeechBubble"
                anchors.fill: parent
                radius: 18
                color: beat.theirs
            }
            // The small top left corner of the bubble.
            Rectangle {
                width: 18
                height: 18
                color: beat.theirs
                radius: 4
                Rectangle { y: 9; width: 18; height: 9; color: beat.theirs }
                Rectangle { x: 9; width: 9; height: 18; color: beat.theirs }
            }
            StoryProse {
                id: bubbleProse
                objectName: "storyBeatText"
                visible: !beat.writing
                x: 14
                y: 11
                width: bubbleBox.maxWidth - 28
                story: beat.writing ? "" : beat.story
                ink: beat.ink
            }
            Loader {
                id: bubbleLive
                active: beat.writing && !beat.scene
                visible: beat.writing
                x: 14
                y: 11
                width: bubbleBox.maxWidth - 28
                source: "StoryLiveProse.qml"
            }
            Binding { target: bubbleLive.item; property: "story"; value: beat.story; when: bubbleLive.item !== null }
            Binding { target: bubbleLive.item; property: "ink"; value: beat.ink; when: bubbleLive.item !== null }
        }
    }
}
