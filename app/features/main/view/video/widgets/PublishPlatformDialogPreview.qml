import QtQuick
import Quillmere

// What is published: a text post's first words, or the picture (a video's thumbnail or
// a song's cover) with the kind's badge; "No thumbnail" when there is no picture to show.
Item {
    id: preview
    property PublishPlatformDialogState controller: null
    readonly property bool ready: preview.controller !== null
    readonly property bool textPost: preview.ready && preview.controller.textPost

    height: preview.textPost ? textCard.height : 180

    Rectangle {
        id: textCard
        objectName: "publishPreviewText"
        visible: preview.textPost
        width: parent.width
        height: textColumn.implicitHeight + 28
        radius: 14
        color: AppTheme.cardColor
        border.width: 1
        border.color: AppTheme.dividerColor
        Column {
            id: textColumn
            x: 14
            y: 14
            width: parent.width - 28
            spacing: 8
            Row {
                spacing: 8
                Text {
                    text: "\uf15c"
                    font.family: AppTheme.iconFontFamily
                    font.weight: Font.Black
                    font.pixelSize: 14
                    color: AppTheme.accentColor
                }
                Text {
                    text: "Text Post"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: AppTheme.textPrimary
                }
            }
            Text {
                objectName: "publishPreviewWords"
                width: parent.width
                text: preview.ready ? preview.controller.previewText : ""
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                maximumLineCount: 4
                elide: Text.ElideRight
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                color: AppTheme.textSecondary
            }
        }
    }

    Rectangle {
        objectName: "publishPreviewPicture"
        visible: !preview.textPost
        anchors.fill: parent
        radius: 14
        color: AppTheme.isLightMode ? "#ECECF0" : Qt.rgba(1, 1, 1, 0.06)
        clip: true
        Image {
            id: picture
            objectName: "publishPreviewImage"
            anchors.fill: parent
            source: preview.ready ? preview.controller.thumbnail : ""
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            visible: status === Image.Ready
        }
        Column {
            objectName: "publishPreviewPlaceholder"
            anchors.centerIn: parent
            visible: picture.status !== Image.Ready
            spacing: 6
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "\uf03e"
                font.family: AppTheme.iconFontFamily
                font.pixelSize: 28
                color: AppTheme.textHint
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "No thumbnail"
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
                color: AppTheme.textHint
            }
        }
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: parent.height / 2
            gradient: Gradient {
                GradientStop { position: 0; color: "transparent" }
                GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.55) }
            }
        }
        Rectangle {
            objectName: "publishPreviewOverlay"
            anchors.centerIn: parent
            visible: preview.ready && preview.controller.overlayGlyph.length > 0
            width: 52
            height: 52
            radius: 26
            color: Qt.rgba(0, 0, 0, 0.45)
            Text {
                anchors.centerIn: parent
                text: preview.ready ? preview.controller.overlayGlyph : ""
                font.family: AppTheme.iconFontFamily
                font.weight: Font.Black
                font.pixelSize: 20
                color: "white"
            }
        }
        Rectangle {
            objectName: "publishPreviewBadge"
            x: 10
            y: 10
            width: badgeRow.implicitWidth + 18
            height: 26
            radius: 13
            color: Qt.rgba(0, 0, 0, 0.55)
            Row {
                id: badgeRow
                anchors.centerIn: parent
                spacing: 6
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: preview.ready ? preview.controller.badgeGlyph : ""
                    font.family: AppTheme.iconFontFamily
                    font.weight: Font.Black
                    font.pixelSize: 11
                    color: "white"
                }
                Text {
                    objectName: "publishPreviewBadgeLabel"
                    anchors.verticalCenter: parent.verticalCenter
                    text: preview.ready ? preview.controller.badgeLabel : ""
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: "white"
                }
            }
        }
    }
}
