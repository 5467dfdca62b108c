pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The new cover as the job makes it: a header by status, the picture square, a
// status line and the buttons to keep or discard it. A tap outside does not close it;
// escape cancels the job first.
Popup {
    id: dialog
    objectName: "musicCoverPreview"
    required property MusicCoverFlow flow
    readonly property color accentColor: flow.accent === "green" ? QmDt.success
                                         : flow.accent === "red" ? QmDt.danger : "#8B5CF6"

    parent: Overlay.overlay
    modal: true
    focus: true
    width: 320
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 3 : 0
    padding: 20
    closePolicy: Popup.NoAutoClose
    background: Rectangle { radius: 16; color: QmDt.elevatedBg; border.width: 1; border.color: QmDt.border }

    Column {
        width: dialog.availableWidth
        spacing: 0
        focus: true
        Keys.onEscapePressed: dialog.flow.discard()
        Row {
            spacing: 12
            Rectangle {
                objectName: "musicCoverHeaderTile"
                width: 48
                height: 48
                radius: 12
                color: "transparent"
                border.width: 1
                border.color: Qt.rgba(dialog.accentColor.r, dialog.accentColor.g, dialog.accentColor.b, 0.5)
                // A soft radial glow of the accent, 30 % at the middle fading out to the edge;
                // painted again only when the accent changes.
                Canvas {
                    objectName: "musicCoverHeaderGlow"
                    anchors.fill: parent
                    anchors.margins: 1
                    readonly property color centre: Qt.rgba(dialog.accentColor.r, dialog.accentColor.g, dialog.accentColor.b, 0.3)
                    onCentreChanged: requestPaint()
                    onWidthChanged: requestPaint()
                    onPaint: {
                        const ctx = getContext("2d")
                        ctx.reset()
                        const c = width / 2
                        const g = ctx.createRadialGradient(c, c, 0, c, c, c)
                        g.addColorStop(0, centre)
                        g.addColorStop(1, Qt.rgba(centre.r, centre.g, centre.b, 0))
                        ctx.fillStyle = g
                        ctx.beginPath()
                        ctx.roundedRect(0, 0, width, height, 11, 11)
                        ctx.fill()
                    }
                }
                QmFaIcon {
                    objectName: "musicCoverHeaderIcon"
                    anchors.centerIn: parent
                    size: 28
                    color: dialog.accentColor
                    text: dialog.flow.accent === "green" ? "\uf058" : dialog.flow.accent === "red" ? "\uf06a" : "\ue2ca"
                }
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                QmDtText { objectName: "musicCoverHeader"; text: dialog.flow.headerTitle; font.pixelSize: 18; font.weight: 600 }
                QmDtText {
                    objectName: "musicCoverWait"
                    visible: dialog.flow.showsWait
                    text: "Please wait..."
                    font.pixelSize: 12
                    color: QmDt.textSecondary
                }
            }
        }
        Item { width: 1; height: 20 }
        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 220
            height: 220
            // A finished preview glows green.
            SoftShadow {
                objectName: "musicCoverGlow"
                visible: dialog.flow.status === "completed"
                anchors.fill: coverSquare
                anchors.margins: -2
                radius: coverSquare.radius + 2
                offsetY: 0
                blur: 20
                color: Qt.rgba(QmDt.success.r, QmDt.success.g, QmDt.success.b, 0.2)
            }
            Rectangle {
                id: coverSquare
                objectName: "musicCoverSquare"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 220
                height: 220
                radius: 16
                color: Qt.rgba(0, 0, 0, 0.3)
                border.width: 2
                border.color: dialog.flow.status === "completed" ? Qt.rgba(QmDt.success.r, QmDt.success.g, QmDt.success.b, 0.3)
                                                                 : QmDt.border
                clip: true
                // The picture is cut to rounded corners inside the frame's rounded edge.
                QmRoundImage {
                    id: picture
                    objectName: "musicCoverPicture"
                    anchors.fill: parent
                    anchors.margins: 2
                    radius: 12
                    sourceWidth: 432
                    visible: dialog.flow.previewContent === "image" && status === Image.Ready
                    source: dialog.flow.previewContent === "image" ? dialog.flow.tempImageUrl : ""
                }
                Column {
                    id: progressColumn
                    objectName: "musicCoverProgress"
                    anchors.centerIn: parent
                    spacing: 16
                    visible: dialog.flow.previewContent === "progress"
                             || (dialog.flow.previewContent === "image" && picture.status === Image.Loading)
                    // While the picture downloads and its size is known, the ring shows the
                    // share of bytes received; otherwise it spins.
                    readonly property bool measured: dialog.flow.previewContent === "image"
                                                     && picture.status === Image.Loading && picture.progress > 0
                    QmSpinner {
                        objectName: "musicCoverSpinner"
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 48
                        height: 48
                        strokeWidth: 3
                        color: "#8B5CF6"
                        visible: !progressColumn.measured
                        running: progressColumn.visible && visible
                    }
                    Canvas {
                        id: received
                        objectName: "musicCoverReceived"
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 48
                        height: 48
                        visible: progressColumn.measured
                        readonly property real fraction: picture.progress
                        onFractionChanged: requestPaint()
                        onPaint: {
                            const ctx = getContext("2d")
                            ctx.reset()
                            const r = width / 2 - 1.5
                            ctx.lineWidth = 3
                            ctx.lineCap = "round"
                            ctx.strokeStyle = Qt.rgba(0.545, 0.361, 0.965, 0.25)
                            ctx.beginPath()
                            ctx.arc(width / 2, height / 2, r, 0, 2 * Math.PI, false)
                            ctx.stroke()
                            ctx.strokeStyle = "#8B5CF6"
                            ctx.beginPath()
                            ctx.arc(width / 2, height / 2, r, -Math.PI / 2, -Math.PI / 2 + fraction * 2 * Math.PI, false)
                            ctx.stroke()
                        }
                    }
                    QmDtText {
                        visible: dialog.flow.previewContent === "progress"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "Creating your cover art..."
                        font.pixelSize: 13
                    }
                }
                Column {
                    objectName: "musicCoverBroken"
                    anchors.centerIn: parent
                    spacing: 8
                    visible: dialog.flow.previewContent === "image" && picture.status === Image.Error
                    QmFaIcon { anchors.horizontalCenter: parent.horizontalCenter; text: "\uf03e"; size: 48; color: QmDt.textTertiary }
                    QmDtText { anchors.horizontalCenter: parent.horizontalCenter; text: "Failed to load preview"; font.pixelSize: 12 }
                }
                Column {
                    anchors.centerIn: parent
                    width: parent.width - 24
                    spacing: 8
                    visible: dialog.flow.previewContent === "failed"
                    QmFaIcon { anchors.horizontalCenter: parent.horizontalCenter; text: "\uf06a"; size: 48; color: QmDt.danger }
                    QmDtText {
                        objectName: "musicCoverSquareError"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        elide: Text.ElideNone
                        maximumLineCount: 6
                        font.pixelSize: 12
                        text: dialog.flow.previewError
                    }
                }
            }
        }
        Item { width: 1; height: 16 }
        QmDtText {
            objectName: "musicCoverStatus"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            elide: Text.ElideNone
            maximumLineCount: 4
            font.pixelSize: 14
            color: dialog.flow.status === "failed" ? QmDt.danger : QmDt.textPrimary
            text: dialog.flow.statusLine
        }
        Item { width: 1; height: 24 }
        Row {
            width: parent.width
            spacing: 8
            visible: dialog.flow.buttons === "keep"
            QmGhostButton {
                objectName: "musicCoverDiscard"
                width: (parent.width - 8) / 3
                label: "Discard"
                hasAction: !dialog.flow.busy
                onTapped: dialog.flow.discard()
            }
            QmButton {
                objectName: "musicCoverKeep"
                width: (parent.width - 8) * 2 / 3
                icon: "\uf00c"
                label: "Keep This"
                busy: dialog.flow.busy
                onTapped: dialog.flow.keep()
            }
        }
        QmButton {
            objectName: "musicCoverClose"
            width: parent.width
            visible: dialog.flow.buttons === "close"
            label: "Close"
            onTapped: dialog.flow.closePreview()
        }
        QmGhostButton {
            objectName: "musicCoverCancel"
            width: parent.width
            visible: dialog.flow.buttons === "cancel"
            label: "Cancel"
            onTapped: dialog.flow.discard()
        }
    }
}
