pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The e-mail forwarding card: the person's forwarding address, how to set up
// forwarding per provider, the confirmation, and who sends mail here.
Rectangle {
    id: card
    objectName: "emailCard"

    required property EmailForwardCardModel controller
    readonly property bool light: AppTheme.isLightMode
    readonly property color primaryText: card.light ? "#1a1a2e" : "white"
    readonly property color secondaryText: card.light ? "#6b6b6b" : Qt.rgba(1, 1, 1, 0.7)
    readonly property color muted: card.light ? "#78787f" : "#9b9b9b"
    readonly property color errorRed: card.light ? "#c0392b" : "#f87171"
    readonly property color accent: AppTheme.accentColor
    readonly property var pillColours: ({ "amber": "#f5a524", "cyan": "#06b6d4", "green": "#10b981" })
    readonly property color pillColour: card.pillColours[card.pillInfo.colour] || card.muted

    // A sender's address is outside text: shown inside styled text only escaped, so
    // markup in it (a picture to fetch, a faked line) is shown as the characters it is.
    function escaped(text) {
        return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
                           .replace(/"/g, "&quot;")
    }
    property string confirmAction: ""
    readonly property var pillInfo: card.controller.pillInfo
    readonly property var guideInfo: card.controller.guide

    implicitHeight: column.implicitHeight + 32
    radius: 12
    color: AppTheme.cardColor
    border.width: 1
    border.color: card.controller.working ? Qt.alpha(card.accent, 0.35) : AppTheme.cardBorderColor

    Component.onCompleted: card.controller.start()
    Component.onDestruction: card.controller.close()

    Column {
        id: column
        x: 16
        y: 16
        width: card.width - 32
        spacing: 10

        Item {
            width: parent.width
            height: 24
            Row {
                spacing: 10
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    text: "\uf0e0"
                    color: card.controller.working ? card.accent : card.muted
                    font.family: AppTheme.iconFontFamily
                    font.styleName: "Solid"
                    font.weight: Font.Black
                    font.pixelSize: 16
                }
                Text {
                    text: "Email"
                    color: card.primaryText
                    font.family: AppTheme.fontFamily
                    font.pointSize: 15.5 * 72 / 96 // 15.5 px
                    font.weight: 600
                }
            }
            Rectangle {
                objectName: "emailPill"
                visible: !card.controller.loading
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(pillText.implicitWidth + 16, parent.width / 2)
                height: 22
                radius: 11
                color: Qt.alpha(card.pillColour, 0.12)
                border.width: 1
                border.color: Qt.alpha(card.pillColour, 0.45)
                Text {
                    id: pillText
                    objectName: "emailPillText"
                    anchors.centerIn: parent
                    width: parent.width - 12
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                    text: card.pillInfo.text || ""
                    color: card.pillColour
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 11
                    font.bold: true
                }
            }
        }
        Text {
            width: parent.width
            text: "Forward your email here and I'll catch what people ask you to do, like bills to pay and emails to answer."
            color: card.secondaryText
            font.family: AppTheme.fontFamily
            font.pointSize: 13.5 * 72 / 96 // 13.5 px
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "emailLoading"
            visible: card.controller.loading
            text: "Loading…"
            color: card.muted
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
        }
        Row {
            visible: !card.controller.loading && card.controller.loadError.length > 0
            width: parent.width
            Text {
                objectName: "emailLoadError"
                text: card.controller.loadError + " "
                color: card.errorRed
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
            }
            EmailLink {
                objectName: "emailTryAgain"
                text: "Try again"
                colour: card.secondaryText
                onActivated: card.controller.press("retry")
            }
        }
        Rectangle {
            objectName: "emailGetAddress"
            visible: !card.controller.loading && card.controller.loadError.length === 0
                     && card.controller.address.length === 0
            width: getLabel.implicitWidth + 32
            height: 36
            radius: 18
            color: card.controller.busy ? Qt.alpha(card.accent, 0.4) : card.accent
            Text {
                id: getLabel
                anchors.centerIn: parent
                text: card.controller.busy ? "Getting your address…" : "Get my forwarding address"
                color: "white"
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
                font.weight: 600
            }
            QmTapArea {
                name: getLabel.text
                anchors.fill: parent
                enabled: !card.controller.busy
                onTapped: card.controller.press("get")
            }
        }

        // The address block.
        Column {
            objectName: "emailAddressBlock"
            visible: !card.controller.loading && card.controller.loadError.length === 0
                     && card.controller.address.length > 0
            width: parent.width
            spacing: 10

            EmailCopyBox {
                objectName: "emailAddressBox"
                width: parent.width
                text: card.controller.address
                copied: card.controller.copiedKey === "addr"
                muted: card.muted
                textColour: card.primaryText
                onCopy: card.controller.copy(card.controller.address, "addr")
            }
            Text {
                visible: card.controller.state === "confirm_code" && card.controller.code.length > 0
                text: "Type this code in Gmail to finish:"
                color: card.primaryText
                font.family: AppTheme.fontFamily
                font.pointSize: 13.5 * 72 / 96 // 13.5 px
                font.weight: 600
            }
            EmailCopyBox {
                objectName: "emailCodeBox"
                visible: card.controller.state === "confirm_code" && card.controller.code.length > 0
                width: parent.width
                big: true
                text: card.controller.code
                copied: card.controller.copiedKey === "code"
                muted: card.muted
                textColour: card.primaryText
                onCopy: card.controller.copy(card.controller.code, "code")
            }
            Text {
                visible: card.controller.state === "confirm_link" && card.controller.confirmLinkText.length > 0
                width: parent.width
                text: "Yahoo sent a link to check this address. Open it to finish:"
                color: card.primaryText
                font.family: AppTheme.fontFamily
                font.pointSize: 13.5 * 72 / 96 // 13.5 px
                font.weight: 600
                wrapMode: Text.Wrap
            }
            EmailButton {
                objectName: "emailFinishYahoo"
                visible: card.controller.state === "confirm_link" && card.controller.confirmLinkText.length > 0
                label: "Finish in Yahoo"
                accent: card.accent
                onActivated: card.controller.open(card.controller.confirmLinkText)
            }

            // The provider chips and the guide.
            Column {
                objectName: "emailGuide"
                visible: !card.controller.working && card.controller.state !== "paused"
                width: parent.width
                spacing: 8
                Flow {
                    width: parent.width
                    spacing: 6
                    Repeater {
                        model: card.controller.providers
                        delegate: Rectangle {
                            id: chip
                            required property var modelData
                            objectName: "emailChip"
                            readonly property bool chosen: card.controller.provider === chip.modelData.key
                            width: chipText.implicitWidth + 20
                            height: 28
                            radius: 14
                            color: chip.chosen ? Qt.alpha("#06b6d4", 0.15) : "transparent"
                            border.width: 1
                            border.color: chip.chosen ? Qt.alpha("#06b6d4", 0.5) : AppTheme.cardBorderColor
                            Text {
                                id: chipText
                                anchors.centerIn: parent
                                text: chip.modelData.label
                                color: card.primaryText
                                font.family: AppTheme.fontFamily
                                font.pixelSize: 12
                            }
                            QmTapArea {
                                name: chip.modelData.label
                                role: Accessible.RadioButton
                                checked: chip.chosen
                                anchors.fill: parent
                                onTapped: card.controller.pickProvider(chip.modelData.key)
                            }
                        }
                    }
                }
                // The note with a computer in front of it.
                Row {
                    visible: card.guideInfo.needsComputer === true
                    width: parent.width
                    spacing: 6
                    Text {
                        objectName: "emailComputerIcon"
                        text: "\uf109"
                        color: card.muted
                        font.family: AppTheme.iconFontFamily
                        font.styleName: "Solid"
                        font.pixelSize: 11
                        topPadding: 2
                    }
                    Text {
                        width: parent.width - 20
                        text: "Do this on a computer. The phone app can't set up forwarding."
                        color: card.muted
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 12
                        wrapMode: Text.Wrap
                    }
                }
                Text {
                    visible: (card.guideInfo.caveat || "").length > 0
                    width: parent.width
                    text: card.guideInfo.caveat || ""
                    color: card.muted
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                }
                Repeater {
                    model: card.guideInfo.steps || []
                    delegate: Column {
                        id: step
                        required property string modelData
                        required property int index
                        width: parent.width
                        spacing: 6
                        Text {
                            objectName: "emailStep"
                            width: parent.width
                            text: (step.index + 1) + ". " + step.modelData
                            color: card.secondaryText
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 13
                            wrapMode: Text.Wrap
                        }
                        EmailButton {
                            visible: card.guideInfo.buttonStep === step.index
                            label: card.guideInfo.buttonLabel || ""
                            accent: card.accent
                            onActivated: card.controller.open(card.guideInfo.buttonUrl)
                        }
                    }
                }
            }
            Text {
                objectName: "emailCaught"
                visible: card.controller.working && card.controller.caughtCount > 0
                text: (card.controller.caughtCount === 1 ? "1 task caught" : card.controller.caughtCount + " tasks caught")
                      + " this week."
                color: card.muted
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
            }
            Repeater {
                model: card.controller.pendingSenders
                delegate: Item {
                    id: waiting
                    required property string modelData
                    objectName: "emailWaitingRow"
                    width: parent.width
                    height: 30
                    Text {
                        objectName: "emailWaitingText"
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 130
                        textFormat: Text.StyledText
                        text: "<b>" + card.escaped(waiting.modelData) + "</b> wants to forward here."
                        color: card.primaryText
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 13
                        elide: Text.ElideRight
                    }
                    Row {
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 10
                        EmailOutlineButton {
                            label: "Allow"
                            colour: card.primaryText
                            enabled: !card.controller.busy
                            onActivated: card.controller.press("decide", waiting.modelData, true)
                        }
                        EmailLink {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Ignore"
                            colour: card.controller.busy ? Qt.alpha(card.muted, 0.5) : card.secondaryText
                            enabled: !card.controller.busy
                            onActivated: card.controller.press("decide", waiting.modelData, false)
                        }
                    }
                }
            }
            Text {
                visible: card.controller.knownSenders.length > 0
                text: "Who sends here"
                color: card.primaryText
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
                font.weight: 600
            }
            Repeater {
                model: card.controller.knownSenders
                delegate: Item {
                    id: sender
                    required property var modelData
                    readonly property bool blocked: sender.modelData.blocked === true
                    objectName: "emailSenderRow"
                    width: parent.width
                    height: 38
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 100
                        Text {
                            width: parent.width
                            text: sender.modelData.sender
                            color: card.primaryText
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 13
                            font.bold: true
                            font.strikeout: sender.blocked
                            elide: Text.ElideRight
                        }
                        Text {
                            text: sender.blocked ? "Blocked" : sender.modelData.kind === "via" ? "Forwards here"
                                                                                                 : "Sent mail here"
                            color: card.muted
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 12
                        }
                    }
                    EmailOutlineButton {
                        objectName: "emailBlockButton"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        label: sender.blocked ? "Unblock" : "Block"
                        colour: card.primaryText
                        enabled: !card.controller.busy
                        onActivated: card.controller.press("block", sender.modelData.sender, !sender.blocked)
                    }
                }
            }
            Text {
                objectName: "emailActionError"
                visible: card.controller.actionError.length > 0
                width: parent.width
                text: card.controller.actionError
                color: card.errorRed
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
                wrapMode: Text.Wrap
            }
            Row {
                spacing: 18
                EmailLink {
                    objectName: "emailRotate"
                    text: "New address"
                    colour: card.controller.busy ? Qt.alpha(card.muted, 0.5) : card.secondaryText
                    enabled: !card.controller.busy
                    onActivated: card.confirmAction = "rotate"
                }
                EmailLink {
                    objectName: "emailTurnOff"
                    text: "Turn off"
                    colour: card.controller.busy ? Qt.alpha(card.muted, 0.5) : card.secondaryText
                    enabled: !card.controller.busy
                    onActivated: card.confirmAction = "off"
                }
            }
        }
        Row {
            width: parent.width
            spacing: 6
            Text {
                objectName: "emailPrivacyIcon"
                text: "\uf023"
                color: card.muted
                font.family: AppTheme.iconFontFamily
                font.styleName: "Solid"
                font.pixelSize: 11
                topPadding: 2
            }
            Text {
                objectName: "emailPrivacyNote"
                width: parent.width - 20
                text: "New emails are read by an AI model to find asks and plans. We keep only the tasks, never your emails."
                color: card.muted
                font.family: AppTheme.fontFamily
                font.pointSize: 12.5 * 72 / 96 // 12.5 px
                wrapMode: Text.Wrap
            }
        }
    }

    // The question before a new address or turning off: a dialog over the whole window.
    // Only "OK" answers yes; a tap beside it answers no.
    Rectangle {
        id: confirmBarrier
        objectName: "emailConfirmBarrier"
        parent: card.Window.contentItem ? card.Window.contentItem : card
        visible: card.confirmAction.length > 0
        anchors.fill: parent
        z: 1000
        color: Qt.rgba(0, 0, 0, 0.45)
        // Escape closes it as a tap beside it does: the answer is no.
        onVisibleChanged: if (confirmBarrier.visible) confirmBarrier.forceActiveFocus()
        Keys.onEscapePressed: card.confirmAction = ""
        MouseArea {
            anchors.fill: parent
            onClicked: card.confirmAction = ""
        }
        Rectangle {
            objectName: "emailConfirm"
            anchors.centerIn: parent
            width: Math.min(400, parent.width - 48)
            height: confirmColumn.implicitHeight + 40
            radius: 16
            color: AppTheme.cardColor
            MouseArea { anchors.fill: parent }
            Column {
                id: confirmColumn
                x: 20
                y: 20
                width: parent.width - 40
                spacing: 16
                Text {
                    objectName: "emailConfirmText"
                    width: parent.width
                    text: card.confirmAction === "rotate"
                          ? "Get a new address? The old one stops in 7 days, so update your email forwarding with the new one."
                          : "Turn off email forwarding? Mail sent to your address will be refused. You can also remove forwarding in your email settings."
                    color: card.primaryText
                    font.family: AppTheme.fontFamily
                    font.pointSize: 14.5 * 72 / 96 // 14.5 px
                    wrapMode: Text.Wrap
                }
                Row {
                    anchors.right: parent.right
                    spacing: 20
                    Text {
                        objectName: "emailConfirmCancel"
                        text: "Cancel"
                        color: card.secondaryText
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 14
                        font.weight: 600
                        QmTapArea {
                            name: "Cancel"
                            anchors.fill: parent
                            anchors.margins: -8
                            onTapped: card.confirmAction = ""
                        }
                    }
                    Text {
                        objectName: "emailConfirmOk"
                        text: "OK"
                        color: card.accent
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 14
                        font.weight: 600
                        QmTapArea {
                            name: "OK"
                            anchors.fill: parent
                            anchors.margins: -8
                            onTapped: {
                                const action = card.confirmAction
                                card.confirmAction = ""
                                card.controller.press(action)
                            }
                        }
                    }
                }
            }
        }
    }
}
