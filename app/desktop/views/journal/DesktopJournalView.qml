// The list has a footer, which Qt 6.4 cannot make as a bound component, so the
// rows and the footer reach the page's ids unbound.
// qmllint disable unqualified
import QtQuick
import QtQuick.Controls
import Quillmere

// The workspace's Journal page: the composer and the person's entries by day on the
// left (searchable; hidden one by one; blurred while the journal is locked, titles
// kept), the selected entry with its analysis on the right. All state is the page
// controller's.
Item {
    id: page
    objectName: "desktopJournalView"
    property var page: ({})
    readonly property JournalPageController controller: journal
    // Text or a picture in the composer, a save on its way or a search typed: the
    // workspace keeps the page built while it holds one.
    readonly property bool holdsState: journal.composer.text.length > 0 || journal.composer.selectedImagePath.length > 0
                                       || journal.composer.submitting || journal.query.length > 0

    JournalPageController { id: journal }

    Rectangle { anchors.fill: parent; color: QmDt.contentBg }
    QmLoading { anchors.centerIn: parent; size: 20; visible: !journal.ready }

    QmPageHeader {
        id: header
        objectName: "journalHeader"
        visible: journal.ready
        anchors { left: parent.left; right: parent.right; top: parent.top }
        title: "Journal"
        subtitle: journal.subtitle
        accessory: QmTextField {
            objectName: "journalSearch"
            input.objectName: "journalSearchInput"
            width: 260
            hint: "Search entries…"
            onTextChanged: journal.query = text
        }
        actions: [
            QmGhostButton {
                objectName: "journalLockButton"
                visible: journal.lockEnabled
                label: journal.contentLocked ? "Unlock" : "Lock"
                icon: journal.contentLocked ? "\uf023" : "\uf3c1"
                onTapped: journal.contentLocked ? journal.unlock() : journal.lockNow()
            }
        ]
    }

    QmSplitPane {
        visible: journal.ready
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom }
        initialLeftWidth: 420
        minLeftWidth: 340
        maxLeftWidth: 560
        leftItem: Item {
            objectName: "journalLeftPane"
            JournalComposer {
                id: composerBox
                composer: journal.composer
                desktopLayout: true
                anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16 }
            }
            QmDivider { id: divider; anchors { left: parent.left; right: parent.right; top: composerBox.bottom; topMargin: 16 } }
            QmEmptyState {
                objectName: "journalListEmpty"
                anchors { left: parent.left; right: parent.right; top: divider.bottom; bottom: parent.bottom }
                visible: journal.visibleCount === 0
                icon: journal.searching ? "\uf010" : "\uf249"
                title: journal.searching ? "No matches" : "Nothing yet"
                message: journal.searching ? "Try different words." : "Your entries will appear here."
            }
            ListView {
                id: list
                objectName: "journalList"
                visible: journal.visibleCount > 0
                anchors { left: parent.left; right: parent.right; top: divider.bottom; bottom: parent.bottom }
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: journal.rows
                cacheBuffer: 400
                reuseItems: true
                ScrollBar.vertical: QmDesktopScrollBar {}
                onContentYChanged: journal.listScrolled(contentY - originY, contentHeight, height)
                // The paging footer is the list's last item. An empty list shows its empty
                // state alone.
                footer: JournalListFooter {
                    objectName: "journalListFooter"
                    width: ListView.view.width
                    visible: page.controller.visibleCount > 0
                    journal: page.controller
                }
                delegate: Column {
                    id: rowItem
                    required property string key
                    required property bool showDay
                    required property string dayLabel
                    required property string title
                    required property bool processing
                    required property bool obscured
                    required property string preview
                    required property string time
                    required property bool hidden
                    required property bool selected
                    required property var dots
                    required property bool error
                    required property string message
                    // What an entry the store refused says ("Not saved: the disk is full"; "" once saved).
                    required property string notSaved
                    // Saved here while the cloud could not be reached: sent when it is back.
                    required property bool unsent
                    width: ListView.view.width
                    // A row the list keeps for reuse is out of view: hidden until it is used again.
                    property bool pooled: false
                    visible: !pooled
                    ListView.onPooled: pooled = true
                    ListView.onReused: pooled = false
                    QmDtText {
                        objectName: "journalDayLabel"
                        visible: rowItem.showDay
                        leftPadding: 20
                        topPadding: 14
                        bottomPadding: 6
                        textStyle: "overline"
                        text: rowItem.dayLabel
                    }
                    QmHoverable {
                        id: tile
                        objectName: "journalRow_" + rowItem.key
                        x: 10
                        width: parent.width - 20
                        height: tileColumn.implicitHeight + 20
                        radius: 8
                        selected: rowItem.selected
                        accessibleName: rowItem.title
                        onTapped: journal.select(rowItem.key)
                        QmGhostButton {
                            id: retryButton
                            objectName: "journalRowRetry"
                            parent: tile
                            z: 2
                            visible: rowItem.error
                            x: 10
                            y: tile.height - height - 10
                            label: "Retry"
                            icon: "\uf2f9"
                            onTapped: journal.retry(rowItem.key)
                        }
                        // Writes the entry kept on screen again.
                        QmGhostButton {
                            id: saveRetryButton
                            objectName: "journalRowSaveRetry"
                            parent: tile
                            z: 2
                            visible: rowItem.notSaved.length > 0
                            x: retryButton.visible ? retryButton.x + retryButton.width + 8 : 10
                            y: tile.height - height - 10
                            label: "Retry"
                            accessibleName: "Retry saving this entry"
                            icon: "\uf0c7"
                            danger: true
                            onTapped: journal.retrySave(rowItem.key)
                        }
                        Column {
                            id: tileColumn
                            anchors { left: parent.left; right: parent.right; top: parent.top; margins: 10 }
                            spacing: 4
                            Item {
                                width: parent.width
                                height: 22
                                QmDtText {
                                    objectName: "journalRowTitle"
                                    lineHeight: 1
                                    anchors { left: parent.left; right: endSlot.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                                    textStyle: "bodyStrong"
                                    font.italic: rowItem.processing
                                    color: rowItem.selected ? QmDt.accent : QmDt.textPrimary
                                    text: rowItem.title
                                }
                                Item {
                                    id: endSlot
                                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                                    width: Math.max(hideButton.visible ? hideButton.width : 0, timeText.visible ? timeText.implicitWidth : 0, 11)
                                    height: 22
                                    // The eye lies over the row, like the retry: the row
                                    // takes every click inside it.
                                    QmIconButton {
                                        id: hideButton
                                        objectName: "journalRowHide"
                                        parent: tile
                                        z: 2
                                        x: tile.width - width - 10
                                        y: 10 + (22 - height) / 2
                                        // Over the eye the row no longer holds the pointer.
                                        visible: tile.hovered || hovered || rowItem.hidden
                                        size: 22
                                        iconSize: 12
                                        icon: rowItem.hidden ? "\uf070" : "\uf06e"
                                        tooltip: rowItem.hidden ? "Reveal entry" : "Hide entry"
                                        onTapped: journal.toggleHidden(rowItem.key)
                                    }
                                    QmLoading {
                                        objectName: "journalRowProcessing"
                                        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                                        visible: !hideButton.visible && rowItem.processing
                                        size: 11
                                        stroke: 1.6
                                    }
                                    QmDtText {
                                        id: timeText
                                        objectName: "journalRowTime"
                                        lineHeight: 1
                                        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                                        visible: !hideButton.visible && !rowItem.processing && rowItem.time.length > 0
                                        textStyle: "mono"
                                        text: rowItem.time
                                    }
                                }
                            }
                            Item {
                                width: parent.width
                                height: previewText.implicitHeight
                                // A failed analysis keeps the person's words in view.
                                visible: rowItem.preview.length > 0
                                QmDtText {
                                    id: previewText
                                    objectName: "journalRowPreview"
                                    width: parent.width
                                    textStyle: "caption"
                                    lineHeight: 1.45
                                    wrapMode: Text.WordWrap
                                    maximumLineCount: 2
                                    text: rowItem.preview
                                    visible: !rowItem.obscured
                                    Accessible.ignored: rowItem.obscured
                                }
                                JournalRowVeil {
                                    objectName: "journalRowVeil"
                                    anchors.fill: previewText
                                    visible: rowItem.obscured
                                    source: previewText
                                }
                            }
                            Row {
                                visible: rowItem.dots.length > 0
                                spacing: 4
                                Repeater {
                                    model: rowItem.dots
                                    delegate: Rectangle {
                                        id: dot
                                        required property var modelData
                                        width: 7; height: 7; radius: 3.5
                                        color: modelData.color
                                        HoverHandler { id: dotHover }
                                        ToolTip.visible: dotHover.hovered
                                        ToolTip.delay: 400
                                        ToolTip.text: modelData.tip
                                    }
                                }
                            }
                            QmDtText {
                                objectName: "journalRowMessage"
                                visible: rowItem.error
                                width: parent.width
                                textStyle: "caption"
                                wrapMode: Text.WordWrap
                                // The fixed words, then why it failed (a few lines at most).
                                maximumLineCount: 4
                                text: rowItem.message
                            }
                            // Not saved: the entry stays shown from memory and says why.
                            QmDtText {
                                objectName: "journalRowNotSaved"
                                visible: rowItem.notSaved.length > 0
                                width: parent.width
                                textStyle: "caption"
                                color: QmDt.danger
                                wrapMode: Text.WordWrap
                                text: rowItem.notSaved
                            }
                            QmDtText {
                                objectName: "journalRowUnsent"
                                visible: rowItem.unsent && rowItem.notSaved.length === 0
                                width: parent.width
                                textStyle: "caption"
                                color: QmDt.textSecondary
                                wrapMode: Text.WordWrap
                                text: "Not sent yet: it syncs when the connection is back"
                            }
                            // Room for the retries, which lie over the row (the row takes
                            // every click inside it).
                            Item { visible: rowItem.error || rowItem.notSaved.length > 0; width: 1; height: retryButton.height }
                        }
                    }
                }
            }
        }
        rightItem: Item {
            objectName: "journalRightPane"
            // The entry's pane is made when an entry is first selected, and kept.
            Loader {
                id: detailPane
                readonly property bool shown: journal.selectedId.length > 0
                anchors.fill: parent
                visible: shown
                onShownChanged: make()
                Component.onCompleted: make()
                function make() {
                    if (shown && status === Loader.Null)
                        setSource("EntryDetailPane.qml", { entryId: Qt.binding(() => journal.selectedId),
                                                           history: Qt.binding(() => journal.selectedHistory) })
                }
            }
            QmEmptyState {
                objectName: "journalDetailEmpty"
                anchors.fill: parent
                visible: journal.selectedId.length === 0
                icon: journal.contentLocked ? "\uf023" : "\uf02d"
                title: journal.contentLocked ? "Journal locked" : "No entries yet"
                message: journal.contentLocked ? "Your entries are blurred until you unlock. Titles stay visible so you can still find your way around."
                                               : "Write your first thought on the left. Your avatar reads it and writes back an analysis."
                QmButton {
                    visible: journal.contentLocked
                    label: "Unlock"
                    icon: "\uf3c1"
                    onTapped: journal.unlock()
                }
            }
        }
    }

    // Dictation's wash and voice wave over the page; clicks pass through.
    JournalDictationOverlay { composer: journal.composer }
}
