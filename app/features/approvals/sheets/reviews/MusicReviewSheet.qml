pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// A song made from an idea, heard before it goes anywhere: its takes side by side (tap
// one to choose it), the style, the instrumental switch and the lyrics, saved as the
// person types; then publish the chosen take, remake it, give it a new cover or talk
// about it. Over MusicReviewSheetModel.
FocusScope {
    id: sheet
    objectName: "musicReviewSheet"
    anchors.fill: parent

    property var route: null
    property MusicReviewSheetModel controller: null
    readonly property bool ready: sheet.controller !== null
    readonly property bool busy: sheet.ready && sheet.controller.busy
    readonly property bool hasTakes: sheet.ready && sheet.controller.takes.length > 0

    Keys.onEscapePressed: if (sheet.ready) sheet.controller.close()

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.6)
        MouseArea {
            objectName: "musicReviewBarrier"
            anchors.fill: parent
            onClicked: if (sheet.ready) sheet.controller.close()
        }
    }

    SheetScaffold {
        id: scaffold
        onDismissRequested: if (sheet.ready) sheet.controller.close()
        actionBar: actions

        Column {
            id: body
            x: 20
            width: scaffold.width - 40
            spacing: 18
            bottomPadding: 20

            // ---- header ----
            Item {
                width: body.width
                height: 48
                Rectangle {
                    id: tile
                    width: 44
                    height: 44
                    radius: 12
                    color: SheetKit.withAlpha(SheetKit.accent, 0.16)
                    Text {
                        anchors.centerIn: parent
                        text: "\uf001"
                        font.family: AppTheme.iconFontFamily
                        font.weight: Font.Black
                        font.pixelSize: 18
                        color: SheetKit.accent
                    }
                }
                Column {
                    anchors.left: tile.right
                    anchors.leftMargin: 12
                    anchors.right: created.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Text {
                        objectName: "musicReviewHeader"
                        text: "Review Music"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 18
                        font.weight: Font.Bold
                        color: AppTheme.textPrimary
                    }
                    Text {
                        objectName: "musicReviewSubtitle"
                        width: parent.width
                        text: sheet.ready ? sheet.controller.title : ""
                        elide: Text.ElideRight
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 12
                        color: AppTheme.textSecondary
                    }
                }
                ApprovalTimestamp {
                    id: created
                    objectName: "musicReviewCreated"
                    anchors.right: closeButton.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    time: sheet.ready ? sheet.controller.createdAt : null
                }
                SheetCloseButton {
                    id: closeButton
                    objectName: "musicReviewClose"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    onClicked: sheet.controller.close()
                }
            }

            // ---- the song ----
            Column {
                width: body.width
                spacing: 6
                Text {
                    objectName: "musicReviewTitle"
                    width: body.width
                    text: sheet.ready ? sheet.controller.title : ""
                    wrapMode: Text.WordWrap
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 24
                    font.weight: Font.Bold
                    color: AppTheme.textPrimary
                }
                Text {
                    objectName: "musicReviewHook"
                    width: body.width
                    visible: text.length > 0
                    text: sheet.ready ? sheet.controller.hook : ""
                    wrapMode: Text.WordWrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    color: AppTheme.textSecondary
                }
            }

            // ---- takes ----
            ReviewIdeaSection {
                width: body.width
                glyph: "\uf83e"
                title: sheet.ready ? sheet.controller.takesTitle : ""
                note: sheet.ready ? sheet.controller.takesNote : ""
                ListView {
                    id: strip
                    objectName: "musicReviewTakes"
                    width: body.width
                    height: sheet.hasTakes ? 190 : 0
                    orientation: ListView.Horizontal
                    spacing: 10
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    model: sheet.ready ? sheet.controller.takes : []
                    delegate: Rectangle {
                        id: take
                        required property int index
                        readonly property bool chosen: sheet.ready && sheet.controller.selected === take.index
                        objectName: "musicReviewTake_" + take.index
                        width: 300
                        height: strip.height
                        radius: 16
                        color: take.chosen ? SheetKit.withAlpha(SheetKit.accent, 0.08) : SheetKit.card
                        border.width: take.chosen ? 2 : 1
                        border.color: take.chosen ? SheetKit.accent : SheetKit.divider
                        Behavior on border.width { NumberAnimation { duration: 160 } }
                        Behavior on color { ColorAnimation { duration: 160 } }

                        // Choosing the card: any tap outside the player's own controls.
                        MouseArea {
                            objectName: "musicReviewTake_" + take.index + "_area"
                            anchors.fill: parent
                            onClicked: sheet.controller.select(take.index)
                        }
                        Row {
                            x: 12
                            y: 10
                            spacing: 6
                            Text {
                                objectName: "musicReviewTake_" + take.index + "_label"
                                text: "Take " + (take.index + 1)
                                font.family: AppTheme.fontFamily
                                font.pixelSize: 13
                                font.weight: Font.Bold
                                color: take.chosen ? SheetKit.accent : AppTheme.textPrimary
                            }
                            Text {
                                objectName: "musicReviewTake_" + take.index + "_check"
                                visible: take.chosen
                                anchors.verticalCenter: parent.verticalCenter
                                text: "\uf058"
                                font.family: AppTheme.iconFontFamily
                                font.weight: Font.Black
                                font.pixelSize: 13
                                color: SheetKit.accent
                            }
                        }
                        AgentMusicCard {
                            x: 6
                            y: 30
                            width: take.width - 12
                            compact: true
                            attachment: sheet.controller.takeAttachment(take.index)
                        }
                    }
                }
            }

            // ---- style ----
            ReviewIdeaSection {
                width: body.width
                glyph: "\uf1de"
                title: "Style \u2014 genre, mood, tempo"
                SheetField {
                    objectName: "musicReviewStyle"
                    width: body.width
                    minLines: 1
                    maxLines: 3
                    Component.onCompleted: text = sheet.controller.initialStyle
                    onEdited: (text) => sheet.controller.setStyle(text)
                }
            }

            // ---- instrumental ----
            Item {
                width: body.width
                height: 36
                Text {
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Instrumental \u2014 no vocals"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: AppTheme.textPrimary
                }
                Switch {
                    objectName: "musicReviewInstrumental"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    checked: sheet.ready && sheet.controller.instrumental
                    onToggled: sheet.controller.setInstrumental(checked)
                }
            }

            // ---- lyrics ----
            ReviewIdeaSection {
                objectName: "musicReviewLyricsSection"
                visible: sheet.ready && !sheet.controller.instrumental
                width: body.width
                glyph: "\uf130"
                title: "Lyrics \u2014 the track sings exactly these"
                note: "Edit any line, then Remake \u2014 the new track sings your edited words verbatim."
                SheetField {
                    objectName: "musicReviewLyrics"
                    width: body.width
                    minLines: 6
                    maxLines: 28
                    italic: true
                    Component.onCompleted: text = sheet.controller.initialLyrics
                    onEdited: (text) => sheet.controller.setLyrics(text)
                }
            }
        }
    }

    SheetActionBar {
        id: actions
        Row {
            width: parent.width
            spacing: 8
            SheetGradientButton {
                objectName: "musicReviewPublish"
                width: (parent.width - 8) * 0.6
                label: sheet.ready ? sheet.controller.publishLabel : ""
                icon: "\uf1d8"
                busy: sheet.busy
                enabledState: sheet.hasTakes
                onClicked: sheet.controller.publish()
            }
            SheetSolidButton {
                objectName: "musicReviewRemake"
                width: (parent.width - 8) * 0.4
                label: "Remake"
                enabledState: !sheet.busy
                onClicked: sheet.controller.remake()
            }
        }
        Row {
            width: parent.width
            spacing: 8
            SheetOutlineButton {
                objectName: "musicReviewCover"
                width: (parent.width - 8) / 2
                label: "New cover"
                icon: "\uf53f"
                tint: "#60A5FA"
                enabledState: !sheet.busy
                onClicked: sheet.controller.newCover()
            }
            SheetOutlineButton {
                objectName: "musicReviewDiscuss"
                width: (parent.width - 8) / 2
                label: "Talk about this"
                icon: "\uf086"
                enabledState: !sheet.busy
                onClicked: sheet.controller.discuss()
            }
        }
        // A failed opening of the chat says so under the buttons for a while.
        TalkAboutNotice {
            objectName: "musicReviewTalkNotice"
            width: parent.width
        }
    }

    // The new cover's dialogs, above the sheet.
    MusicCoverRegen {
        id: coverRegen
        anchors.fill: parent
    }
    Connections {
        target: sheet.controller
        function onCoverRequested(musicId: string, uploadScopeId: string) {
            coverRegen.open(musicId, uploadScopeId)
        }
    }
}
