import QtQuick
import Quillmere

// The bottom layer of the chat screen: the theme's solid background under its page
// gradient, in dark mode the splash picture faintly under a darkening shade, and a
// slow particle field on top.
Item {
    id: root
    readonly property bool light: AppTheme.isLightMode

    Rectangle {
        anchors.fill: parent
        color: AppTheme.solidBackgroundColor
    }
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: AppTheme.backgroundGradient.length > 0 ? AppTheme.backgroundGradient[0] : "transparent" }
            GradientStop { position: 1; color: AppTheme.backgroundGradient.length > 1 ? AppTheme.backgroundGradient[AppTheme.backgroundGradient.length - 1] : "transparent" }
        }
    }
    Image {
        objectName: "chatBackgroundImage"
        anchors.fill: parent
        visible: !root.light
        source: root.light ? "" : QmAssets.splash
        fillMode: Image.PreserveAspectCrop
        opacity: 0.15
        smooth: true
        mipmap: true
    }
    Rectangle {
        anchors.fill: parent
        visible: !root.light
        gradient: Gradient {
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 0.6; color: Qt.rgba(0, 0, 0, 0.2) }
            GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.3) }
        }
    }
    CosmicField {
        objectName: "chatBackgroundField"
        anchors.fill: parent
        count: 30
        lightMode: root.light
    }
}
