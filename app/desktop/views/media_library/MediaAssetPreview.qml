import QtQuick
import QtQuick.Controls
import Quillmere

// An asset's preview: a large play (or stop) button for a sound; else its thumbnail
// from the local service (360 wide, decoded at decodeWidth), the kind icon when it cannot be
// loaded, an empty panel while there is no address. The picture fills the panel
// cropped to it by its fill mode, so the panel does not clip (a clip per tile would
// split the grid's drawing into a batch per tile). The panel behind is drawn only while
// no picture covers it.
Item {
    id: preview
    property real radius: 0
    // The width the picture is decoded at, in the item's own pixels (the image applies
    // the screen's pixel ratio): no wider than it is drawn.
    property int decodeWidth: 380
    property string assetId: ""
    property string icon: ""
    property bool audio: false
    property string thumb: ""
    property bool playing: false
    signal playToggled()

    MediaOpaquePanel {
        objectName: "mediaPreviewPanel"
        anchors.fill: parent
        visible: !picture.visible
        radius: preview.radius
        color: QmDt.elevatedBg
    }
    Image {
        id: picture
        objectName: "mediaPreviewImage"
        anchors.fill: parent
        visible: !preview.audio && preview.thumb.length > 0 && status === Image.Ready
        source: preview.audio ? "" : preview.thumb
        sourceSize.width: preview.decodeWidth
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        smooth: false
        cache: true
    }
    QmFaIcon {
        objectName: "mediaPreviewIcon"
        anchors.centerIn: parent
        visible: !preview.audio && preview.thumb.length > 0 && picture.status === Image.Error
        size: 26
        color: QmDt.textTertiary
        text: preview.icon
    }
    Rectangle {
        objectName: "mediaPreviewPlay"
        visible: preview.audio
        anchors.centerIn: parent
        width: 52
        height: 52
        radius: 26
        color: playArea.containsMouse ? QmDt.accent : QmDt.accentSubtle
        border.width: 1
        border.color: QmDt.accent
        QmFaIcon {
            anchors.centerIn: parent
            anchors.horizontalCenterOffset: preview.playing ? 0 : 2
            size: 19
            color: playArea.containsMouse ? QmDt.onAccent : QmDt.accent
            text: preview.playing ? "\uf04d" : "\uf04b"
        }
        MouseArea {
            id: playArea
            anchors.fill: parent
            hoverEnabled: preview.audio
            cursorShape: Qt.PointingHandCursor
            onClicked: preview.playToggled()
        }
        ToolTip.visible: playArea.containsMouse
        ToolTip.text: preview.playing ? "Stop" : "Play"
    }
}
