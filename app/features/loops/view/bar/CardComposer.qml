import QtQuick
import QtQuick.Controls
import Quillmere

// The inline composer under a board column's cards or an up-next section's label: a
// framed field ("What needs doing?", 3 lines growing to 8; Enter adds a line), and
// under it who the card is for, "Add card" and a close cross. Ctrl+Enter or
// Meta+Enter adds the card, Escape closes. After each card the field empties and keeps
// the focus; a card that could not be added keeps its text and says why under the row.
Item {
    id: root
    objectName: "card_composer"

    // The page's LoopsController and the id of the column the cards go into.
    property QtObject controller: null
    property string columnId: ""
    readonly property CardComposerModel model: composer

    // The composer asks the board to close it.
    signal closed()

    implicitWidth: 280
    implicitHeight: box.height + 8 + actions.height + (failure.visible ? 6 + failure.height : 0)

    function focusField() {
        field.forceActiveFocus()
        field.cursorPosition = field.length
    }

    Component.onCompleted: root.focusField()

    CardComposerModel {
        id: composer
        controller: root.controller
        columnId: root.columnId
        onCreated: root.focusField()
        onClosed: root.closed()
    }

    Rectangle {
        id: box
        objectName: "card_composer_box"
        width: root.width
        height: Math.min(Math.max(field.implicitHeight, field.lines(3)), field.lines(8))
        radius: 10
        color: AppTheme.cardColor
        border.width: 1
        border.color: Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.45)
        clip: true

        ScrollView {
            id: scroll
            anchors.fill: parent
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            TextArea {
                id: field
                objectName: "card_composer_field"
                // The height of n lines of text with the field's insets.
                function lines(n) { return n * metrics.lineSpacing + field.topPadding + field.bottomPadding }

                placeholderText: qsTr("What needs doing?")
                placeholderTextColor: AppTheme.textHint
                color: AppTheme.textPrimary
                selectionColor: Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.35)
                selectedTextColor: AppTheme.textPrimary
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                wrapMode: TextEdit.Wrap
                leftPadding: 12
                rightPadding: 12
                topPadding: 8
                bottomPadding: 8
                background: null
                text: composer.text
                onTextChanged: {
                    if (composer.text !== text)
                        composer.text = text
                }
                Keys.onPressed: event => {
                    if (composer.key(event.key, event.modifiers))
                        event.accepted = true
                }
                FontMetrics { id: metrics; font: field.font }
            }
        }
    }

    Row {
        id: actions
        objectName: "card_composer_actions"
        y: box.height + 8
        width: root.width
        spacing: 8

        AssigneePicker {
            objectName: "card_composer_assignee"
            anchors.verticalCenter: parent.verticalCenter
            value: composer.assignee
            onPicked: assigneeId => {
                composer.assignee = assigneeId
                root.focusField()
            }
        }

        Item {
            width: Math.max(0, actions.width - x - add.width - closeButton.width - 2 * actions.spacing)
            height: 1
        }

        Button {
            id: add
            objectName: "card_composer_add"
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Add card")
            enabled: !composer.busy
            focusPolicy: Qt.StrongFocus
            leftPadding: 14
            rightPadding: 14
            topPadding: 7
            bottomPadding: 7
            onClicked: composer.submit()
            contentItem: Text {
                text: add.text
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: "white"
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
            background: Rectangle {
                implicitHeight: 32
                radius: 8
                color: add.down ? Qt.darker(AppTheme.accentColor, 1.12) : AppTheme.accentColor
                opacity: add.enabled ? 1 : 0.5
                border.width: add.visualFocus ? 2 : 0
                border.color: AppTheme.textPrimary
            }
        }

        AbstractButton {
            id: closeButton
            objectName: "card_composer_close"
            anchors.verticalCenter: parent.verticalCenter
            width: 32
            height: 32
            hoverEnabled: true
            focusPolicy: Qt.StrongFocus
            ToolTip.visible: hovered
            ToolTip.delay: 500
            ToolTip.text: qsTr("Close")
            Accessible.name: qsTr("Close")
            onClicked: composer.close()
            background: Rectangle {
                radius: 8
                color: closeButton.hovered ? AppTheme.inputBackground : "transparent"
                border.width: closeButton.visualFocus ? 2 : 0
                border.color: AppTheme.accentColor
            }
            contentItem: Item {
                QmIcon {
                    anchors.centerIn: parent
                    size: 18
                    color: AppTheme.textSecondary
                    markup: '<path d="M18 6 6 18"/><path d="m6 6 12 12"/>'
                }
            }
        }
    }

    // Why the last card was not added, and "Try again", which adds it again.
    Row {
        id: failure
        objectName: "card_composer_failure"
        y: actions.y + actions.height + 6
        width: root.width
        spacing: 8
        visible: composer.error !== ""

        Text {
            objectName: "card_composer_error"
            width: Math.min(implicitWidth, failure.width - retry.width - failure.spacing)
            anchors.verticalCenter: parent.verticalCenter
            text: composer.error
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppTheme.dangerColor
            font.family: AppTheme.fontFamily
            font.pixelSize: 12
        }
        AbstractButton {
            id: retry
            objectName: "card_composer_retry"
            anchors.verticalCenter: parent.verticalCenter
            enabled: !composer.busy
            text: qsTr("Try again")
            padding: 2
            onClicked: composer.submit()
            contentItem: Text {
                text: retry.text
                textFormat: Text.PlainText
                color: AppTheme.accentInk
                font.family: AppTheme.fontFamily
                font.pixelSize: 12
                font.weight: Font.DemiBold
                font.underline: retry.hovered || retry.visualFocus
            }
        }
    }
}
