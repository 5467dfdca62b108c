import QtQuick
import QtQuick.Controls
import Quillmere

// One row of the phone journal's list: nothing for an entry without a title, the
// error card with its retry for a failed analysis, else the entry's card (its title,
// the text blurred while the journal is locked, its age and up to three energy dots).
// A tap on a card opens the entry. An entry the store refused to keep says so under
// its age, with a Retry of the save.
Item {
    id: card
    required property string key
    required property string title
    required property bool processing
    required property bool locked
    required property string preview
    required property string time
    required property string age
    required property bool hidden
    required property var cardDots
    required property bool error
    required property string message
    required property bool opens
    required property bool edited
    required property string picture
    required property bool untitled
    // What an entry the store refused says ("Not saved: the disk is full"; "" once saved).
    required property string notSaved
    required property JournalPageController journal

    // A record without a title is an empty row, whatever else it holds.
    readonly property bool empty: untitled
    // A card the list keeps for reuse is out of view: hidden until it is used again.
    property bool pooled: false
    ListView.onPooled: pooled = true
    ListView.onReused: pooled = false
    height: empty ? 0 : column.height
    visible: !empty && !pooled
    // The card itself, for a tour that points at it.
    readonly property Item cardItem: glass
    // The card the arrow keys are on, while the list has the keyboard.
    readonly property bool keyCurrent: ListView.isCurrentItem && ListView.view !== null && ListView.view.activeFocus

    Rectangle {
        objectName: "journalCardFocus"
        visible: card.keyCurrent
        // Around the card itself (the column holds it at its own place).
        x: glass.x - 3
        y: glass.y - 3
        width: glass.width + 6
        height: glass.height + 6
        radius: 19
        color: "transparent"
        border.width: 2
        border.color: AppTheme.accentColor
        z: 5
    }

    Column {
        id: column
        width: parent.width
        spacing: 6
        GlassCard {
            id: glass
            objectName: "journalCard_" + card.key
            x: 16
            width: parent.width - 32
            height: inner.implicitHeight + 28
            radius: 16
            // The entry's picture behind the card at half strength.
            QmRoundImage {
                objectName: "journalCardPicture"
                anchors.fill: parent
                visible: card.picture.length > 0
                // Decoded 720 wide whatever its stored size.
                sourceWidth: 720
                radius: glass.radius
                opacity: 0.5
                source: card.picture
            }
            Column {
                id: inner
                x: 14; y: 14
                width: parent.width - 28
                spacing: 6
                Text {
                    id: titleText
                    objectName: "journalCardTitle"
                    width: parent.width
                    text: card.title
                    wrapMode: Text.WordWrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    font.italic: card.processing
                    color: card.error ? AppTheme.dangerColor : AppTheme.textPrimary
                }
                // The entry's age, and "Edited" after an edit.
                Row {
                    spacing: 8
                    Text {
                        objectName: "journalCardAge"
                        anchors.verticalCenter: parent.verticalCenter
                        text: card.age
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 12
                        color: AppTheme.textHint
                    }
                    Rectangle {
                        objectName: "journalCardEdited"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: card.edited && !card.error
                        width: editedText.implicitWidth + 12
                        height: 18
                        radius: 9
                        color: Qt.rgba(AppTheme.textPrimary.r, AppTheme.textPrimary.g, AppTheme.textPrimary.b, 0.08)
                        Text {
                            id: editedText
                            anchors.centerIn: parent
                            text: "Edited"
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 10
                            font.weight: Font.DemiBold
                            color: AppTheme.textSecondary
                        }
                    }
                }
                // Not saved: the words of the refusal and a Retry of the save.
                Row {
                    objectName: "journalCardNotSaved"
                    visible: card.notSaved.length > 0
                    width: parent.width
                    spacing: 10
                    Text {
                        objectName: "journalCardNotSavedText"
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, parent.width - saveRetry.width - 10)
                        wrapMode: Text.WordWrap
                        text: card.notSaved
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: AppTheme.dangerColor
                    }
                    Rectangle {
                        id: saveRetry
                        objectName: "journalCardSaveRetry"
                        anchors.verticalCenter: parent.verticalCenter
                        width: saveRetryText.implicitWidth + 24
                        height: 28
                        radius: 14
                        color: "transparent"
                        border.width: activeFocus ? 2 : 1
                        border.color: AppTheme.dangerColor
                        activeFocusOnTab: true
                        Accessible.role: Accessible.Button
                        Accessible.name: "Retry saving this entry"
                        Accessible.onPressAction: card.journal.retrySave(card.key)
                        Keys.onReturnPressed: card.journal.retrySave(card.key)
                        Keys.onSpacePressed: card.journal.retrySave(card.key)
                        Text {
                            id: saveRetryText
                            anchors.centerIn: parent
                            text: "Retry"
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: AppTheme.dangerColor
                        }
                        TapHandler { onTapped: card.journal.retrySave(card.key) }
                    }
                }
                Text {
                    objectName: "journalCardMessage"
                    visible: card.error
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: card.message
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 13
                    color: AppTheme.textSecondary
                }
                Rectangle {
                    objectName: "journalCardRetry"
                    visible: card.error
                    width: retryRow.implicitWidth + 28
                    height: 32
                    radius: 16
                    color: AppTheme.accentColor
                    Row {
                        id: retryRow
                        anchors.centerIn: parent
                        spacing: 6
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "\uf021"
                            font.family: AppTheme.iconFontFamily
                            font.styleName: "Solid"
                            font.weight: Font.Black
                            font.pixelSize: 12
                            color: "#FFFFFF"
                        }
                        Text {
                            id: retryText
                            objectName: "journalCardRetryText"
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Retry Analysis"
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: "#FFFFFF"
                        }
                    }
                    TapHandler { onTapped: card.journal.retry(card.key) }
                }
                Item {
                    visible: !card.error && card.preview.length > 0
                    width: parent.width
                    height: previewText.implicitHeight
                    Text {
                        id: previewText
                        objectName: "journalCardPreview"
                        width: parent.width
                        visible: !card.locked
                        wrapMode: Text.WordWrap
                        maximumLineCount: 3
                        elide: Text.ElideRight
                        lineHeight: 1.3
                        text: card.preview
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 14
                        color: AppTheme.textSecondary
                    }
                    JournalRowVeil {
                        objectName: "journalCardVeil"
                        anchors.fill: previewText
                        visible: card.locked
                        deviation: 7
                        source: previewText
                    }
                }
                // Hide or reveal on the left; on the right a spinner while the analysis
                // runs, else the energy dots.
                Item {
                    visible: !card.error
                    width: parent.width
                    height: 26
                    ToolButton {
                        id: hideButton
                        objectName: "journalCardHide"
                        anchors { left: parent.left; leftMargin: -6; verticalCenter: parent.verticalCenter }
                        width: 30; height: 30
                        readonly property string tip: card.hidden ? "Reveal entry" : "Hide entry"
                        hoverEnabled: true
                        ToolTip.visible: hovered
                        ToolTip.text: tip
                        ToolTip.delay: 500
                        contentItem: Text {
                            text: card.hidden ? "\uf070" : "\uf06e"
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            font.family: AppTheme.iconFontFamily
                            font.pixelSize: 13
                            color: AppTheme.textHint
                        }
                        background: null
                        onClicked: card.journal.toggleHidden(card.key)
                    }
                    BusyIndicator {
                        objectName: "journalCardSpinner"
                        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                        visible: card.processing
                        running: visible
                        width: 18; height: 18
                    }
                    Row {
                        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                        visible: !card.processing
                        spacing: 5
                        Repeater {
                            model: card.cardDots
                            delegate: Rectangle {
                                required property var modelData
                                objectName: "journalCardDot"
                                width: 8; height: 8; radius: 4
                                color: AppTheme.isLightMode ? modelData.color : modelData.darkColor
                                // A soft glow in the dot's own colour.
                                Rectangle {
                                    z: -1
                                    anchors.centerIn: parent
                                    width: 14; height: 14; radius: 7
                                    color: parent.color
                                    opacity: 0.3
                                }
                            }
                        }
                    }
                }
            }
            TapHandler {
                enabled: !card.error
                onTapped: card.journal.open(card.key)
            }
        }
    }
}
