pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// One take in the video grid: its poster with the length, a star when starred, the
// menu and the play mark; below, the script's title and the take's label and time.
Item {
    id: tile
    required property RecordingsScreenModel library
    required property var take
    signal play(string takeId)
    objectName: "videoTile_" + take.id

    Rectangle {
        id: poster
        width: parent.width
        height: parent.height - 40
        radius: 14
        clip: true
        color: AppTheme.cardColorElevated
        Text {
            anchors.centerIn: parent
            visible: posterImage.status !== Image.Ready
            text: "\uf008"
            color: AppTheme.textHint
            font.family: AppTheme.iconFontFamily
            font.pixelSize: 26
        }
        Image {
            id: posterImage
            anchors.fill: parent
            fillMode: Image.PreserveAspectCrop
            source: tile.take.poster.length > 0 ? "file://" + tile.take.poster : ""
            asynchronous: true
        }
        TapHandler { onTapped: tile.play(tile.take.id) }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 46
            gradient: Gradient {
                GradientStop { position: 0; color: "transparent" }
                GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.55) }
            }
        }
        Rectangle {
            x: 8
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 8
            radius: 7
            color: Qt.rgba(0, 0, 0, 0.55)
            width: durationText.implicitWidth + 14
            height: durationText.implicitHeight + 6
            Text {
                id: durationText
                objectName: "takeDuration"
                anchors.centerIn: parent
                text: tile.take.duration
                color: "white"
                font.family: AppTheme.fontFamily
                font.pixelSize: 11
                font.weight: Font.DemiBold
            }
        }
        Rectangle {
            objectName: "takeStar"
            visible: tile.take.favourite
            x: 8
            y: 8
            radius: 7
            color: Qt.rgba(0, 0, 0, 0.55)
            width: 23
            height: 19
            Text {
                anchors.centerIn: parent
                text: "\uf005"
                color: "#FFC933"
                font.family: AppTheme.iconFontFamily
                font.styleName: "Solid"
                font.pixelSize: 13
            }
        }
        Rectangle {
            objectName: "takeMenuButton"
            anchors.right: parent.right
            anchors.rightMargin: 2
            y: 2
            width: 28
            height: 28
            radius: 14
            color: Qt.rgba(0, 0, 0, 0.42)
            Text {
                anchors.centerIn: parent
                text: "\uf141"
                color: "white"
                font.family: AppTheme.iconFontFamily
                font.styleName: "Solid"
                font.pixelSize: 13
            }
            TapHandler { onTapped: menu.popup() }
        }
        Rectangle {
            anchors.centerIn: parent
            width: 44
            height: 44
            radius: 22
            color: Qt.rgba(0, 0, 0, 0.38)
            border.color: Qt.rgba(1, 1, 1, 0.55)
            border.width: 1
            Text {
                anchors.centerIn: parent
                anchors.horizontalCenterOffset: 2
                text: "\uf04b"
                color: "white"
                font.family: AppTheme.iconFontFamily
                font.styleName: "Solid"
                font.pixelSize: 20
            }
        }
    }
    Text {
        objectName: "takeTitle"
        y: poster.height + 7
        width: parent.width
        text: tile.take.title
        elide: Text.ElideRight
        color: AppTheme.textPrimary
        font.family: AppTheme.fontFamily
        font.pixelSize: 13
        font.weight: Font.DemiBold
    }
    Text {
        objectName: "takeLine"
        y: poster.height + 25
        width: parent.width
        text: tile.take.line
        elide: Text.ElideRight
        color: AppTheme.textHint
        font.family: AppTheme.fontFamily
        font.pixelSize: 12
    }

    Menu {
        id: menu
        background: Rectangle { implicitWidth: 200; radius: 10; color: AppTheme.sheetBackground }
        MenuItem {
            text: tile.take.favourite ? "Remove star" : "Star this take"
            height: 48
            onTriggered: tile.library.toggleFavourite(tile.take.id)
        }
        MenuItem { text: "Rename script"; height: 48; onTriggered: rename.start() }
        MenuItem { text: "Save to Photos"; height: 48; onTriggered: tile.library.saveToPhotos(tile.take.id) }
        MenuItem {
            text: "Delete"
            height: 48
            palette.windowText: "#D64545"
            palette.text: "#D64545"
            onTriggered: remove.ask()
        }
    }
    RecordingsDialog {
        id: remove
        title: "Delete this take?"
        message: "The video file is removed from this device. Your script is kept."
        confirmText: "Delete"
        confirmColor: "#D64545"
        onAccepted: tile.library.deleteTake(tile.take.id)
    }
    RecordingsDialog {
        id: rename
        property string takeId
        title: "Rename"
        confirmText: "Save"
        withField: true
        fieldHint: "Script name"
        function start() {
            takeId = tile.take.id
            message = tile.library.renameLine(takeId)
            fieldText = tile.take.title
            ask()
        }
        onAccepted: tile.library.renameScript(takeId, fieldText)
    }
}
