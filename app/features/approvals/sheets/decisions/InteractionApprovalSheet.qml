pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// What an avatar wants to do on a social platform, to allow or refuse: the heading and
// where it goes, the post's context, the avatar's reason, the text to edit (with its
// counter), and the answer buttons. Over InteractionApprovalSheetModel.
FocusScope {
    id: sheet
    objectName: "interactionApprovalSheet"
    anchors.fill: parent

    property var route: null
    property InteractionApprovalSheetModel controller: null
    readonly property color violet: "#8B7CF6"
    readonly property color red: "#FF6B6B"
    readonly property color green: "#22C55E"

    Keys.onEscapePressed: if (sheet.controller !== null && !sheet.controller.submitting) sheet.controller.close()

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.7)
        MouseArea {
            objectName: "interactionSheetBarrier"
            anchors.fill: parent
            onClicked: if (sheet.controller !== null) sheet.controller.close()
        }
    }

    SheetScaffold {
        id: scaffold
        initialExtent: 0.8
        minExtent: 0.5
        maxExtent: 0.95
        onDismissRequested: if (sheet.controller !== null) sheet.controller.close()
        // A tap that no control takes lets go of the text field's keyboard focus.
        onBackgroundTapped: textField.focus = false
        actionBar: actions

        Column {
            id: body
            x: 20
            width: scaffold.width - 40
            spacing: 14
            bottomPadding: 16

            // The header.
            Item {
                width: body.width
                height: 48
                Rectangle {
                    id: tile
                    width: 44
                    height: 44
                    radius: 12
                    color: sheet.violet
                    Text {
                        objectName: "interactionHeaderIcon"
                        anchors.centerIn: parent
                        text: sheet.controller !== null ? sheet.controller.headerIcon : ""
                        font.family: AppTheme.iconFontFamily
                        font.styleName: "Solid"
                        font.pixelSize: 18
                        color: "white"
                    }
                }
                Column {
                    anchors.left: tile.right
                    anchors.leftMargin: 12
                    anchors.right: closeButton.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Text {
                        objectName: "interactionHeading"
                        width: parent.width
                        text: sheet.controller !== null ? sheet.controller.heading : ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 17
                        font.weight: Font.Bold
                        color: AppTheme.textPrimary
                    }
                    Text {
                        objectName: "interactionSubheading"
                        width: parent.width
                        text: sheet.controller !== null ? sheet.controller.subheading : ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 13
                        color: AppTheme.textSecondary
                    }
                }
                SheetCloseButton {
                    id: closeButton
                    objectName: "interactionClose"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    enabledState: sheet.controller !== null && !sheet.controller.submitting
                    onClicked: sheet.controller.close()
                }
            }

            // Where it goes.
            Column {
                objectName: "interactionGoingTo"
                width: body.width
                spacing: 8
                visible: sheet.controller !== null && sheet.controller.chips.length > 0
                SheetSectionLabel { text: "Going to" }
                Flow {
                    width: body.width
                    spacing: 8
                    Repeater {
                        model: sheet.controller !== null ? sheet.controller.chips : []
                        delegate: Rectangle {
                            id: chip
                            required property var modelData
                            objectName: "interactionChip_" + chip.modelData.id
                            width: Math.min(body.width, chipRow.implicitWidth + 24)
                            height: 34
                            radius: 17
                            color: SheetKit.withAlpha(sheet.violet, 0.12)
                            border.width: 1
                            border.color: SheetKit.withAlpha(sheet.violet, 0.35)
                            Row {
                                id: chipRow
                                anchors.centerIn: parent
                                spacing: 6
                                Text {
                                    objectName: "interactionChipIcon_" + chip.modelData.id
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: chip.modelData.icon
                                    font.family: chip.modelData.brand ? AppTheme.brandIconFontFamily : AppTheme.iconFontFamily
                                    font.styleName: chip.modelData.brand ? "Regular" : "Solid"
                                    font.pixelSize: 12
                                    color: sheet.violet
                                }
                                Text {
                                    objectName: "interactionChipLabel_" + chip.modelData.id
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: Math.min(implicitWidth, body.width - 70)
                                    text: chip.modelData.label
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font.family: AppTheme.fontFamily
                                    font.pixelSize: 13
                                    color: AppTheme.textPrimary
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: "\uf35d"
                                    font.family: AppTheme.iconFontFamily
                                    font.styleName: "Solid"
                                    font.pixelSize: 10
                                    color: AppTheme.textSecondary
                                }
                            }
                            MouseArea {
                                objectName: "interactionChipArea_" + chip.modelData.id
                                anchors.fill: parent
                                cursorShape: Qt.PointingHandCursor
                                onClicked: sheet.controller.openChip(chip.modelData.id)
                            }
                        }
                    }
                }
            }

            // The post's context.
            Column {
                width: body.width
                spacing: 8
                visible: sheet.controller !== null && sheet.controller.postContext.length > 0
                SheetSectionLabel { text: "Post context" }
                Rectangle {
                    width: body.width
                    height: contextText.implicitHeight + 24
                    radius: 12
                    color: SheetKit.card
                    Text {
                        id: contextText
                        objectName: "interactionPostContext"
                        x: 12
                        y: 12
                        width: parent.width - 24
                        text: sheet.controller !== null ? sheet.controller.postContext : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 13
                        font.italic: true
                        color: AppTheme.textPrimary
                    }
                }
            }

            // Why.
            Column {
                width: body.width
                spacing: 6
                visible: sheet.controller !== null && sheet.controller.reason.length > 0
                SheetSectionLabel { text: "Why the avatar wants to do this" }
                Text {
                    objectName: "interactionReason"
                    width: body.width
                    text: sheet.controller !== null ? sheet.controller.reason : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 13
                    color: AppTheme.textPrimary
                }
            }

            // The text to edit.
            Column {
                objectName: "interactionEditor"
                width: body.width
                spacing: 8
                visible: sheet.controller !== null && sheet.controller.editable
                SheetSectionLabel {
                    objectName: "interactionTextLabel"
                    text: sheet.controller !== null ? sheet.controller.textLabel : ""
                }
                Rectangle {
                    width: body.width
                    height: Math.max(3, Math.min(8, Math.ceil(textField.contentHeight / 20))) * 20 + 24
                    radius: 12
                    color: SheetKit.card
                    TextEdit {
                        id: textField
                        objectName: "interactionText"
                        x: 12
                        y: 12
                        width: parent.width - 24
                        height: parent.height - 24
                        clip: true
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.PlainText
                        selectByMouse: true
                        readOnly: sheet.controller === null || sheet.controller.submitting
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 14
                        color: AppTheme.textPrimary
                        text: sheet.controller !== null ? sheet.controller.text : ""
                        onTextChanged: {
                            if (sheet.controller === null || text === sheet.controller.text)
                                return
                            sheet.controller.text = text
                            if (text !== sheet.controller.text) {
                                const at = Math.min(cursorPosition, sheet.controller.text.length)
                                text = sheet.controller.text
                                cursorPosition = at
                            }
                        }
                    }
                }
                Text {
                    objectName: "interactionCounter"
                    anchors.right: parent.right
                    text: sheet.controller !== null ? sheet.controller.counter : ""
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 11
                    color: AppTheme.textSecondary
                }
                Item {
                    width: body.width
                    height: 32
                    visible: sheet.controller !== null && sheet.controller.canTalk
                    Row {
                        id: talkRow
                        spacing: 6
                        anchors.verticalCenter: parent.verticalCenter
                        opacity: sheet.controller !== null && !sheet.controller.submitting ? 1 : 0.5
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "\uf075"
                            font.family: AppTheme.iconFontFamily
                            font.styleName: "Regular"
                            font.pixelSize: 13
                            color: sheet.violet
                        }
                        Text {
                            objectName: "interactionTalk"
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Talk about this"
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: sheet.violet
                        }
                    }
                    MouseArea {
                        objectName: "interactionTalkArea"
                        anchors.fill: talkRow
                        enabled: sheet.controller !== null && !sheet.controller.submitting
                        cursorShape: Qt.PointingHandCursor
                        onClicked: sheet.controller.talkAbout()
                    }
                }
                // A failed opening of the chat says so here for a while.
                TalkAboutNotice {
                    objectName: "interactionTalkNotice"
                    width: body.width
                }
            }

            // The one sentence of a type without text.
            Rectangle {
                width: body.width
                height: summaryText.implicitHeight + 24
                radius: 12
                color: SheetKit.card
                visible: sheet.controller !== null && sheet.controller.summary.length > 0
                Text {
                    id: summaryText
                    objectName: "interactionSummary"
                    x: 12
                    y: 12
                    width: parent.width - 24
                    text: sheet.controller !== null ? sheet.controller.summary : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    color: AppTheme.textPrimary
                }
            }
        }
    }

    SheetActionBar {
        id: actions
        readonly property bool busy: sheet.controller === null || sheet.controller.submitting
        readonly property bool external: sheet.controller !== null && sheet.controller.external

        Row {
            objectName: "interactionOutsideButtons"
            visible: actions.external
            width: parent.width
            spacing: 8
            SheetOutlineButton {
                objectName: "interactionCopy"
                visible: sheet.controller !== null && sheet.controller.editable
                width: visible ? (parent.width - 8) / 2 : 0
                label: sheet.controller !== null ? sheet.controller.copyLabel : ""
                icon: "\uf0c5"
                tint: sheet.violet
                enabledState: sheet.controller !== null && sheet.controller.canCopy
                onClicked: sheet.controller.copyText()
            }
            SheetOutlineButton {
                objectName: "interactionOpen"
                width: sheet.controller !== null && sheet.controller.editable ? (parent.width - 8) / 2 : parent.width
                label: sheet.controller !== null ? sheet.controller.openLabel : ""
                icon: sheet.controller !== null ? sheet.controller.openIcon : ""
                iconBrand: sheet.controller !== null && sheet.controller.openIconBrand
                tint: sheet.violet
                enabledState: !actions.busy
                onClicked: sheet.controller.openPostButton()
            }
        }
        Row {
            visible: actions.external
            width: parent.width
            spacing: 8
            Text {
                text: "\uf05a"
                font.family: AppTheme.iconFontFamily
                font.styleName: "Solid"
                font.pixelSize: 13
                color: AppTheme.textSecondary
            }
            Text {
                objectName: "interactionNotice"
                width: parent.width - 24
                text: sheet.controller !== null ? sheet.controller.notice : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: AppTheme.fontFamily
                font.pixelSize: 12
                color: AppTheme.textSecondary
            }
        }
        Row {
            width: parent.width
            spacing: 8
            SheetOutlineButton {
                objectName: "interactionReject"
                width: (parent.width - 8) / 3
                label: sheet.controller !== null ? sheet.controller.rejectLabel : ""
                tint: sheet.red
                enabledState: !actions.busy
                onClicked: sheet.controller.reject()
            }
            Rectangle {
                objectName: "interactionApprove"
                width: (parent.width - 8) * 2 / 3
                height: 44
                radius: 12
                color: actions.external ? sheet.green : sheet.violet
                opacity: actions.busy ? 0.6 : 1
                Row {
                    anchors.centerIn: parent
                    spacing: 8
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "\uf00c"
                        font.family: AppTheme.iconFontFamily
                        font.styleName: "Solid"
                        font.pixelSize: 14
                        color: "white"
                    }
                    Text {
                        objectName: "interactionApproveLabel"
                        anchors.verticalCenter: parent.verticalCenter
                        text: sheet.controller !== null ? sheet.controller.approveLabel : ""
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: "white"
                    }
                }
                MouseArea {
                    objectName: "interactionApproveArea"
                    anchors.fill: parent
                    enabled: !actions.busy
                    cursorShape: Qt.PointingHandCursor
                    onClicked: sheet.controller.approve()
                }
            }
        }
        Text {
            objectName: "interactionAccountLine"
            visible: actions.external
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: sheet.controller !== null ? sheet.controller.accountLine : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: AppTheme.fontFamily
            font.pixelSize: 11
            color: AppTheme.textSecondary
        }
    }
}
