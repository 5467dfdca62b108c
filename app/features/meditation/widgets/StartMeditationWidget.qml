pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The explore home's invitation to a guided meditation: the cover picture (a blue
// gradient without one) under a darkening, "Explore Inner Space" with its
// "Begin" pill at the right. A tap anywhere opens the meditation screen.
Item {
    id: card
    objectName: "startMeditationWidget"
    // The cover picture; none is shipped with the program, so the gradient shows
    // unless one is given.
    property string cover: ""

    implicitHeight: 180
    height: 180

    // The soft blue shadow.
    SoftShadow {
        objectName: "startMeditationShadow"
        x: frame.x
        y: frame.y
        width: frame.width
        height: frame.height
        radius: 16
        offsetY: 6
        blur: 18
        color: Qt.rgba(0.29, 0.61, 0.85, 0.3)
    }
    Rectangle {
        id: frame
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        radius: 16
        clip: true
        color: "transparent"
        // The blue from the top-left corner to the bottom-right one.
        QmDiagonalFill {
            objectName: "startMeditationGradient"
            anchors.fill: parent
            radius: 16
            from: "#3A7BD5"
            to: "#1E3C72"
        }
        Image {
            objectName: "startMeditationCover"
            anchors.fill: parent
            source: card.cover
            fillMode: Image.PreserveAspectCrop
            // Decoded at the size it covers, not the picture's own (a photo's full size).
            sourceSize.width: Math.ceil(width * Screen.devicePixelRatio)
            sourceSize.height: Math.ceil(height * Screen.devicePixelRatio)
            visible: card.cover.length > 0 && status === Image.Ready
            asynchronous: true
        }
        Rectangle {
            anchors.fill: parent
            radius: 16
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.rgba(0, 0, 0, 0.05) }
                GradientStop { position: 0.5; color: Qt.rgba(0, 0, 0, 0.32) }
                GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.58) }
            }
        }
        Column {
            anchors.right: parent.right
            anchors.rightMargin: 22
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            // The title over its soft shadow: a few faint dark copies spread just below
            // it, which reads as a blur on every scene graph backend.
            Item {
                anchors.right: parent.right
                width: title.implicitWidth
                height: title.implicitHeight
                Repeater {
                    model: [[0, 1, 0.16], [0, 2, 0.14], [0, 3, 0.1], [-1, 2, 0.08], [1, 2, 0.08], [0, 4, 0.06]]
                    delegate: Text {
                        required property var modelData
                        objectName: "startMeditationTitleShadow"
                        x: modelData[0]
                        y: modelData[1]
                        text: title.text
                        color: Qt.rgba(0, 0, 0, modelData[2])
                        font: title.font
                    }
                }
                Text {
                    id: title
                    objectName: "startMeditationTitle"
                    text: "Explore Inner Space"
                    color: "white"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 22
                    font.weight: Font.Bold
                }
            }
            Text {
                anchors.right: parent.right
                text: "Personalized Meditations"
                color: "white"
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
            }
            Rectangle {
                anchors.right: parent.right
                width: pill.implicitWidth + 28
                height: 32
                radius: 16
                color: "#4A9BD9"
                Row {
                    id: pill
                    anchors.centerIn: parent
                    spacing: 6
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "\uf04b"
                        color: "white"
                        font.family: AppTheme.iconFontFamily
                        font.styleName: "Solid"
                        font.pixelSize: 11
                    }
                    Text {
                        text: "Begin"
                        color: "white"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                    }
                }
            }
        }
    }
    TapHandler {
        onTapped: Navigator.pushNamed("/meditation", "MeditationScreen")
    }
}
