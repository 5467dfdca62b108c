pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// A social post the agent proposes, to review before it goes out: the avatar's face
// and the post's line, the media, the title and caption (the strictest platform's
// limit counted, what is beyond it marked), the platforms or the browser's
// destinations, the time, and the decision bar. Over SocialPostApprovalSheetModel.
FocusScope {
    id: sheet
    objectName: "socialPostSheet"
    anchors.fill: parent

    property var route: null
    property SocialPostApprovalSheetModel controller: null
    readonly property bool ready: sheet.controller !== null
    readonly property bool busy: sheet.ready && sheet.controller.submitting
    readonly property color amber: "#D97706"
    readonly property color danger: AppTheme.dangerColor
    readonly property var meter: sheet.ready ? sheet.controller.meter : ({})

    Keys.onEscapePressed: if (sheet.ready) sheet.controller.close()



    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.7)
        MouseArea {
            objectName: "socialPostBarrier"
            anchors.fill: parent
            onClicked: if (sheet.ready) sheet.controller.close()
        }
    }

    SheetScaffold {
        id: scaffold
        onDismissRequested: if (sheet.ready) sheet.controller.close()
        // The sheet is as tall as what it holds; a press on nothing in particular takes
        // the focus out of the title and caption, which closes the keyboard.
        fitContent: true
        onBackgroundTapped: scaffold.forceActiveFocus()
        actionBar: bar
        header: headerBox

        Column {
            id: body
            x: 20
            width: scaffold.width - 40
            spacing: 16
            bottomPadding: 20

            SocialPostMedia {
                objectName: "review_media"
                width: body.width
                controller: sheet.controller
                visible: sheet.ready && sheet.controller.contentType !== "text" && sheet.controller.hasMediaToShow
            }

            // Edit, Download and Copy text.
            Row {
                objectName: "review_text_buttons"
                width: body.width
                spacing: 16
                visible: editButton.visible || downloadButton.visible || copyButton.visible
                SocialPostTextButton {
                    id: editButton
                    objectName: "review_edit"
                    visible: sheet.ready && sheet.controller.editLabel.length > 0
                    label: sheet.ready ? sheet.controller.editLabel : ""
                    icon: "\uf044"
                    onClicked: sheet.controller.edit()
                }
                SocialPostTextButton {
                    id: downloadButton
                    objectName: "review_download"
                    visible: sheet.ready && sheet.controller.mediaUrl.length > 0
                    label: "Download"
                    icon: "\uf019"
                    onClicked: sheet.controller.download()
                }
                SocialPostTextButton {
                    id: copyButton
                    objectName: "review_copy"
                    visible: sheet.ready && sheet.controller.canCopy
                    label: "Copy text"
                    icon: "\uf0c5"
                    onClicked: sheet.controller.copyText()
                }
            }

            // The post's title and caption.
            Rectangle {
                id: content
                objectName: "review_content"
                readonly property bool editing: captionInput.activeFocus
                width: body.width
                height: contentColumn.implicitHeight + (editing ? 24 : 0)
                radius: 14
                color: editing ? SheetKit.withAlpha(SheetKit.accent, 0.06) : "transparent"
                border.width: editing ? 1 : 0
                border.color: SheetKit.withAlpha(SheetKit.accent, 0.45)

                Column {
                    id: contentColumn
                    x: content.editing ? 12 : 0
                    y: content.editing ? 12 : 0
                    width: content.width - (content.editing ? 24 : 0)
                    spacing: 8

                    Column {
                        width: parent.width
                        spacing: 6
                        visible: sheet.ready && sheet.controller.usesTitle
                        SheetSectionLabel {
                            objectName: "review_title_label"
                            text: "Title"
                        }
                        SheetField {
                            id: titleField
                            objectName: "review_title"
                            // Away from the keyboard the title reads on one line, cut
                            // with an ellipsis, over the (transparent) input.
                            readonly property bool folded: !input.activeFocus && text.length > 0
                            width: parent.width
                            minLines: 1
                            maxLines: 1
                            placeholder: "Add a short title"
                            text: sheet.ready ? sheet.controller.title : ""
                            input.opacity: folded ? 0 : 1
                            onEdited: (value) => {
                                if (value.length > 255)
                                    titleField.text = value.substring(0, 255)
                                else if (sheet.ready)
                                    sheet.controller.title = value
                            }
                            Text {
                                objectName: "review_title_folded"
                                visible: titleField.folded
                                x: 12
                                y: 10
                                width: titleField.width - 24
                                text: titleField.text
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font: titleField.input.font
                                color: AppTheme.textPrimary
                                MouseArea {
                                    anchors.fill: parent
                                    cursorShape: Qt.IBeamCursor
                                    onClicked: titleField.input.forceActiveFocus()
                                }
                            }
                        }
                        Text {
                            objectName: "review_title_counter"
                            width: parent.width
                            horizontalAlignment: Text.AlignRight
                            text: titleField.text.length + "/255"
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 11
                            color: AppTheme.textHint
                        }
                    }

                    Item {
                        objectName: "review_caption_label_row"
                        width: parent.width
                        height: 18
                        visible: content.editing || (sheet.ready && sheet.controller.saveStatus.length > 0)
                        SheetSectionLabel {
                            objectName: "review_caption_label"
                            text: content.editing ? "Editing" : "Caption"
                            color: content.editing ? SheetKit.accent : AppTheme.textSecondary
                        }
                        Text {
                            objectName: "review_save_status"
                            anchors.right: parent.right
                            text: sheet.ready ? sheet.controller.saveStatus : ""
                            textFormat: Text.PlainText
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 12
                            color: text === "Not saved" ? sheet.amber : AppTheme.textSecondary
                        }
                    }

                    Item {
                        width: parent.width
                        height: Math.max(captionInput.contentHeight,
                                         captionInput.font.pixelSize * 1.45 * (content.editing ? 6 : 2))
                        TextEdit {
                            id: captionInput
                            objectName: "review_caption"
                            anchors.fill: parent
                            wrapMode: TextEdit.Wrap
                            textFormat: TextEdit.PlainText
                            selectByMouse: true
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 15
                            color: AppTheme.textPrimary
                            text: sheet.ready ? sheet.controller.caption : ""
                            onTextChanged: if (sheet.ready) sheet.controller.caption = text
                            onActiveFocusChanged: if (sheet.ready) sheet.controller.captionFocused = activeFocus
                        }
                        Text {
                            visible: captionInput.text.length === 0
                            text: "Write the caption"
                            font: captionInput.font
                            color: AppTheme.textHint
                        }
                        // What the marker marks, readable on an item of the view.
                        Item {
                            objectName: "review_caption_marker"
                            readonly property int from: marker.from
                            readonly property int marked: marker.marked
                            CaptionLimitMarker {
                                id: marker
                                document: captionInput.textDocument
                                from: sheet.ready ? sheet.meter.overflowAt : -1
                                color: sheet.danger
                            }
                        }
                    }

                    // The limit meter of the strictest chosen platform.
                    Column {
                        objectName: "review_meter"
                        width: parent.width
                        spacing: 4
                        visible: sheet.ready && sheet.meter.shown === true
                        Row {
                            spacing: 6
                            visible: sheet.meter.over >= 1
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: "\uf06a"
                                font.family: AppTheme.iconFontFamily
                                font.styleName: "Solid"
                                font.pixelSize: 12
                                color: sheet.danger
                            }
                            Text {
                                objectName: "review_meter_message"
                                width: Math.min(implicitWidth, body.width - 30)
                                wrapMode: Text.Wrap
                                text: sheet.meter.message || ""
                                textFormat: Text.PlainText
                                font.family: AppTheme.fontFamily
                                font.pixelSize: 12
                                color: sheet.danger
                            }
                        }
                        Row {
                            spacing: 0
                            Text {
                                objectName: "review_meter_count"
                                text: sheet.meter.countLine || ""
                                textFormat: Text.PlainText
                                font.family: AppTheme.fontFamily
                                font.pixelSize: 12
                                font.weight: sheet.meter.over >= 1 ? Font.Bold : Font.Normal
                                color: sheet.meter.over >= 1 ? sheet.danger
                                     : sheet.meter.amber ? sheet.amber : AppTheme.textSecondary
                            }
                            Text {
                                objectName: "review_meter_label"
                                // Over the limit the message names the platform instead.
                                visible: !(sheet.meter.over >= 1)
                                text: sheet.meter.label || ""
                                textFormat: Text.PlainText
                                font.family: AppTheme.fontFamily
                                font.pixelSize: 11
                                color: sheet.meter.over >= 1 ? sheet.danger : AppTheme.textHint
                            }
                        }
                    }
                }
            }

            SocialPostPlatforms {
                objectName: "review_platforms"
                width: body.width
                controller: sheet.controller
            }

            // When the post goes out.
            Column {
                objectName: "review_when"
                width: body.width
                spacing: 8
                visible: sheet.ready && sheet.controller.showWhen
                SheetSectionLabel {
                    objectName: "review_when_label"
                    text: "When"
                }
                Item {
                    width: parent.width
                    height: 32
                    Text {
                        objectName: "review_when_text"
                        anchors.verticalCenter: parent.verticalCenter
                        text: sheet.ready ? sheet.controller.whenText : ""
                        textFormat: Text.PlainText
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 14
                        color: AppTheme.textPrimary
                    }
                    SocialPostTextButton {
                        objectName: "review_change_time"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        label: "Change time"
                        tint: SheetKit.accent
                        enabledState: !sheet.busy
                        onClicked: { scaffold.forceActiveFocus(); sheet.controller.openPicker() }
                    }
                }
                Text {
                    objectName: "review_browser_notice"
                    width: parent.width
                    visible: text.length > 0
                    wrapMode: Text.Wrap
                    text: sheet.ready ? sheet.controller.browserNotice : ""
                    textFormat: Text.PlainText
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 12
                    color: AppTheme.textSecondary
                }
                Text {
                    objectName: "review_blocker"
                    width: parent.width
                    visible: text.length > 0
                    wrapMode: Text.Wrap
                    text: sheet.ready ? sheet.controller.blocker : ""
                    textFormat: Text.PlainText
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: sheet.amber
                }
            }

        }
    }

    // Header: the avatar's face, "Review post" and the post's line, close.
    Item {
        id: headerBox
        width: parent !== null ? parent.width : 0
        implicitHeight: Math.max(44, headerText.implicitHeight) + 12
        Item {
            objectName: "review_header"
            x: 20
            width: headerBox.width - 40
            height: Math.max(44, headerText.implicitHeight)
            ActivityFace {
                id: face
                anchors.verticalCenter: parent.verticalCenter
                avatarId: sheet.ready ? sheet.controller.avatarId : ""
                avatarName: sheet.ready ? sheet.controller.avatarName : ""
                sourceAgent: sheet.ready ? sheet.controller.sourceAgent : ""
                ringColor: SheetKit.surface
            }
            Column {
                id: headerText
                anchors.left: face.right
                anchors.leftMargin: 12
                anchors.right: closeButton.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    objectName: "review_heading"
                    width: parent.width
                    text: "Review post"
                    textFormat: Text.PlainText
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 17
                    font.weight: Font.Bold
                    color: AppTheme.textPrimary
                }
                Text {
                    objectName: "review_header_line"
                    width: parent.width
                    visible: text.length > 0
                    text: sheet.ready ? sheet.controller.headerLine : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 13
                    color: AppTheme.textSecondary
                }
            }
            SheetCloseButton {
                id: closeButton
                objectName: "review_close"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                onClicked: sheet.controller.close()
            }
        }
    }

    SheetActionBar {
        id: bar
        objectName: "review_bar"
        readonly property bool closed: sheet.ready && sheet.controller.closedLine.length > 0

        Text {
            objectName: "review_closed"
            visible: bar.closed
            width: parent.width
            text: sheet.ready ? sheet.controller.closedLine : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
            color: AppTheme.textSecondary
        }
        Row {
            visible: !bar.closed
            width: parent.width
            spacing: 10
            SheetOutlineButton {
                objectName: "review_secondary"
                width: (parent.width - 10) / 2
                label: sheet.ready ? sheet.controller.secondaryLabel : ""
                icon: sheet.ready && sheet.controller.hasFutureTime ? "\uf1d8" : "\uf017"
                tint: SheetKit.accent
                enabledState: !sheet.busy
                // Each decision first takes the focus out of the title and caption.
                onClicked: { scaffold.forceActiveFocus(); sheet.controller.secondary() }
            }
            SheetGradientButton {
                objectName: "review_primary"
                width: (parent.width - 10) / 2
                height: 44
                label: sheet.ready ? sheet.controller.primaryLabel : ""
                icon: sheet.ready && sheet.controller.hasFutureTime ? "\uf017" : "\uf1d8"
                busy: sheet.busy
                onClicked: { scaffold.forceActiveFocus(); sheet.controller.primary() }
            }
        }
        Item {
            width: parent.width
            height: 32
            SocialPostTextButton {
                objectName: "review_talk"
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                label: "Talk about this"
                icon: "\uf086"
                enabledState: !sheet.busy
                onClicked: { scaffold.forceActiveFocus(); sheet.controller.talkAbout() }
            }
            SocialPostTextButton {
                objectName: "review_reject"
                visible: !bar.closed
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                label: "Reject"
                tint: sheet.danger
                enabledState: !sheet.busy
                onClicked: { scaffold.forceActiveFocus(); sheet.controller.reject() }
            }
        }
        // A failed opening of the chat says so under the buttons for a while.
        TalkAboutNotice {
            objectName: "review_talk_notice"
            width: parent.width
        }
    }

    // The time picker, over the sheet just above its bar, wherever the body is scrolled.
    Item {
        anchors.fill: parent
        visible: sheet.ready && sheet.controller.pickerOpen
        Rectangle {
            anchors.fill: parent
            color: Qt.rgba(0, 0, 0, 0.35)
            MouseArea {
                anchors.fill: parent
                onClicked: sheet.controller.cancelPick()
            }
        }
        SocialPostTimePicker {
            objectName: "review_picker"
            x: 20
            width: parent.width - 40
            anchors.bottom: parent.bottom
            anchors.bottomMargin: bar.height + 12
            controller: sheet.controller
        }
    }

    SocialPostAccountDialog {
        anchors.fill: parent
        setup: sheet.ready ? sheet.controller.accountSetup : null
    }
}
