pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import Quillmere

// The meditation screen: the dashboard with its start card and past meditations, the
// duration dialog, the loading steps of a generation or an opening, the player of
// the open meditation with its end-session question, and what went wrong, in the
// failure's own words.
Item {
    id: screen
    objectName: "meditationScreen"
    property var page: ({})
    readonly property MeditationScreenController controller: med

    MeditationScreenController { id: med }
    Component.onCompleted: med.refreshHistory()
    // The back arrow tapped after the session ended: back to the screen before, if any.
    Connections {
        target: med.player
        function onLeaveAsked() {
            const view = screen.StackView.view
            if (view && screen.StackView.index > 0)
                view.pop()
        }
    }

    // Light: the app's background gradient. Dark: black, under the glow of the rings'
    // picture below.
    ThemedBackground {
        objectName: "meditationBackground"
        visible: AppTheme.isLightMode
        animate: false
    }
    Rectangle {
        visible: !AppTheme.isLightMode
        anchors.fill: parent
        color: "black"
    }
    // Dark: a glow of the accent from halfway between the middle and the bottom, through
    // a very dark blue to black, reaching 1.4 times the shorter side. Both: six faint
    // rings around a point at 55% of the height, the innermost the clearest. One picture
    // painted when the theme or the size changes, so the page needs no gradient shader of
    // its own (which a graphics driver without a GPU builds on the page's first visit).
    Canvas {
        id: rings
        objectName: "meditationBackdrop"
        anchors.fill: parent
        property color tint: AppTheme.accentColor
        property bool glow: !AppTheme.isLightMode
        onTintChanged: requestPaint()
        onGlowChanged: requestPaint()
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            if (glow) {
                const x = width / 2
                const y = height * 0.75
                const fill = ctx.createRadialGradient(x, y, 0, x, y, 1.4 * Math.min(width, height))
                fill.addColorStop(0, Qt.rgba(tint.r, tint.g, tint.b, 0.25))
                fill.addColorStop(0.6, "#0A0E27")
                fill.addColorStop(1, "black")
                ctx.fillStyle = fill
                ctx.fillRect(0, 0, width, height)
            }
            ctx.lineWidth = 1
            for (let i = 1; i <= 6; ++i) {
                ctx.strokeStyle = Qt.rgba(tint.r, tint.g, tint.b, 0.08 - 0.01 * i)
                ctx.beginPath()
                ctx.arc(width / 2, height * 0.55, width * 0.15 * i, 0, 2 * Math.PI)
                ctx.stroke()
            }
        }
    }

    // A band of the accent along the bottom, 180 high and reaching 60 past the edge (over
    // the rings or under them alike: they are of the one colour).
    Rectangle {
        objectName: "meditationBottomGlow"
        y: parent.height - 120
        width: parent.width
        height: 180
        gradient: Gradient {
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 1; color: Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b,
                                                      AppTheme.isLightMode ? 0.08 : 0.1) }
        }
    }
    Item {
        id: topBar
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: 64
        Rectangle {
            objectName: "meditationBackArrow"
            visible: med.player.inSession
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            width: 44
            height: 44
            radius: 12
            color: AppTheme.cardColor
            border.color: AppTheme.cardBorderColor
            Text {
                anchors.centerIn: parent
                text: "\uf060"
                color: AppTheme.iconColor
                font.family: AppTheme.iconFontFamily
                font.styleName: "Solid"
                font.pixelSize: 18
            }
            // A press held long on a busy machine is still a click.
            QmTapArea {
                anchors.fill: parent
                ringRadius: 12
                name: "End the session"
                onTapped: med.player.requestEnd()
            }
        }
        Text {
            objectName: "meditationTitle"
            visible: !med.player.inSession
            anchors.centerIn: parent
            text: "Meditation Space"
            color: AppTheme.textPrimary
            font.family: AppTheme.fontFamily
            font.pixelSize: 22
            font.weight: Font.DemiBold
        }
    }

    Flickable {
        id: dashboardList
        objectName: "meditationDashboard"
        visible: !med.loading && !med.player.inSession
        anchors.top: topBar.bottom
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(640, parent.width - 48)
        contentHeight: dashboard.implicitHeight + 32
        clip: true
        // Pulled down past its top, the list is read again, under a turning ring.
        PointHandler {
            readonly property real sceneY: point.scenePosition.y
            onActiveChanged: historyRefresh.follow(active, point.scenePosition.y)
            onSceneYChanged: if (active) historyRefresh.follow(true, sceneY)
        }

        Column {
            id: dashboard
            width: parent.width
            spacing: 18

            Rectangle {
                objectName: "startMeditationCard"
                width: parent.width
                height: 150
                radius: 24
                color: "transparent"
                // Blue, violet and pink from the top-left corner to the bottom-right one.
                QmDiagonalFill {
                    objectName: "startMeditationCardFill"
                    anchors.fill: parent
                    radius: parent.radius
                    from: "#4A6FD9"
                    via: "#8A5BD6"
                    viaAt: 0.55
                    to: "#D46FA8"
                }
                Text {
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: -6
                    text: "\uf5bb"
                    color: Qt.rgba(1, 1, 1, 0.14)
                    font.family: AppTheme.iconFontFamily
                    font.styleName: "Solid"
                    font.pixelSize: 110
                }
                Rectangle {
                    id: play
                    x: 24
                    anchors.verticalCenter: parent.verticalCenter
                    width: 56
                    height: 56
                    radius: 28
                    color: Qt.rgba(1, 1, 1, 0.22)
                    Text {
                        anchors.centerIn: parent
                        anchors.horizontalCenterOffset: 2
                        text: "\uf04b"
                        color: "white"
                        font.family: AppTheme.iconFontFamily
                        font.styleName: "Solid"
                        font.pixelSize: 22
                    }
                }
                Column {
                    anchors.left: play.right
                    anchors.leftMargin: 18
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    Text {
                        text: "Start New Session"
                        color: "white"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 21
                        font.weight: Font.DemiBold
                    }
                    Text {
                        text: "Personalized for you"
                        color: Qt.rgba(1, 1, 1, 0.85)
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 14
                    }
                }
                QmTapArea { anchors.fill: parent; ringRadius: 16; name: "Start New Session"; description: "Personalized for you"; onTapped: med.openDialog() }
            }
            Text {
                text: "Your Journey"
                color: AppTheme.textPrimary
                font.family: AppTheme.fontFamily
                font.pixelSize: 18
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "meditationHistoryEmpty"
                visible: med.history.length === 0
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "No sessions yet. Start your first one!"
                color: AppTheme.textSecondary
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
            }
            Repeater {
                model: med.history
                delegate: Rectangle {
                    id: card
                    required property var modelData
                    objectName: "meditationHistoryItem"
                    width: dashboard.width
                    height: 72
                    radius: 16
                    color: AppTheme.cardColor
                    border.color: AppTheme.cardBorderColor
                    Rectangle {
                        id: badge
                        x: 14
                        anchors.verticalCenter: parent.verticalCenter
                        width: 44
                        height: 44
                        radius: 12
                        color: Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.12)
                        Text {
                            anchors.centerIn: parent
                            text: "\uf5bb"
                            color: AppTheme.accentColor
                            font.family: AppTheme.iconFontFamily
                            font.styleName: "Solid"
                            font.pixelSize: 18
                        }
                    }
                    Column {
                        anchors.left: badge.right
                        anchors.leftMargin: 14
                        anchors.right: playIcon.left
                        anchors.rightMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 4
                        Text {
                            width: parent.width
                            text: card.modelData.title
                            elide: Text.ElideRight
                            color: AppTheme.textPrimary
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 15
                            font.weight: Font.DemiBold
                        }
                        Row {
                            spacing: 6
                            visible: card.modelData.dateText.length > 0
                            Text {
                                text: "\uf133"
                                color: AppTheme.textHint
                                font.family: AppTheme.iconFontFamily
                                font.pixelSize: 11
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            Text {
                                objectName: "meditationHistoryDate"
                                text: card.modelData.dateText
                                color: AppTheme.textHint
                                font.family: AppTheme.fontFamily
                                font.pixelSize: 12
                            }
                        }
                    }
                    Text {
                        id: playIcon
                        anchors.right: parent.right
                        anchors.rightMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        text: "\uf144"
                        color: AppTheme.accentColor
                        font.family: AppTheme.iconFontFamily
                        font.styleName: "Solid"
                        font.pixelSize: 26
                    }
                    QmTapArea { anchors.fill: parent; ringRadius: 14; name: "Play " + (card.modelData.title || "the session"); description: card.modelData.dateText || ""; onTapped: med.openHistoryItem(card.modelData.id) }
                }
            }
        }
    }

    PullRefreshIndicator {
        id: historyRefresh
        objectName: "meditationRefresh"
        parent: dashboardList
        list: dashboardList
        busy: med.historyLoading
        onRefresh: () => { Qt.callLater(() => med.refreshHistory()) }
    }

    Column {
        objectName: "meditationLoadingView"
        visible: med.loading
        anchors.centerIn: parent
        spacing: 22
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 120
            height: 120
            radius: 60
            color: "transparent"
            // A soft glow of the blue accent, strongest in the middle.
            Shape {
                objectName: "meditationOrbGlow"
                anchors.fill: parent
                ShapePath {
                    strokeWidth: -1
                    fillGradient: RadialGradient {
                        centerX: 60; centerY: 60; focalX: 60; focalY: 60
                        centerRadius: 60; focalRadius: 0
                        GradientStop { position: 0; color: Qt.rgba(0.29, 0.61, 0.85, 0.35) }
                        GradientStop { position: 1; color: Qt.rgba(0.29, 0.61, 0.85, 0) }
                    }
                    startX: 120; startY: 60
                    PathAngleArc { centerX: 60; centerY: 60; radiusX: 60; radiusY: 60; startAngle: 0; sweepAngle: 360 }
                }
            }
            Text {
                anchors.centerIn: parent
                text: "\uf5bb"
                color: "#4A9BD9"
                font.family: AppTheme.iconFontFamily
                font.styleName: "Solid"
                font.pixelSize: 44
            }
            SequentialAnimation on scale {
                running: med.loading
                loops: Animation.Infinite
                NumberAnimation { from: 0.8; to: 1.2; duration: 1500; easing.type: Easing.InOutQuad }
                NumberAnimation { from: 1.2; to: 0.8; duration: 1500; easing.type: Easing.InOutQuad }
            }
        }
        Text {
            objectName: "meditationLoading"
            anchors.horizontalCenter: parent.horizontalCenter
            text: med.loadingMessage
            color: AppTheme.textPrimary
            font.family: AppTheme.fontFamily
            font.pixelSize: 17
        }
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 180
            height: 3
            radius: 2
            color: AppTheme.dividerColor
            clip: true
            Rectangle {
                width: 60
                height: parent.height
                color: "#4A9BD9"
                NumberAnimation on x { running: med.loading; loops: Animation.Infinite; from: -60; to: 180; duration: 1200 }
            }
        }
    }

    MeditationPlayerView {
        objectName: "meditationPlayer"
        visible: !med.loading && med.player.inSession
        anchors.top: topBar.bottom
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        player: med.player
    }

    Rectangle {
        objectName: "meditationMessage"
        visible: med.message.length > 0
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(560, parent.width - 32)
        height: messageColumn.implicitHeight + 24
        radius: 12
        color: Qt.rgba(0.84, 0.27, 0.27, 0.8)
        Column {
            id: messageColumn
            anchors.verticalCenter: parent.verticalCenter
            x: 16
            width: parent.width - 32
            spacing: 2
            Text {
                objectName: "meditationMessageTitle"
                visible: text.length > 0
                text: med.messageTitle
                color: AppTheme.isLightMode ? "#1A1A2E" : "white"
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "meditationMessageText"
                width: parent.width
                text: med.message
                color: AppTheme.isLightMode ? "#1A1A2E" : "white"
                wrapMode: Text.WordWrap
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
            }
        }
        QmTapArea { anchors.fill: parent; name: "Dismiss: " + med.message; onTapped: med.dismissMessage() }
    }

    MeditationConfirmDialog {
        objectName: "endSessionDialog"
        anchors.fill: parent
        visible: med.player.endDialogShowing
        prefix: "endSession"
        title: "End Session?"
        question: "Are you sure you want to end this meditation session?"
        noText: "Continue"
        yesText: "End Session"
        onAnswered: yes => med.player.answerEndDialog(yes)
    }

    MeditationConfirmDialog {
        objectName: "replayDialog"
        anchors.fill: parent
        visible: med.replayPrompt.length > 0
        prefix: "replay"
        title: "Replay Meditation"
        question: "Do you want to regenerate \u201c" + med.replayPrompt + "\u201d?"
        noText: "Cancel"
        yesText: "Regenerate"
        onAnswered: yes => med.answerReplay(yes)
    }

    MeditationDurationDialog {
        objectName: "durationDialog"
        anchors.fill: parent
        visible: med.dialogOpen
        controller: med
    }
}
