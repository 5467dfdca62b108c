import QtQuick
import QtQuick.Controls
import Quillmere

// A finished render the agent delivered into the program's own storage: a poster in
// the video's own shape (from its cover) that plays the video in place when tapped,
// the title, "Open in the editor" for its project (on a computer) and "Save". The
// cover's picture, the player, the editor's opening and the computer test go
// through the card's hooks (DeliveredVideoCardState).
Item {
    id: card
    property var attachment: ({})
    property string projectId: ""
    readonly property DeliveredVideoCardState hooks: DeliveredVideoCardState { }

    readonly property string address: attachment.url || ""
    readonly property string cover: {
        const c = (attachment.thumbnail_url || "").trim()
        return MediaAddress.isOwnStorage(c) ? c : ""
    }
    readonly property string titleText: MediaBubbles.deliveredTitle(attachment)
    readonly property int seconds: attachment.duration !== undefined && attachment.duration !== null ? Number(attachment.duration) : 0
    property bool playing: false
    property real aspect: 0.5625
    // The stage takes the cover's shape (width over height), held to 0.5 … 1.8, once
    // it differs from the current one by more than 0.01.
    function readCoverShape(shape) {
        if (shape <= 0)
            return
        const clamped = Math.max(0.5, Math.min(1.8, shape))
        if (Math.abs(clamped - card.aspect) > 0.01)
            card.aspect = clamped
    }
    readonly property real screenHeight: Window.window ? Window.window.height : QmScale.h(800)
    readonly property real cardWidth: Math.min(width, aspect >= 1 ? QmScale.w(320) : QmScale.w(260), 0.55 * screenHeight * aspect)

    objectName: "delivered_video"
    implicitWidth: cardWidth
    implicitHeight: panel.height

    function clock(total) {
        const m = Math.floor(total / 60)
        const s = Math.floor(total % 60)
        return (m < 10 ? "0" + m : "" + m) + ":" + (s < 10 ? "0" + s : "" + s)
    }

    MediaSaveAction { id: saving; objectName: "deliveredSaveAction" }
    ThreadNotice { source: saving; owner: card }

    QmCardPanel {
        id: panel
        // The cover and the player under the card's rounded top corners.
        roundedClip: true
        width: card.cardWidth
        height: column.height + QmScale.w(12)

        Column {
            id: column
            width: parent.width
            spacing: QmScale.w(10)

            Item {
                id: stage
                objectName: "delivered_video_stage"
                width: parent.width
                height: width / card.aspect
                clip: true

                Rectangle {
                    objectName: "delivered_video_play"
                    visible: !card.playing
                    anchors.fill: parent
                    color: "#15151A"
                    radius: QmScale.w(14)
                    Accessible.role: Accessible.Button
                    Accessible.name: "Play " + card.titleText
                    Rectangle { anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom; height: parent.radius; color: parent.color }
                    QuietImage {
                        id: poster
                        objectName: "delivered_video_cover"
                        anchors.fill: parent
                        visible: card.cover.length > 0 && showing
                        keepPrevious: true
                        address: card.hooks.poster(card.cover)
                        decodeWidth: MediaAddress.decodeWidth(Screen.devicePixelRatio, card.cardWidth)
                        fillMode: Image.PreserveAspectCrop
                        onShapeChanged: card.readCoverShape(shape)
                    }
                    Rectangle {
                        anchors.centerIn: parent
                        width: QmScale.w(52)
                        height: width
                        radius: width / 2
                        color: Qt.rgba(0, 0, 0, 0.5)
                        border.width: 1
                        border.color: Qt.rgba(1, 1, 1, 0.35)
                        QmFaIcon { anchors.centerIn: parent; anchors.horizontalCenterOffset: QmScale.w(2); text: "\uf04b"; size: QmScale.sp(18); color: "#FFFFFF" }
                    }
                    Rectangle {
                        objectName: "delivered_video_duration_badge"
                        visible: card.seconds > 0
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        anchors.margins: QmScale.w(8)
                        width: durationText.implicitWidth + QmScale.w(12)
                        height: durationText.implicitHeight + QmScale.w(6)
                        radius: height / 2
                        color: Qt.rgba(0, 0, 0, 0.6)
                        Text {
                            id: durationText
                            objectName: "delivered_video_duration"
                            anchors.centerIn: parent
                            text: card.clock(card.seconds)
                            color: "#FFFFFF"
                            font.family: AppTheme.fontFamily
                            font.pixelSize: QmScale.sp(11)
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: card.playing = true
                    }
                }
                Rectangle {
                    objectName: "delivered_video_player"
                    visible: card.playing
                    anchors.fill: parent
                    color: "black"
                    // Made when the poster is tapped: no player before that.
                    Loader {
                        objectName: "delivered_video_player_control"
                        anchors.fill: parent
                        active: card.playing
                        onActiveChanged: {
                            if (!active)
                                return
                            const made = card.hooks.player(card.address)
                            setSource(made.component, made.properties)
                        }
                    }
                }
            }

            Text {
                objectName: "delivered_video_title"
                x: QmScale.w(12)
                width: parent.width - 2 * QmScale.w(12)
                text: card.titleText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                color: QmTone.cardText
                font.family: AppTheme.fontFamily
                font.pixelSize: QmScale.sp(14)
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "delivered_video_editor"
                visible: card.hooks.onComputer && card.projectId.length > 0
                x: QmScale.w(12)
                text: "Open in the editor"
                font.underline: true
                color: QmTone.accent
                font.family: AppTheme.fontFamily
                font.pixelSize: QmScale.sp(12)
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: card.hooks.openEditor(card.projectId)
                }
            }
            QmCardButton {
                objectName: "delivered_video_save"
                x: QmScale.w(12)
                width: parent.width - 2 * QmScale.w(12)
                label: saving.busy ? "Saving\u2026" : "Save"
                icon: "\uf019"
                busy: saving.busy
                action: function() { saving.save("video", card.titleText, card.address) }
            }
        }
    }
}
