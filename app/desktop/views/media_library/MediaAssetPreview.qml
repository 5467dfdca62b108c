import QtQuick
import QtQuick.Controls
import Quillmere

// An asset's preview: a large play (or stop) button for a sound; else its thumbnail
// from the local service (360 wide, decoded at decodeWidth), the kind icon when it cannot be
// loaded, an empty panel while there is no address. The picture fills the panel
// cropped to it by its fill mode, so the panel does not clip (a clip per tile would
// split the grid's drawing into a batch per tile). The panel behind is drawn only while
// no picture covers it.
//
// A new thumbnail of the same asset is loaded out of sight while the one before stays on
// screen, and takes its place once it is ready (from the image cache, where the loading
// left it), so the picture never flashes empty in between.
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
    // The thumbnail asked for; the one on screen ("" for none), whether the last load
    // failed, and the asset they were for.
    readonly property string wanted: preview.audio ? "" : preview.thumb
    property string shown: ""
    property bool failed: false
    property string settledFor: ""
    readonly property bool current: preview.settledFor === preview.assetId
    onWantedChanged: preview.take()
    // Another asset shows nothing of the one before: its own picture once it is there
    // (at once when it is at hand), the empty panel until then. Its thumbnail may be
    // handed over just after it, so its state is read on the next turn.
    onAssetIdChanged: assetTurn.restart()
    Component.onCompleted: preview.take()
    Timer {
        id: assetTurn
        interval: 0
        onTriggered: preview.settle()
    }
    // Loads the wanted thumbnail out of sight; one already in the cache is ready as it is
    // asked for, with no change of status to tell of it.
    function take() {
        incoming.source = preview.wanted
        if (preview.wanted.length === 0) {
            preview.shown = ""
            preview.failed = false
            preview.settledFor = preview.assetId
        }
        preview.settle()
    }
    function settle() {
        if (preview.wanted.length === 0)
            return
        if (incoming.status === Image.Ready) {
            preview.failed = false
            preview.shown = preview.wanted
            preview.settledFor = preview.assetId
        } else if (incoming.status === Image.Error) {
            preview.failed = true
            preview.shown = ""
            preview.settledFor = preview.assetId
        }
    }

    Image {
        id: incoming
        objectName: "mediaPreviewIncoming"
        anchors.fill: parent
        visible: false
        // As the picture shown asks for it, so that the picture takes this one's load
        // from the cache.
        sourceSize.width: preview.decodeWidth
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        cache: true
        onStatusChanged: preview.settle()
    }
    Image {
        id: picture
        objectName: "mediaPreviewImage"
        anchors.fill: parent
        visible: preview.current && preview.shown.length > 0 && status === Image.Ready
        source: preview.shown
        sourceSize.width: preview.decodeWidth
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        smooth: false
        cache: true
    }
    QmFaIcon {
        objectName: "mediaPreviewIcon"
        anchors.centerIn: parent
        visible: preview.current && preview.wanted.length > 0 && preview.failed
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
        border.width: activeFocus ? 2 : 1
        border.color: QmDt.accent
        // A button of its own for the keyboard and a screen reader, named as its tooltip.
        activeFocusOnTab: preview.audio || activeFocus
        Accessible.role: Accessible.Button
        Accessible.name: preview.playing ? "Stop" : "Play"
        Accessible.onPressAction: preview.playToggled()
        Keys.onSpacePressed: preview.playToggled()
        Keys.onReturnPressed: preview.playToggled()
        Keys.onEnterPressed: preview.playToggled()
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
