pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The media of a post in its detail sheet: the video card (its thumbnail with a play
// button, else the icon and "Video"), the pictures (one large, or a strip), the audio
// card. Nothing here reacts to a tap.
Column {
    id: block
    property var media: ({})
    property var tones: ({})
    spacing: 10

    Rectangle {
        objectName: "postDetailVideo"
        visible: block.media !== undefined && block.media.video !== undefined
        readonly property string thumbnail: visible ? block.media.video.thumbnail : ""
        width: block.width
        height: thumbnail.length > 0 ? 200 : 96
        radius: 14
        clip: true
        color: AppTheme.cardColor
        border.width: 1
        border.color: AppTheme.dividerColor
        QmRoundImage { id: videoThumb; anchors.fill: parent; radius: parent.radius; source: parent.thumbnail; visible: status === Image.Ready }
        QmSpinner { objectName: "postDetailVideoSpinner"; anchors.centerIn: parent; width: 22; height: 22; strokeWidth: 2.5; color: block.tones.violet || "#8B7CF6"; visible: videoThumb.status === Image.Loading; running: visible }
        Text { objectName: "postDetailVideoBroken"; anchors.centerIn: parent; visible: videoThumb.status === Image.Error; text: "\uf1c5"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 22; color: block.tones.subtle }
        Rectangle {
            objectName: "postDetailPlay"
            visible: parent.thumbnail.length > 0 && videoThumb.status !== Image.Loading && videoThumb.status !== Image.Error
            anchors.centerIn: parent
            width: 44
            height: 44
            radius: 22
            color: Qt.rgba(AppTheme.sheetBackground.r, AppTheme.sheetBackground.g, AppTheme.sheetBackground.b, AppTheme.isLightMode ? 0.78 : 0.55)
            border.width: 1
            border.color: AppTheme.dividerColor
            Text { anchors.centerIn: parent; text: "\uf04b"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 15; color: block.tones.ink }
        }
        Column {
            visible: parent.thumbnail.length === 0
            anchors.centerIn: parent
            spacing: 6
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "\uf144"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 26; color: Qt.rgba(0.545, 0.486, 0.965, 0.6) }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Video"; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: block.tones.muted }
        }
    }
    Repeater {
        model: block.media !== undefined && block.media.gallery !== undefined && block.media.gallery.length === 1 ? block.media.gallery : []
        delegate: Rectangle {
            id: single
            required property string modelData
            objectName: "postDetailPicture"
            width: block.width
            height: 220
            radius: 14
            clip: true
            color: AppTheme.cardColor
            border.width: 1
            border.color: AppTheme.dividerColor
            // Cut to the rounded corners inside the frame's border (a rectangle's clip is square).
            QmRoundImage { id: bigPicture; objectName: "postDetailPictureImage"; anchors.fill: parent; anchors.margins: single.border.width; radius: single.radius - single.border.width; source: single.modelData; visible: status === Image.Ready }
            QmSpinner { objectName: "postDetailPictureSpinner"; anchors.centerIn: parent; width: 22; height: 22; strokeWidth: 2.5; color: block.tones.violet || "#8B7CF6"; visible: bigPicture.status === Image.Loading; running: visible }
            Text { anchors.centerIn: parent; visible: bigPicture.status === Image.Error; text: "\uf1c5"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 22; color: block.tones.subtle }
        }
    }
    ListView {
        objectName: "postDetailStrip"
        visible: block.media !== undefined && block.media.gallery !== undefined && block.media.gallery.length > 1
        width: block.width
        height: visible ? 180 : 0
        orientation: ListView.Horizontal
        spacing: 8
        model: visible ? block.media.gallery : []
        delegate: Rectangle {
            id: tile
            required property string modelData
            width: 160
            height: 180
            radius: 12
            clip: true
            color: AppTheme.cardColor
            QmRoundImage { id: tilePicture; objectName: "postDetailStripImage"; anchors.fill: parent; radius: tile.radius; source: tile.modelData; visible: status === Image.Ready }
            QmSpinner { anchors.centerIn: parent; width: 20; height: 20; strokeWidth: 2.5; color: block.tones.violet || "#8B7CF6"; visible: tilePicture.status === Image.Loading; running: visible }
            Text { anchors.centerIn: parent; visible: tilePicture.status === Image.Error; text: "\uf1c5"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 20; color: block.tones.subtle }
        }
    }
    Rectangle {
        objectName: "postDetailAudio"
        visible: block.media !== undefined && block.media.audio === true
        width: block.width
        height: 84
        radius: 14
        color: AppTheme.cardColor
        border.width: 1
        border.color: AppTheme.dividerColor
        Column {
            anchors.centerIn: parent
            spacing: 6
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "\uf025"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 22; color: Qt.rgba(0.545, 0.486, 0.965, 0.6) }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Audio track"; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: block.tones.muted }
        }
    }
}
