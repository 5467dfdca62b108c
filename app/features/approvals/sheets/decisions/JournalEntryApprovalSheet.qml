pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// A journal entry the agent drafted, to edit, approve or reject: which avatar wrote
// it, the entry's text in place, "Approve Entry" and "Reject". Over
// JournalEntrySheetModel.
FocusScope {
    id: sheet
    objectName: "journalEntrySheet"
    anchors.fill: parent

    property var route: null
    property JournalEntrySheetModel controller: null
    readonly property color green: "#4ADE80"
    readonly property color red: "#FF6B6B"
    readonly property color violet: "#8B7CF6"
    readonly property color grey: "#B8B8C0"

    Keys.onEscapePressed: if (sheet.controller !== null) sheet.controller.close()

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.7)
        MouseArea {
            objectName: "journalSheetBarrier"
            anchors.fill: parent
            onClicked: if (sheet.controller !== null) sheet.controller.close()
        }
    }

    Connections {
        target: sheet.controller
        // A tap outside the field, or an answer going out, takes the focus from it.
        function onKeyboardDismissed() { entryField.focus = false }
        function onScrollToEndRequested() {
            scrollToEnd.to = Math.max(0, flick.contentHeight - flick.height)
            scrollToEnd.restart()
        }
    }
    // The caret stays in the body's view with 20 pixels of the entry around it: when the
    // field takes the focus and as the caret moves.
    function keepCaretInView() {
        const caret = entryField.mapToItem(flick.contentItem, entryField.cursorRectangle.x,
                                           entryField.cursorRectangle.y, entryField.cursorRectangle.width,
                                           entryField.cursorRectangle.height)
        const top = caret.y - 20
        const bottom = caret.y + caret.height + 20
        const most = Math.max(0, flick.contentHeight - flick.height)
        if (top < flick.contentY)
            flick.contentY = Math.max(0, top)
        else if (bottom > flick.contentY + flick.height)
            flick.contentY = Math.min(most, bottom - flick.height)
    }

    // The end of the entry comes into view in a quarter of a second, slowing down.
    NumberAnimation {
        id: scrollToEnd
        objectName: "journalScrollToEnd"
        target: flick
        property: "contentY"
        duration: 250
        easing.type: Easing.OutCubic
    }

    Item {
        id: frame
        objectName: "journalSheetFrame"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        // Pulled down, the sheet follows the pointer; let go past a quarter of its height
        // it closes, else it goes back.
        anchors.bottomMargin: sheetDrag.active ? -Math.max(0, sheetDrag.translation.y) : 0
        height: Math.min(sheet.height * 0.9, header.height + column.implicitHeight + actions.implicitHeight + 40)
        // Rounded at the top only: the face runs one radius past the bottom edge, which
        // meets the window's, and that part is cut off.
        clip: true
        Rectangle {
            id: face
            // The share of the face that shows: the gradient runs over that share.
            readonly property real shown: height > 0 ? frame.height / height : 1
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: parent.height + radius
            radius: 24
            border.width: 1
            border.color: AppTheme.dividerColor
            gradient: Gradient {
                orientation: Gradient.Vertical
                GradientStop { position: 0; color: AppTheme.backgroundGradient[0] }
                GradientStop { position: 0.5 * face.shown; color: AppTheme.backgroundGradient[1] }
                GradientStop { position: face.shown; color: AppTheme.backgroundGradient[2] }
            }
        }
        MouseArea {
            objectName: "journalSheetFrameTap"
            anchors.fill: parent
            onClicked: if (sheet.controller !== null) sheet.controller.dismissKeyboard()
        }

        DragHandler {
            id: sheetDrag
            objectName: "journalSheetDragHandler"
            target: null
            xAxis.enabled: false
            onActiveChanged: if (!active && translation.y > frame.height / 4 && sheet.controller !== null)
                                 sheet.controller.close()
        }
        MouseArea {
            objectName: "journalSheetDrag"
            anchors.left: parent.left
            anchors.right: parent.right
            height: 28
            acceptedButtons: Qt.NoButton
            cursorShape: Qt.SizeVerCursor
        }

        Rectangle {
            id: handle
            anchors.horizontalCenter: parent.horizontalCenter
            y: 10
            width: 40
            height: 4
            radius: 2
            color: AppTheme.dividerColor
        }

        Item {
            id: header
            y: 24
            x: 20
            width: frame.width - 40
            height: 56
            Rectangle {
                id: tile
                width: 44
                height: 44
                radius: 12
                anchors.verticalCenter: parent.verticalCenter
                color: SheetKit.withAlpha(sheet.green, 0.15)
                Text {
                    anchors.centerIn: parent
                    text: "\uf02d"
                    font.family: AppTheme.iconFontFamily
                    font.styleName: "Solid"
                    font.pixelSize: 18
                    color: sheet.green
                }
            }
            Column {
                anchors.left: tile.right
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    objectName: "journalSheetTitle"
                    text: "Journal Entry Review"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 17
                    font.weight: Font.Bold
                    color: AppTheme.textPrimary
                }
                Text {
                    text: "Review and approve this journal entry"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 13
                    color: sheet.grey
                }
            }
            SheetCloseButton {
                objectName: "journalSheetClose"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                onClicked: sheet.controller.close()
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: AppTheme.dividerColor
            }
        }

        Flickable {
            id: flick
            objectName: "journalSheetBody"
            anchors.top: header.bottom
            anchors.topMargin: 12
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: actions.top
            contentHeight: column.implicitHeight
            onContentHeightChanged: if (entryField.activeFocus) sheet.keepCaretInView()
            // It can always be pulled, and bounces back.
            flickableDirection: Flickable.VerticalFlick
            clip: true

            // Under the body's content: a tap on the badges, the label or the blank space
            // between them ends the editing.
            MouseArea {
                objectName: "journalSheetBodyTap"
                width: flick.width
                height: Math.max(flick.height, column.implicitHeight)
                onClicked: if (sheet.controller !== null) sheet.controller.dismissKeyboard()
            }

            Column {
                id: column
                x: 20
                width: flick.width - 40
                spacing: 14
                bottomPadding: 12

                Row {
                    spacing: 10
                    Rectangle {
                        height: 28
                        width: avatarRow.implicitWidth + 20
                        radius: 14
                        color: SheetKit.withAlpha(sheet.violet, 0.15)
                        Row {
                            id: avatarRow
                            anchors.centerIn: parent
                            spacing: 6
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: "\uf007"
                                font.family: AppTheme.iconFontFamily
                                font.styleName: "Solid"
                                font.pixelSize: 11
                                color: sheet.violet
                            }
                            Text {
                                objectName: "journalAvatarName"
                                anchors.verticalCenter: parent.verticalCenter
                                text: sheet.controller !== null ? sheet.controller.avatarName : ""
                                textFormat: Text.PlainText
                                font.family: AppTheme.fontFamily
                                font.pixelSize: 12
                                font.weight: Font.DemiBold
                                color: sheet.violet
                            }
                        }
                    }
                    Rectangle {
                        height: 28
                        width: autoRow.implicitWidth + 20
                        radius: 14
                        color: SheetKit.withAlpha(sheet.green, 0.15)
                        Row {
                            id: autoRow
                            anchors.centerIn: parent
                            spacing: 6
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: "\uf544"
                                font.family: AppTheme.iconFontFamily
                                font.styleName: "Solid"
                                font.pixelSize: 11
                                color: sheet.green
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: "Automatic"
                                font.family: AppTheme.fontFamily
                                font.pixelSize: 12
                                font.weight: Font.DemiBold
                                color: sheet.green
                            }
                        }
                    }
                }

                Item {
                    id: labelRow
                    width: column.width
                    height: 20
                    readonly property bool editing: sheet.controller !== null && sheet.controller.editing
                    Row {
                        spacing: 6
                        Text {
                            text: labelRow.editing ? "\uf044" : "\uf02d"
                            font.family: AppTheme.iconFontFamily
                            font.styleName: "Solid"
                            font.pixelSize: 12
                            color: labelRow.editing ? sheet.green : sheet.grey
                        }
                        Text {
                            objectName: "journalEntryLabel"
                            text: labelRow.editing ? "Editing" : "Entry Content"
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: labelRow.editing ? sheet.green : sheet.grey
                        }
                    }
                    Text {
                        anchors.right: parent.right
                        visible: !parent.editing
                        text: "Tap to edit"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 11
                        color: SheetKit.withAlpha(sheet.grey, 0.6)
                    }
                }

                Rectangle {
                    objectName: "journalEntryBox"
                    width: column.width
                    height: Math.max(6 * 21, entryField.contentHeight) + 28
                    radius: 14
                    readonly property bool editing: sheet.controller !== null && sheet.controller.editing
                    color: editing ? SheetKit.withAlpha(sheet.green, 0.06) : SheetKit.card
                    border.width: 1
                    border.color: editing ? sheet.green : SheetKit.card
                    TextEdit {
                        id: entryField
                        objectName: "journalEntryText"
                        x: 14
                        y: 14
                        width: parent.width - 28
                        height: parent.height - 28
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.PlainText
                        selectByMouse: true
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 14
                        color: AppTheme.textPrimary
                        cursorDelegate: Rectangle { width: 2; color: sheet.green }
                        text: sheet.controller !== null ? sheet.controller.text : ""
                        onTextChanged: if (sheet.controller !== null) sheet.controller.text = text
                        onActiveFocusChanged: {
                            if (sheet.controller !== null)
                                sheet.controller.editing = activeFocus
                            if (activeFocus)
                                sheet.keepCaretInView()
                        }
                        onCursorRectangleChanged: if (activeFocus) sheet.keepCaretInView()
                    }
                    Text {
                        objectName: "journalEntryHint"
                        visible: entryField.text.length === 0
                        x: 14
                        y: 14
                        text: "Edit the journal entry..."
                        font: entryField.font
                        color: AppTheme.textHint
                    }
                }
            }
        }

        SheetActionBar {
            id: actions
            anchors.bottom: parent.bottom
            width: frame.width
            backdrop: flick
            blurRadius: 20
            readonly property bool busy: sheet.controller === null || sheet.controller.submitting

            Rectangle {
                objectName: "journalApprove"
                width: parent.width
                height: 48
                radius: 14
                opacity: actions.busy ? 0.6 : 1
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: "#4ADE80" }
                    GradientStop { position: 1; color: "#22C55E" }
                }
                Row {
                    anchors.centerIn: parent
                    spacing: 8
                    Text {
                        visible: !actions.busy
                        anchors.verticalCenter: parent.verticalCenter
                        text: "\uf058"
                        font.family: AppTheme.iconFontFamily
                        font.styleName: "Solid"
                        font.pixelSize: 15
                        color: "black"
                    }
                    QmSpinner {
                        objectName: "journalApproveRing"
                        visible: sheet.controller !== null && sheet.controller.submitting
                        anchors.verticalCenter: parent.verticalCenter
                        width: 18
                        height: 18
                        strokeWidth: 2.5
                        color: "black"
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Approve Entry"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: "black"
                    }
                }
                MouseArea {
                    objectName: "journalApproveArea"
                    anchors.fill: parent
                    enabled: !actions.busy
                    cursorShape: Qt.PointingHandCursor
                    onClicked: sheet.controller.approve()
                }
            }
            SheetOutlineButton {
                objectName: "journalReject"
                width: parent.width
                label: "Reject"
                icon: "\uf00d"
                tint: sheet.red
                enabledState: !actions.busy
                onClicked: sheet.controller.reject()
            }
        }
    }
}
