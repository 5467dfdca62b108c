pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The chat's card for a picture the agent made, with every take made of it since: the
// picture (tap for full screen; arrows between takes), the bar with the take counter
// and a chevron, and the tray under it: prompt, reference pictures, aspect ratio and
// the actions Regenerate, Open, Download and Edit. In its waiting form (generating) it
// is a shimmering frame with "Painting your image…".
//
// attachment is the item's JSON (MediaAttachment.toJson); chat the chat controller,
// which makes new takes (without one there is no Regenerate and the aspect ratio is
// plain text); editable gives the "Edit" action (the website's image editor).
Item {
    id: card
    property var attachment: ({})
    property var chat: null
    property bool generating: false
    property string aspectRatio: ""
    property bool editable: !generating
    property bool trayOpen: false
    // The tray is made when it first opens and kept, so the prompt's edits stay.
    property bool trayMade: false
    onTrayOpenChanged: if (trayOpen) trayMade = true
    readonly property real screenHeight: Screen.height > 0 ? Screen.height : 1080
    readonly property real cardWidth: Math.min(width, QmScale.w(360))

    objectName: "agentImageCard"
    implicitWidth: QmScale.w(360)
    implicitHeight: panel.height + 2 * QmScale.w(6)

    AgentImageCardState {
        id: imageState
        attachment: card.attachment
        chat: card.generating ? null : card.chat
        generating: card.generating
        aspectRatio: card.aspectRatio
    }
    MediaSaveAction { id: saving; objectName: "imageSaveAction" }
    ThreadNotice { source: saving; owner: card }

    function openFullScreen(address) {
        if (card.generating || address.length === 0)
            return
        viewer.setSource("FullScreenImageViewer.qml", {
            owner: card,
            imageUrl: MediaAddress.resolve(address) || address,
            title: (card.attachment.title || "").trim(),
            prompt: MediaBubbles.viewerPrompt(card.attachment)
        })
    }
    function download() {
        if (saving.busy)
            return
        const address = MediaAddress.resolve(imageState.shownUrl)
        if (address.length === 0) {
            saving.showNotice("This image has no downloadable link yet.", true)
            return
        }
        saving.save("image", imageState.fileTitle, address)
    }
    function edit() {
        const failure = MediaBubbles.openImageEditor(card.attachment.url || "")
        if (failure.length > 0)
            saving.showNotice(failure, true)
    }

    Loader { id: viewer; objectName: "imageViewerLoader" }
    Connections {
        target: viewer.item
        ignoreUnknownSignals: true
        function onClosed() { viewer.source = "" }
    }

    QmCardPanel {
        id: panel
        y: QmScale.w(6)
        width: card.cardWidth
        height: column.height
        roundedClip: true

        Column {
            id: column
            width: parent.width

            // The stage.
            Item {
                id: stage
                objectName: "image_stage"
                width: parent.width
                height: card.generating ? waiting.height
                        : picture.ready && picture.implicitWidth > 0
                          ? Math.min(card.screenHeight * 0.82, width * picture.implicitHeight / picture.implicitWidth)
                          : picture.failed ? Math.min(card.screenHeight * 0.82, width / imageState.aspectValue)
                                           : waiting.height
                clip: true

                // The waiting form, and the same frame without words while the picture loads.
                ImageWaitingFrame {
                    id: waiting
                    objectName: "image_waiting"
                    visible: card.generating || picture.loading
                    width: parent.width
                    ratio: card.generating ? imageState.waitingAspect : imageState.aspectValue
                    maxHeight: card.screenHeight * 0.82
                    words: card.generating ? "Painting your image…" : ""
                }
                // Decoded at the screen's width, so a take shown again or full screen is
                // not decoded once more.
                QuietImage {
                    id: picture
                    objectName: "image_picture"
                    visible: !card.generating
                    anchors.fill: parent
                    address: card.generating ? "" : imageState.shownSource
                    decodeWidth: MediaAddress.decodeWidth(Screen.devicePixelRatio, Screen.width)
                    fillMode: Image.PreserveAspectFit
                }
                Rectangle {
                    objectName: "image_failed"
                    visible: !card.generating && picture.failed
                    anchors.fill: parent
                    color: QmTone.fieldFill
                    QmFaIcon { anchors.centerIn: parent; text: "\uf03e"; size: QmScale.sp(26); color: QmTone.cardSubtext }
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: !card.generating
                    cursorShape: Qt.PointingHandCursor
                    // The item's own picture, full screen.
                    onClicked: card.openFullScreen(card.attachment.url || "")
                }
                Rectangle {
                    objectName: "image_regenerating"
                    visible: imageState.regenerating
                    anchors.fill: parent
                    color: Qt.rgba(0, 0, 0, 0.45)
                    MouseArea { anchors.fill: parent }
                    Column {
                        anchors.centerIn: parent
                        spacing: QmScale.w(8)
                        Loader {
                            objectName: "image_regenerating_spinner"
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: QmScale.w(22)
                            height: width
                            active: imageState.regenerating
                            source: "../CardSpinnerOnVeil.qml"
                        }
                        Text {
                            text: "Generating another take…"
                            color: "#FFFFFF"
                            font.family: AppTheme.fontFamily
                            font.pixelSize: QmScale.sp(12)
                        }
                    }
                }
                Repeater {
                    model: imageState.showArrows ? [-1, 1] : []
                    delegate: Rectangle {
                        id: arrow
                        required property int modelData
                        readonly property bool enabledNow: modelData < 0 ? imageState.canPrevious : imageState.canNext
                        objectName: modelData < 0 ? "image_previous" : "image_next"
                        x: modelData < 0 ? QmScale.w(8) : stage.width - width - QmScale.w(8)
                        anchors.verticalCenter: parent.verticalCenter
                        width: QmScale.w(30)
                        height: width
                        radius: width / 2
                        color: Qt.rgba(0, 0, 0, enabledNow ? 0.45 : 0.2)
                        Text {
                            anchors.centerIn: parent
                            text: arrow.modelData < 0 ? "\u2039" : "\u203A"
                            color: Qt.rgba(1, 1, 1, arrow.enabledNow ? 1 : 0.3)
                            font.pixelSize: QmScale.sp(20)
                        }
                        MouseArea {
                            anchors.fill: parent
                            enabled: arrow.enabledNow
                            onClicked: imageState.pick(imageState.shownIndex + arrow.modelData)
                        }
                    }
                }
            }

            // The bar.
            Item {
                id: bar
                objectName: "image_bar"
                width: parent.width
                height: QmScale.w(36)
                Text {
                    objectName: "image_bar_label"
                    x: QmScale.w(12)
                    anchors.verticalCenter: parent.verticalCenter
                    text: imageState.barLabel
                    color: QmTone.cardSubtext
                    font.family: AppTheme.fontFamily
                    font.pixelSize: QmScale.sp(12)
                }
                Text {
                    objectName: "image_chevron"
                    visible: !card.generating
                    anchors.right: parent.right
                    anchors.rightMargin: QmScale.w(12)
                    anchors.verticalCenter: parent.verticalCenter
                    text: "\u2304"
                    rotation: card.trayOpen ? 180 : 0
                    Behavior on rotation { NumberAnimation { duration: 160 } }
                    color: QmTone.cardSubtext
                    font.pixelSize: QmScale.sp(14)
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: !card.generating
                    onClicked: card.trayOpen = !card.trayOpen
                }
            }

            // The tray.
            Item {
                id: trayHolder
                objectName: "image_tray"
                width: parent.width
                height: card.trayOpen && !card.generating ? tray.height : 0
                clip: true
                Behavior on height { NumberAnimation { duration: 160; easing.type: Easing.OutCubic } }
                visible: height > 0

                Loader {
                    id: tray
                    objectName: "image_tray_loader"
                    x: QmScale.w(12)
                    width: parent.width - 2 * QmScale.w(12)
                    height: item ? (item as AgentImageTray).implicitHeight : 0
                    property bool made: false
                    Connections {
                        target: card
                        function onTrayMadeChanged() {
                            if (card.trayMade && !tray.made) {
                                tray.made = true
                                tray.setSource("AgentImageTray.qml", { imageState: imageState, card: card, saving: saving })
                            }
                        }
                    }
                }
            }
        }
    }
}
