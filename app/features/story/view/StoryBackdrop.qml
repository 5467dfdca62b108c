import QtQuick
import Quillmere

// Behind the story screen: the page background, the picture (22% light, 38% dark)
// a gradient that fades it out towards the composer, and the particle field.
Item {
    id: backdrop
    property string picture: ""
    readonly property color page: AppTheme.scaffoldBackground
    readonly property bool light: AppTheme.isLightMode

    Rectangle {
        anchors.fill: parent
        color: backdrop.page
    }
    Image {
        objectName: "storyBackdropImage"
        anchors.fill: parent
        visible: backdrop.picture.length > 0 && status === Image.Ready
        source: backdrop.picture
        fillMode: Image.PreserveAspectCrop
        // Decoded at the screen's size, not the picture's own.
        sourceSize.width: Math.ceil(width * Screen.devicePixelRatio)
        sourceSize.height: Math.ceil(height * Screen.devicePixelRatio)
        asynchronous: true
        opacity: backdrop.light ? 0.22 : 0.38
    }
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(backdrop.page.r, backdrop.page.g, backdrop.page.b, backdrop.light ? 0.55 : 0.35) }
            GradientStop { position: 0.55; color: Qt.rgba(backdrop.page.r, backdrop.page.g, backdrop.page.b, backdrop.light ? 0.78 : 0.72) }
            GradientStop { position: 1; color: Qt.rgba(backdrop.page.r, backdrop.page.g, backdrop.page.b, 0.96) }
        }
    }
    CosmicField {
        objectName: "storyBackdropField"
        anchors.fill: parent
        count: 18
        lightMode: backdrop.light
        enabled: false
    }
}
