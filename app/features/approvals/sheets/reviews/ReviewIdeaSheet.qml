pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// An idea the agent proposes, shaped before anything is made: the plan for its format
// (post text, picture, carousel, video or song), every field saved as the person types,
// then generate, reject or talk about it. Over ReviewIdeaSheetModel.
FocusScope {
    id: sheet
    objectName: "reviewIdeaSheet"
    anchors.fill: parent

    property var route: null
    property ReviewIdeaSheetModel controller: null
    readonly property bool ready: sheet.controller !== null
    readonly property string layoutName: sheet.ready ? sheet.controller.layout : ""
    readonly property color red: "#FF6B6B"

    Keys.onEscapePressed: if (sheet.ready) sheet.controller.close()

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.6)
        MouseArea {
            objectName: "ideaSheetBarrier"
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
                        objectName: "ideaHeaderIcon"
                        anchors.centerIn: parent
                        text: sheet.ready ? sheet.controller.headerGlyph : ""
                        font.family: AppTheme.iconFontFamily
                        font.weight: Font.Black
                        font.pixelSize: 18
                        color: SheetKit.accent
                    }
                }
                Column {
                    anchors.left: tile.right
                    anchors.leftMargin: 12
                    anchors.right: saveIndicator.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Text {
                        objectName: "ideaSheetTitle"
                        text: "Review Idea"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 18
                        font.weight: Font.Bold
                        color: AppTheme.textPrimary
                    }
                    Text {
                        objectName: "ideaSheetSubtitle"
                        width: parent.width
                        text: sheet.ready ? sheet.controller.subtitle : ""
                        elide: Text.ElideRight
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 12
                        color: AppTheme.textSecondary
                    }
                }
                Row {
                    id: saveIndicator
                    objectName: "ideaSaveIndicator"
                    anchors.right: closeButton.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 5
                    visible: sheet.ready && sheet.controller.saveState > 0
                    // Saving: a small spinner; saved: a check mark.
                    QmSpinner {
                        objectName: "ideaSaveSpinner"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: sheet.ready && sheet.controller.saveState === 1
                        running: visible
                        width: 11
                        height: 11
                        strokeWidth: 1.6
                        color: AppTheme.textSecondary
                    }
                    Text {
                        objectName: "ideaSaveCheck"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: sheet.ready && sheet.controller.saveState === 2
                        text: "\uf00c"
                        font.family: AppTheme.iconFontFamily
                        font.weight: Font.Black
                        font.pixelSize: 11
                        color: SheetKit.success
                    }
                    Text {
                        objectName: "ideaSaveText"
                        anchors.verticalCenter: parent.verticalCenter
                        text: sheet.ready && sheet.controller.saveState === 2 ? "Saved" : "Saving"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 12
                        color: AppTheme.textSecondary
                    }
                }
                SheetCloseButton {
                    id: closeButton
                    objectName: "ideaSheetClose"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    onClicked: sheet.controller.close()
                }
            }

            // ---- banner ----
            SheetBanner {
                objectName: "ideaBanner"
                width: body.width
                height: implicitHeight
                text: sheet.ready ? sheet.controller.banner : ""
            }

            // ---- the idea ----
            ReviewIdeaSection {
                width: body.width
                glyph: "\uf0eb"
                title: "The idea"
                Repeater {
                    model: sheet.ready ? sheet.controller.ideaFields : []
                    delegate: ReviewIdeaField {
                        required property var modelData
                        width: body.width
                        controller: sheet.controller
                        key: modelData.key
                        label: modelData.label
                        hint: modelData.hint
                        bold: modelData.bold
                        minLines: modelData.minLines
                        maxLines: modelData.maxLines
                    }
                }
            }

            // ---- the format's own section ----
            ReviewIdeaSection {
                visible: sheet.layoutName === "video"
                width: body.width
                glyph: "\uf008"
                title: "Script"
                note: "Scene by scene \u2014 what's said and what's on screen. The generator follows this exactly."
                ReviewIdeaField {
                    width: body.width
                    controller: sheet.controller
                    key: "script"
                    label: "Script / scene progression"
                    hint: "0-3s: the hook \u2014 close-up, direct to camera\n3-12s: the insight \u2014 b-roll of ...\n12-20s: the payoff \u2014 back on camera"
                    minLines: 6
                    maxLines: 16
                }
                Row {
                    spacing: 8
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Duration"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: AppTheme.textSecondary
                    }
                    Repeater {
                        model: [15, 30, 45, 60]
                        delegate: Rectangle {
                            id: durationChip
                            required property int modelData
                            readonly property bool chosen: sheet.ready && sheet.controller.durationSeconds === modelData
                            objectName: "ideaDuration_" + modelData
                            width: 52
                            height: 30
                            radius: 15
                            color: chosen ? SheetKit.accent : "transparent"
                            border.width: 1
                            border.color: chosen ? SheetKit.accent : SheetKit.divider
                            Text {
                                anchors.centerIn: parent
                                text: durationChip.modelData + "s"
                                font.family: AppTheme.fontFamily
                                font.pixelSize: 13
                                font.weight: Font.DemiBold
                                color: durationChip.chosen ? "white" : AppTheme.textPrimary
                            }
                            MouseArea {
                                anchors.fill: parent
                                onClicked: sheet.controller.chooseDuration(durationChip.modelData)
                            }
                        }
                    }
                }
            }
            ReviewIdeaSection {
                visible: sheet.layoutName === "carousel"
                width: body.width
                glyph: "\uf302"
                title: "Slides"
                note: "One line per slide: the on-image text \u2014 what the image shows. The generator builds each slide from its line."
                Row {
                    spacing: 10
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Slide count"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: AppTheme.textSecondary
                    }
                    SheetOutlineButton {
                        objectName: "ideaSlidesMinus"
                        width: 40
                        height: 34
                        label: "\u2212"
                        onClicked: sheet.controller.stepSlides(-1)
                    }
                    Text {
                        objectName: "ideaSlideCount"
                        anchors.verticalCenter: parent.verticalCenter
                        text: sheet.ready ? sheet.controller.slides : ""
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 15
                        font.weight: Font.Bold
                        color: AppTheme.textPrimary
                    }
                    SheetOutlineButton {
                        objectName: "ideaSlidesPlus"
                        width: 40
                        height: 34
                        label: "+"
                        onClicked: sheet.controller.stepSlides(1)
                    }
                }
                Repeater {
                    model: sheet.ready ? sheet.controller.slides : 0
                    delegate: Column {
                        id: slide
                        required property int index
                        width: body.width
                        spacing: 6
                        Text {
                            text: "Slide " + (slide.index + 1)
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                            color: AppTheme.textSecondary
                        }
                        SheetField {
                            id: slideField
                            objectName: "ideaSlide_" + slide.index
                            width: body.width
                            minLines: 1
                            maxLines: 3
                            placeholder: slide.index === 0 ? "The hook \u2014 cover slide" : ""
                            Component.onCompleted: slideField.text = sheet.controller.slideTexts[slide.index]
                            onEdited: (text) => sheet.controller.setSlideText(slide.index, text)
                        }
                    }
                }
            }
            ReviewIdeaSection {
                visible: sheet.layoutName === "music"
                width: body.width
                glyph: "\uf001"
                title: "The song"
                note: "These are the FULL lyrics \u2014 the track sings them word for word, no surprises. Edit any line before you create."
                ReviewIdeaField {
                    width: body.width
                    controller: sheet.controller
                    key: "musicStyle"
                    label: "Style \u2014 genre, mood, tempo"
                    hint: "lo-fi hip hop, hopeful, slow build"
                }
                ReviewIdeaField {
                    width: body.width
                    controller: sheet.controller
                    key: "lyricsSample"
                    label: "Lyrics \u2014 the full song"
                    italic: true
                    minLines: 8
                    maxLines: 30
                }
            }

            // ---- caption and tags ----
            ReviewIdeaSection {
                visible: sheet.layoutName !== "music"
                width: body.width
                glyph: sheet.ready && sheet.controller.captionTitle.length > 0 ? "\uf075" : ""
                title: sheet.ready ? sheet.controller.captionTitle : ""
                ReviewIdeaField {
                    visible: sheet.layoutName !== "text"
                    width: body.width
                    controller: sheet.controller
                    key: "caption"
                    label: sheet.ready ? sheet.controller.captionLabel : ""
                    minLines: 2
                    maxLines: 6
                }
                ReviewIdeaField {
                    width: body.width
                    controller: sheet.controller
                    key: "hashtags"
                    label: "Hashtags"
                    hint: "#awareness #founder #build"
                    maxLines: 2
                    ink: SheetKit.accent
                }
            }

            // ---- notes ----
            ReviewIdeaSection {
                width: body.width
                glyph: "\uf08d"
                title: "Notes for this one"
                note: "Only this post, and they win if anything above conflicts. To make it stick, tell your agent to remember it."
                ReviewIdeaField {
                    width: body.width
                    controller: sheet.controller
                    key: "userNotes"
                    label: "Your notes"
                    hint: "e.g. keep it under 20s \u00b7 no captions on screen \u00b7 end with the logo"
                    minLines: 2
                    maxLines: 6
                }
            }

            // ---- references ----
            ReviewIdeaSection {
                visible: sheet.ready && sheet.controller.showReferences
                width: body.width
                glyph: "\uf03e"
                title: "Reference images"
                note: "Steer the look \u2014 from your device, or from the avatar's own profile images. The avatar stays consistent automatically."
                ContextImageStrip {
                    objectName: "ideaReferences"
                    width: body.width
                    title: "Attached references"
                    folder: "idea_references"
                    scope: sheet.ready ? sheet.controller.itemId : ""
                    avatarId: sheet.ready ? sheet.controller.avatarId : ""
                    images: sheet.ready ? sheet.controller.references : []
                    onEdited: (list) => { if (sheet.ready) sheet.controller.setReferences(list) }
                }
            }

            // ---- destination ----
            ReviewIdeaSection {
                width: body.width
                glyph: sheet.layoutName === "music" ? "\uf001" : "\uf1d8"
                title: sheet.ready ? sheet.controller.destinationTitle : ""
                note: sheet.ready ? sheet.controller.destinationNote : ""
                Flow {
                    width: body.width
                    spacing: 8
                    Repeater {
                        model: sheet.ready ? sheet.controller.platformChips : []
                        delegate: Rectangle {
                            id: chip
                            required property var modelData
                            objectName: "ideaPlatform_" + modelData.id
                            width: chipRow.implicitWidth + 24
                            height: 32
                            radius: 16
                            color: modelData.chosen ? SheetKit.withAlpha(SheetKit.accent, 0.15) : "transparent"
                            border.width: 1
                            border.color: modelData.chosen ? SheetKit.accent : SheetKit.divider
                            Row {
                                id: chipRow
                                anchors.centerIn: parent
                                spacing: 6
                                Text {
                                    visible: chip.modelData.chosen
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: "\uf00c"
                                    font.family: AppTheme.iconFontFamily
                                    font.weight: Font.Black
                                    font.pixelSize: 10
                                    color: SheetKit.accent
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: chip.modelData.label
                                    font.family: AppTheme.fontFamily
                                    font.pixelSize: 13
                                    font.weight: Font.DemiBold
                                    color: chip.modelData.chosen ? SheetKit.accent : AppTheme.textPrimary
                                }
                            }
                            MouseArea {
                                anchors.fill: parent
                                onClicked: sheet.controller.togglePlatform(chip.modelData.id)
                            }
                        }
                    }
                }
            }

            // ---- errors ----
            Rectangle {
                objectName: "ideaLastError"
                visible: sheet.ready && sheet.controller.lastError.length > 0
                width: body.width
                height: lastErrorText.implicitHeight + 24
                radius: 12
                color: SheetKit.withAlpha(sheet.red, 0.12)
                border.width: 1
                border.color: sheet.red
                Text {
                    id: lastErrorText
                    x: 12
                    y: 12
                    width: parent.width - 24
                    text: sheet.ready ? "\u26a0  " + sheet.controller.lastError : ""
                    wrapMode: Text.WordWrap
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 13
                    color: sheet.red
                }
            }
        }
    }

    SheetActionBar {
        id: actions
        Rectangle {
            objectName: "ideaSaveError"
            visible: sheet.ready && sheet.controller.saveError.length > 0
            width: parent.width
            height: saveErrorText.implicitHeight + 16
            radius: 10
            color: SheetKit.withAlpha(sheet.red, 0.12)
            Text {
                id: saveErrorText
                objectName: "ideaSaveErrorText"
                x: 10
                y: 8
                width: parent.width - 20
                text: sheet.ready ? sheet.controller.saveError : ""
                wrapMode: Text.WordWrap
                font.family: AppTheme.fontFamily
                font.pixelSize: 12
                color: sheet.red
            }
        }
        SheetGradientButton {
            objectName: "ideaGenerate"
            width: parent.width
            label: sheet.ready ? sheet.controller.actionLabel : ""
            icon: "\uf0d0"
            busy: sheet.ready && sheet.controller.generating
            onClicked: sheet.controller.generate()
        }
        Row {
            width: parent.width
            spacing: 8
            SheetOutlineButton {
                objectName: "ideaReject"
                width: (parent.width - 8) / 2
                label: "Reject"
                tint: sheet.red
                onClicked: sheet.controller.reject()
            }
            SheetOutlineButton {
                objectName: "ideaDiscuss"
                width: (parent.width - 8) / 2
                label: "Talk about this"
                icon: "\uf086"
                onClicked: sheet.controller.discuss()
            }
        }
    }
}
