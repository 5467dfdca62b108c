import QtQuick
import QtQuick.Controls
import Quillmere

// A picture of a turn without a take context: the picture in a rounded frame (its
// title over the bottom), a note when it lives only on the computer that made it,
// or a plain attachment row when its address cannot be loaded.
Item {
    id: bubble
    property var attachment: ({})

    readonly property string address: attachment.url || ""
    readonly property string titleText: (attachment.title || "").trim()
    readonly property bool localOnly: MediaAddress.isLocalMachine(address)
    readonly property string source: MediaAddress.resolve(address)
    readonly property string shape: localOnly ? "note" : source.length === 0 ? "row" : "picture"
    readonly property real frameWidth: Math.min(width, QmScale.w(280))

    objectName: "plain_image_bubble_" + shape
    implicitWidth: frameWidth
    implicitHeight: shape === "picture" ? frame.height : shape === "note" ? note.height : row.height

    // The item full screen.
    function openFullScreen() {
        viewer.setSource("FullScreenImageViewer.qml", {
            owner: bubble,
            imageUrl: bubble.source || bubble.address,
            title: bubble.titleText,
            prompt: MediaBubbles.viewerPrompt(bubble.attachment)
        })
    }
    Loader { id: viewer; objectName: "plainImageViewerLoader" }
    Connections {
        target: viewer.item
        ignoreUnknownSignals: true
        function onClosed() { viewer.source = "" }
    }

    // The picture.
    Rectangle {
        id: frame
        objectName: "plain_image_frame"
        visible: bubble.shape === "picture"
        width: bubble.frameWidth
        height: picture.ready && picture.implicitWidth > 0
                ? Math.min(QmScale.w(200), width * picture.implicitHeight / picture.implicitWidth)
                : QmScale.w(150)
        radius: QmScale.w(12)
        color: QmTone.fieldFill
        border.width: 1
        border.color: Qt.rgba(0.545, 0.361, 0.965, 0.3)
        clip: true

        QuietImage {
            id: picture
            objectName: "plain_image_picture"
            anchors.fill: parent
            anchors.margins: 1
            visible: ready
            address: bubble.shape === "picture" ? bubble.source : ""
            decodeWidth: MediaAddress.decodeWidth(Screen.devicePixelRatio, QmScale.w(280))
            fillMode: Image.PreserveAspectCrop
        }
        BusyIndicator {
            objectName: "plain_image_loading"
            anchors.centerIn: parent
            width: QmScale.w(22)
            height: width
            visible: picture.loading
            running: visible
        }
        Column {
            objectName: "plain_image_failed"
            visible: picture.failed
            anchors.centerIn: parent
            spacing: QmScale.w(4)
            QmFaIcon { anchors.horizontalCenter: parent.horizontalCenter; text: "\uf03e"; size: QmScale.sp(20); color: QmTone.cardSubtext }
            Text {
                text: "Failed to load image"
                color: QmTone.cardSubtext
                font.family: AppTheme.fontFamily
                font.pixelSize: QmScale.sp(12)
            }
        }
        Rectangle {
            visible: bubble.titleText.length > 0 && picture.ready
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: caption.implicitHeight + QmScale.w(20)
            gradient: Gradient {
                GradientStop { position: 0; color: "transparent" }
                GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.65) }
            }
            Text {
                id: caption
                objectName: "plain_image_title"
                x: QmScale.w(10)
                anchors.bottom: parent.bottom
                anchors.bottomMargin: QmScale.w(8)
                width: parent.width - 2 * QmScale.w(10)
                text: bubble.titleText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                color: "#FFFFFF"
                font.family: AppTheme.fontFamily
                font.pixelSize: QmScale.sp(12)
                font.weight: Font.DemiBold
            }
        }
        QmFaIcon {
            objectName: "plain_image_full_screen"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: QmScale.w(8)
            visible: picture.ready
            text: "\uf065"
            size: QmScale.sp(11)
            color: "#FFFFFF"
            style: Text.Outline
            styleColor: Qt.rgba(0, 0, 0, 0.4)
        }
        MouseArea {
            objectName: "plain_image_open"
            anchors.fill: parent
            enabled: bubble.shape === "picture"
            cursorShape: Qt.PointingHandCursor
            onClicked: bubble.openFullScreen()
        }
    }

    // A picture that lives only on the computer that made it.
    Rectangle {
        id: note
        objectName: "plain_image_note"
        visible: bubble.shape === "note"
        width: bubble.frameWidth
        height: noteRow.implicitHeight + QmScale.w(24)
        radius: QmScale.w(12)
        color: QmTone.fieldFill
        border.width: 1
        border.color: QmTone.fieldBorder
        Row {
            id: noteRow
            x: QmScale.w(12)
            y: QmScale.w(12)
            width: parent.width - 2 * QmScale.w(12)
            spacing: QmScale.w(10)
            QmFaIcon { text: "\uf108"; size: QmScale.sp(16); color: QmTone.cardSubtext }
            Column {
                width: noteRow.width - QmScale.w(28)
                spacing: QmScale.w(3)
                Text {
                    objectName: "plain_image_note_title"
                    width: parent.width
                    text: bubble.titleText.length > 0 ? bubble.titleText : "Saved on your desktop"
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: QmTone.cardText
                    font.family: AppTheme.fontFamily
                    font.pixelSize: QmScale.sp(13)
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "plain_image_note_where"
                    width: parent.width
                    text: "Open Quillmere on that computer to view"
                    wrapMode: Text.Wrap
                    color: QmTone.cardSubtext
                    font.family: AppTheme.fontFamily
                    font.pixelSize: QmScale.sp(12)
                }
            }
        }
    }

    // An address that cannot be loaded here.
    Rectangle {
        id: row
        objectName: "plain_image_row"
        visible: bubble.shape === "row"
        width: bubble.frameWidth
        height: QmScale.w(44)
        radius: QmScale.w(12)
        color: QmTone.fieldFill
        border.width: 1
        border.color: Qt.rgba(0.545, 0.361, 0.965, 0.3)
        Row {
            x: QmScale.w(12)
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 2 * QmScale.w(12)
            spacing: QmScale.w(8)
            QmFaIcon { text: "\uf0c6"; size: QmScale.sp(13); color: QmTone.accent; anchors.verticalCenter: parent.verticalCenter }
            Text {
                objectName: "plain_image_row_title"
                width: parent.width - QmScale.w(22)
                anchors.verticalCenter: parent.verticalCenter
                text: bubble.titleText.length > 0 ? bubble.titleText : "Attachment"
                elide: Text.ElideRight
                maximumLineCount: 1
                color: QmTone.cardText
                font.family: AppTheme.fontFamily
                font.pixelSize: QmScale.sp(13)
            }
        }
    }
}
