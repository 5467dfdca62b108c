pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// One track of a list: ready (artwork, style, mood and length, play or pause, the
// menu), still being made (a spinner, its stage) or unfinished (why, "Retry" and
// "Clear"). The artwork of a ready track opens its creator's profile.
Item {
    id: card
    property MusicLibraryScreen screen
    property int cardIndex: -1
    signal renameAsked(string title)
    signal deleteAsked(string title)
    signal playlistsAsked()
    readonly property var entry: { card.screen.cardCount; card.screen.playerPath; card.screen.playerPlaying; return card.screen.cardAt(card.cardIndex) }
    readonly property bool ready: entry.state === "ready"
    readonly property bool working: entry.state === "working"
    readonly property bool unfinished: entry.state === "unfinished"
    readonly property color red: "#e53935"
    implicitHeight: 94

    Rectangle {
        x: 16
        y: 4
        width: parent.width - 32
        height: parent.height - 8
        radius: 14
        id: cardBody
        color: !QmDt.light ? "transparent"
               : card.entry.current ? Qt.tint(QmDt.panelBg, Qt.alpha(QmDt.accent, 0.12)) : QmDt.panelBg
        border.width: 1
        border.color: card.entry.current ? Qt.alpha(QmDt.accent, QmDt.light ? 0.45 : 0.32) : QmDt.border
        Behavior on color { ColorAnimation { duration: 200 } }
        Behavior on border.color { ColorAnimation { duration: 200 } }
        // In the dark theme the card runs corner to corner: from the accent while it is the
        // player's track, else between two dark greys.
        QmDiagonalFill {
            objectName: "cardGround"
            visible: !QmDt.light
            anchors.fill: parent
            anchors.margins: 1
            radius: cardBody.radius - 1
            from: card.entry.current ? Qt.alpha(QmDt.accent, 0.18) : "#232327"
            to: card.entry.current ? "#0d0d10" : "#18181b"
            Behavior on from { ColorAnimation { duration: 200 } }
            Behavior on to { ColorAnimation { duration: 200 } }
        }
        // A tap on the artwork of a ready track opens its creator's profile instead.
        TapHandler {
            onTapped: (point) => {
                const onArt = art.mapFromItem(parent, point.position.x, point.position.y)
                if (!(card.ready && art.contains(onArt)))
                    card.screen.tapCard(card.cardIndex)
            }
        }

        Item {
            id: art
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            width: 70
            height: 70
            MusicArtwork {
                objectName: "cardArtwork"
                anchors.fill: parent
                visible: card.ready
                edge: 70
                artworkUrl: card.entry.artworkUrl || ""
                fileUrl: card.entry.url || ""
                TapHandler { onTapped: card.screen.openCreatorProfile(card.cardIndex) }
            }
            Rectangle {
                anchors.fill: parent
                visible: !card.ready
                radius: 10
                color: card.unfinished ? Qt.alpha(card.red, 0.15) : QmDt.elevatedBg
                border.width: card.unfinished ? 1 : 0
                border.color: Qt.alpha(card.red, 0.3)
                QmSpinner {
                    objectName: "cardWorkingSpinner"
                    anchors.centerIn: parent
                    width: 20
                    height: 20
                    strokeWidth: 1.5
                    color: QmDt.textSecondary
                    visible: card.working
                    running: visible
                }
                QmFaIcon { anchors.centerIn: parent; visible: card.unfinished; text: "\uf071"; size: 20; color: Qt.alpha(card.red, 0.6) }
            }
        }
        Column {
            anchors.left: art.right
            anchors.leftMargin: 12
            anchors.right: controls.left
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            QmDtText {
                objectName: "cardTitle"
                width: parent.width
                text: card.entry.title || ""
                font.pixelSize: 15
                font.weight: Font.Bold
                color: card.working ? QmDt.textTertiary : card.unfinished ? Qt.alpha(card.red, 0.7)
                     : card.entry.current ? QmDt.accent : QmDt.textPrimary
            }
            QmDtText {
                objectName: "cardSubtitle"
                width: parent.width
                text: card.entry.subtitle || ""
                font.pixelSize: 12
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                color: card.unfinished ? Qt.alpha(card.red, 0.5) : QmDt.textSecondary
            }
        }
        Row {
            id: controls
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            MusicLibIconButton {
                objectName: "cardPlay"
                visible: !card.unfinished
                enabled: card.ready
                glyph: card.entry.playing ? "\uf28b" : "\uf144"
                width: 40
                height: 40
                glyphSize: 32
                tint: card.entry.current ? QmDt.accent : QmDt.textSecondary
                tip: card.entry.playing ? "Pause" : "Play"
                onClicked: card.screen.pressCardPlay(card.cardIndex)
            }
            MusicLibIconButton {
                objectName: "cardRetry"
                visible: card.unfinished
                glyph: "\uf01e"
                tip: "Retry"
                onClicked: card.screen.retryCard(card.cardIndex)
            }
            MusicLibIconButton {
                objectName: "cardClear"
                visible: card.unfinished
                glyph: "\uf00d"
                tint: Qt.alpha(card.red, 0.6)
                tip: "Clear"
                onClicked: card.screen.clearCard(card.cardIndex)
            }
            MusicLibIconButton {
                id: menuButton
                objectName: "cardMenu"
                enabled: card.ready
                glyph: "\uf142"
                glyphSize: 20
                tip: "More"
                onClicked: menu.popupUnder(menuButton)
            }
        }
    }
    Popup {
        id: menu
        objectName: "cardMenuPopup"
        property var entries: []
        parent: Overlay.overlay
        width: 220
        padding: 6
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        background: Item {
            SoftShadow {
                anchors.fill: parent
                radius: 16
                color: Qt.rgba(0, 0, 0, QmDt.light ? 0.18 : 0.45)
                offsetY: 6
                blur: 24
            }
            Rectangle {
                anchors.fill: parent
                radius: 16
                color: AppTheme.sheetBackground
                border.width: 1
                border.color: QmDt.border
            }
        }
        // Each entry's icon and tint.
        readonly property var looks: ({
            edit_title: ["\uf304", "#1e88e5"],
            regenerate_cover: ["\uf53f", "#8e24aa"],
            publish_track: ["\uf0ee", "#43a047"],
            unpublish_track: ["\uf0ed", "#fb8c00"],
            add_to_playlist: ["\uf0fe", "#00897b"],
            share: ["\uf1e0", "#1e88e5"],
            delete: ["\uf1f8", "#e53935"]
        })
        function popupUnder(item) {
            entries = card.screen.cardMenu(card.cardIndex)
            const at = item.mapToItem(Overlay.overlay, 0, item.height + 8)
            const room = parent ? parent.width : at.x + width
            x = Math.max(8, Math.min(at.x + item.width - width, room - width - 8))
            y = at.y
            open()
        }
        Column {
            width: menu.availableWidth
            Repeater {
                model: menu.entries
                delegate: AbstractButton {
                    id: entry
                    required property var modelData
                    objectName: "cardMenu_" + modelData.value
                    width: parent ? parent.width : 0
                    height: 48
                    text: modelData.label
                    hoverEnabled: true
                    background: Rectangle { radius: 10; color: entry.hovered ? QmDt.hover : "transparent" }
                    readonly property var look: menu.looks[entry.modelData.value] || ["\uf142", QmDt.accent]
                    contentItem: Row {
                        leftPadding: 8
                        spacing: 12
                        Rectangle {
                            objectName: "cardMenuIcon"
                            anchors.verticalCenter: parent.verticalCenter
                            width: 32
                            height: 32
                            radius: 9
                            color: Qt.alpha(entry.look[1], 0.14)
                            QmFaIcon { anchors.centerIn: parent; text: entry.look[0]; size: 14; color: entry.look[1] }
                        }
                        QmDtText {
                            lineHeight: 1
                            anchors.verticalCenter: parent.verticalCenter
                            text: entry.text
                            font.pixelSize: 15
                            color: entry.modelData.danger ? "#e53935" : QmDt.textPrimary
                        }
                    }
                    onClicked: { const value = entry.modelData.value; menu.close(); card.runMenu(value) }
                }
            }
        }
    }
    function runMenu(value) {
        if (value === "edit_title")
            card.renameAsked(card.entry.title)
        else if (value === "delete")
            card.deleteAsked(card.entry.title)
        else if (value === "add_to_playlist")
            card.playlistsAsked()
        else
            card.screen.runCardAction(card.cardIndex, value)
    }
}
