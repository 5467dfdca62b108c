pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The reference pictures of one generation: the heading, "From device" and "From
// profile", and the pictures as 66 x 66 thumbnails, each with a close button. The strip
// keeps no list: every change is the signal edited(list), and the owner gives the new
// list back through images.
Item {
    id: strip
    property var images: []
    signal edited(var list)
    property string folder: ""
    property string scope: ""
    property string avatarId: ""
    property string title: ""
    objectName: "context_image_strip"
    implicitHeight: column.height

    ContextImageStripState {
        id: stripState
        images: strip.images
        folder: strip.folder
        scope: strip.scope
        avatarId: strip.avatarId
        onChanged: list => strip.edited(list)
    }
    // The picker and the profile sheet are made on first use.
    Loader { id: pickerLoader }
    Connections {
        target: pickerLoader.item
        ignoreUnknownSignals: true
        function onAccepted() { stripState.addPicked((pickerLoader.item as ReferencePicker).selectedFiles) }
    }
    Loader { id: profileLoader }
    Connections {
        target: profileLoader.item
        ignoreUnknownSignals: true
        function onChosen(list) { stripState.addChosen(list) }
    }
    function fromDevice() {
        if (stripState.uploading)
            return
        if (!pickerLoader.item)
            pickerLoader.setSource("ReferencePicker.qml")
        (pickerLoader.item as ReferencePicker).open()
    }
    function fromProfile() {
        if (stripState.uploading)
            return
        if (!profileLoader.item)
            profileLoader.setSource("ProfileImageSheet.qml", { owner: strip })
        (profileLoader.item as ProfileImageSheet).open(strip.avatarId, strip.images)
    }

    Column {
        id: column
        width: parent.width
        spacing: QmScale.w(8)

        Item {
            width: parent.width
            height: visible ? Math.max(heading.implicitHeight, QmScale.w(16)) : 0
            visible: strip.title.length > 0 || stripState.uploading
            Text {
                id: heading
                objectName: "context_strip_title"
                text: strip.title
                color: QmTone.withAlpha(QmTone.cardText, 0.6)
                font.family: AppTheme.fontFamily
                font.pixelSize: QmScale.sp(12)
                font.weight: Font.Bold
            }
            BusyIndicator {
                objectName: "context_strip_uploading"
                anchors.right: parent.right
                width: QmScale.w(16)
                height: width
                visible: stripState.uploading
                running: visible
            }
        }
        Row {
            spacing: QmScale.w(8)
            QmCardButton {
                objectName: "context_from_device"
                width: (column.width - QmScale.w(8)) / 2
                label: "From device"
                icon: "\uf302"
                action: stripState.uploading ? null : strip.fromDevice
            }
            QmCardButton {
                objectName: "context_from_profile"
                width: (column.width - QmScale.w(8)) / 2
                label: "From profile"
                icon: "\uf2bd"
                action: stripState.uploading ? null : strip.fromProfile
            }
        }
        ListView {
            objectName: "context_strip_images"
            visible: strip.images.length > 0
            width: parent.width
            height: visible ? QmScale.w(66) : 0
            orientation: ListView.Horizontal
            spacing: QmScale.w(8)
            clip: true
            model: strip.images
            delegate: Item {
                id: thumb
                required property int index
                required property string modelData
                objectName: "context_thumb_" + index
                width: QmScale.w(66)
                height: width
                Rectangle {
                    id: tile
                    anchors.fill: parent
                    radius: QmScale.w(10)
                    color: QmTone.fieldFill
                    // The picture is painted through the tile's rounded path, which
                    // every scene graph draws (a mask effect draws nothing on the
                    // software one, and a rectangle's clip is square).
                    QuietImage {
                        id: shot
                        anchors.fill: parent
                        visible: false
                        address: MediaAddress.resolve(thumb.modelData)
                        decodeWidth: MediaAddress.decodeWidth(Screen.devicePixelRatio, QmScale.w(66))
                        fillMode: Image.PreserveAspectCrop
                    }
                    QmRoundImage {
                        objectName: "context_thumb_picture_" + thumb.index
                        anchors.fill: parent
                        radius: tile.radius
                        source: shot.shownSource
                    }
                    QmFaIcon {
                        anchors.centerIn: parent
                        visible: shot.failed
                        text: "\uf03e"
                        size: QmScale.sp(16)
                        color: QmTone.cardSubtext
                    }
                }
                Rectangle {
                    objectName: "context_thumb_remove_" + thumb.index
                    anchors.top: parent.top
                    anchors.right: parent.right
                    anchors.margins: QmScale.w(3)
                    width: QmScale.w(18)
                    height: width
                    radius: width / 2
                    color: Qt.rgba(0, 0, 0, 0.54)
                    Text { anchors.centerIn: parent; text: "\u2715"; color: "#FFFFFF"; font.pixelSize: QmScale.sp(9) }
                    MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: stripState.remove(thumb.index) }
                }
            }
        }
    }
}
