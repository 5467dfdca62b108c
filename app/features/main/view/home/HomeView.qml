import QtQuick
import Quillmere

// The screen of "/home": the chat start page over the app's layered background (a
// vertical gradient that follows the light or dark look, a darkening wash, and the
// background picture at 15 %). The start page finds the home controller itself.
Item {
    id: home
    objectName: "homeView"
    property var page: ({})

    Rectangle {
        objectName: "homeViewGradient"
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: AppTheme.isLightMode ? "#FFFFFF" : "#1A1530" }
            GradientStop { position: 1; color: AppTheme.isLightMode ? "#EDE7FB" : "#0B0A14" }
        }
    }
    Rectangle {
        objectName: "homeViewWash"
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(0, 0, 0, 0.05) }
            GradientStop { position: 1; color: Qt.rgba(0, 0, 0, AppTheme.isLightMode ? 0.12 : 0.45) }
        }
    }
    AppBackgroundImage {
        objectName: "homeViewPicture"
        opacity: 0.15
    }
    ChatPageWidgets {
        objectName: "homeViewStartPage"
        anchors.fill: parent
        page: home.page
    }
}
