import QtQuick
import Quillmere

// The bottom layer of the chat screen: the theme's solid background under its page
// gradient (top left to bottom right), in dark mode the splash picture faintly under a
// darkening shade, and a slow particle field on top.
Item {
    id: root
    readonly property bool light: AppTheme.isLightMode

    Rectangle {
        anchors.fill: parent
        color: AppTheme.solidBackgroundColor
    }
    // The colour theme's page gradient, corner to corner through its three colours.
    DiagonalGradient {
        objectName: "chatBackgroundGradient"
        anchors.fill: parent
        colors: AppTheme.backgroundGradient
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
            GradientStop { position: 0.5; color: Qt.rgba(0, 0, 0, 0.2) }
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
