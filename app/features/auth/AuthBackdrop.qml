import QtQuick
import Quillmere

// The sign-in backdrop: a white to pale lavender gradient in light mode; in dark mode
// the application's background picture under a black gradient that darkens it
// towards the bottom.
Item {
    id: backdrop
    objectName: "authBackdrop"
    anchors.fill: parent

    Rectangle {
        objectName: "authBackdropLight"
        anchors.fill: parent
        visible: AppTheme.isLightMode
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#FFFFFFFF" }
            GradientStop { position: 1.0; color: "#FFEDE7FB" }
        }
    }

    Item {
        objectName: "authBackdropDark"
        anchors.fill: parent
        visible: !AppTheme.isLightMode
        AppBackgroundImage {}
        Rectangle {
            anchors.fill: parent
            gradient: Gradient {
                GradientStop { position: 0.0; color: Qt.rgba(0, 0, 0, 0.15) }
                GradientStop { position: 0.6; color: Qt.rgba(0, 0, 0, 0.45) }
                GradientStop { position: 1.0; color: Qt.rgba(0, 0, 0, 0.8) }
            }
        }
    }
}
