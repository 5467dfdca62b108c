import QtQuick
import QtQuick.Controls
import Quillmere

// One row of the phone journal's list: nothing for an entry without a title, the
// error card with its retry for a failed analysis, else the entry's card (its title,
// the text blurred while the journal is locked, the time and up to three energy dots).
// A tap on a card opens the entry.
Item {
    id: card
    required property string key
    required property string title
    required property bool processing
    required property bool obscured
    required property string preview
    required property string time
    required property bool hidden
    required property var dots
    required property bool error
    required property string message
    required property bool opens
    required property string dayLabel
    required property bool showDay
    required property JournalPageController journal

    readonly property bool empty: !error && !processing && title.length === 0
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
        Text {
            objectName: "journalCardDay"
            visible: card.showDay && card.dayLabel.length > 0
            leftPadding: 22
            topPadding: 6
            text: card.dayLabel
            font.family: AppTheme.fontFamily
            font.pixelSize: 11
            font.weight: Font.DemiBold
            font.letterSpacing: 1.2
            color: AppTheme.textHint
        }
        GlassCard {
            id: glass
            objectName: "journalCard_" + card.key
            x: 16
            width: parent.width - 32
            height: inner.implicitHeight + 28
            radius: 16
            Column {
                id: inner
                x: 14; y: 14
                width: parent.width - 28
                spacing: 6
                Item {
                    width: parent.width
                    height: Math.max(titleText.implicitHeight, 20)
                    Text {
                        id: titleText
                        objectName: "journalCardTitle"
                        anchors { left: parent.left; right: endText.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                        text: card.title
                        elide: Text.ElideRight
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                        font.italic: card.processing
                        color: card.error ? AppTheme.dangerColor : AppTheme.textPrimary
                    }
                    BusyIndicator {
                        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                        visible: card.processing
                        running: visible
                        width: 18; height: 18
                    }
                    Text {
                        id: endText
                        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                        visible: !card.processing
                        text: card.hidden ? "\uf070" : card.time
                        font.family: card.hidden ? AppTheme.iconFontFamily : AppTheme.fontFamily
                        font.pixelSize: 12
                        color: AppTheme.textHint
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
                        visible: !card.obscured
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
                        visible: card.obscured
                        source: previewText
                    }
                }
                Row {
                    visible: !card.error && card.dots.length > 0
                    spacing: 5
                    Repeater {
                        model: card.dots
                        delegate: Rectangle {
                            required property var modelData
                            width: 8; height: 8; radius: 4
                            color: modelData.color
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
