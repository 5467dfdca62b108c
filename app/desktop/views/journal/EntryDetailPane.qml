pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The journal page's right pane: one entry with its analysis. A header (title, date,
// avatar, chips), the picture, the entry text (five lines until "Read more"), then
// either the waiting panel while the analysis runs or the energy wave with its
// headline beside the analysis and the next moves. Its words can be selected and
// copied, each under a pale wash of the accent.
Flickable {
    id: pane
    objectName: "entryDetailPane"
    property string entryId: ""
    property var history: []
    readonly property EntryDetailController detail: controller
    // "By when?" is made the first time a move is put on the list, and kept.
    property MoveWhenSheet whenSheet: null
    function openWhen(move) {
        if (move.inFlight === true)
            return
        if (pane.whenSheet === null) {
            pane.whenSheet = Qt.createComponent("MoveWhenSheet.qml").createObject(pane) as MoveWhenSheet
            pane.whenSheet.picked.connect((moveId, body) => controller.addMoveToList(moveId, body))
        }
        pane.whenSheet.show(move.id, move.text, move.when)
    }

    // Each entry starts afresh: its text folded to five lines, the pane at its top (the
    // controller starts its moves afresh too).
    onEntryIdChanged: {
        textBox.sliding = false
        textBox.expanded = false
        contentY = originY
    }

    // Body text of the analysis and of the entry: 13.5 pixels (a point is 4/3 of a
    // pixel here), lines of a fixed multiple of the size.
    readonly property real bodyPointSize: 13.5 * 0.75
    readonly property real analysisLineHeight: 13.5 * 1.68
    readonly property real entryLineHeight: 13.5 * 1.62

    EntryDetailController {
        id: controller
        entryId: pane.entryId
        source: "desktop"
        rollsBackWhenGone: true
        onListFailed: (message) => QmToast.showBottomSnackbar(message, "", Qt.rgba(0.84, 0.27, 0.27, 0.85), 4000)
    }

    contentWidth: width
    contentHeight: column.implicitHeight + 48
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: QmDesktopScrollBar {}

    Column {
        id: column
        x: 28
        y: 24
        width: pane.width - 56
        spacing: 24

        // Header.
        Column {
            width: parent.width
            spacing: 8
            Row {
                width: parent.width
                spacing: 10
                TextEdit {
                    id: titleText
                    objectName: "detailTitle"
                    width: parent.width - (publishedChip.visible ? publishedChip.width + 10 : 0)
                    readOnly: true
                    selectByMouse: true
                    wrapMode: Text.Wrap
                    font.family: QmDt.fontFamily
                    font.pixelSize: 24
                    font.weight: 700
                    font.letterSpacing: -0.3
                    color: QmDt.textPrimary
                    selectionColor: QmDt.accentSubtle
                    selectedTextColor: QmDt.textPrimary
                    text: controller.title
                    SheetLineSpacing { objectName: "detailTitleSpacing"; document: titleText.textDocument; lineHeight: 24 * 1.25 }
                }
                QmChip { id: publishedChip; visible: controller.published; selectable: true; icon: "\uf0ac"; label: "Published" }
            }
            // The date, the avatar's name and the edited mark. The name follows the date
            // whole while there is room, cut to the room with "…" while a few letters fit,
            // and otherwise starts a line of its own under the date (the edited mark
            // after it), so nothing lies over the date or past the pane.
            Item {
                id: metaLine
                objectName: "detailMetaLine"
                width: parent.width
                readonly property bool hasAvatar: controller.avatarName.length > 0
                readonly property real editedRoom: detailEdited.visible ? detailEdited.implicitWidth : 0
                readonly property real roomBeside: width - detailDate.implicitWidth - separator.implicitWidth - editedRoom
                readonly property bool nameBelow: hasAvatar && roomBeside < Math.min(nameNatural.width, 64)
                readonly property real nameRoom: Math.max(0, nameBelow ? width - editedRoom : roomBeside)
                height: detailAvatar.visible && nameBelow ? detailAvatar.y + detailAvatar.height : detailDate.height
                QmDtSelectableText { id: detailDate; objectName: "detailDate"; textStyle: "label"; text: controller.dateLine }
                QmDtSelectableText {
                    id: separator
                    x: detailDate.width
                    textStyle: "label"
                    visible: metaLine.hasAvatar && !metaLine.nameBelow
                    text: "  ·  "
                }
                QmDtSelectableText {
                    id: detailAvatar
                    objectName: "detailAvatar"
                    x: metaLine.nameBelow ? 0 : separator.x + separator.width
                    y: metaLine.nameBelow ? detailDate.height : 0
                    textStyle: "label"
                    visible: metaLine.hasAvatar
                    color: QmDt.accent
                    text: nameCut.elidedText
                    width: text === controller.avatarName ? implicitWidth : metaLine.nameRoom
                    TextMetrics { id: nameCut; font: detailAvatar.font; text: controller.avatarName; elide: Text.ElideRight; elideWidth: metaLine.nameRoom }
                    // The name's own width, uncut.
                    TextMetrics { id: nameNatural; font: detailAvatar.font; text: controller.avatarName }
                }
                QmDtSelectableText {
                    id: detailEdited
                    objectName: "detailEdited"
                    x: detailAvatar.visible ? detailAvatar.x + detailAvatar.width : detailDate.width
                    // On the line's baseline, though its letters are smaller.
                    y: (detailAvatar.visible ? detailAvatar.y : 0) + detailDate.baselineOffset - baselineOffset
                    textStyle: "caption"
                    visible: controller.edited
                    text: "  ·  edited"
                }
            }
            // A chip wider than the row is cut to it, its words ending in "…".
            Flow {
                id: chipRow
                objectName: "detailChips"
                width: parent.width
                spacing: 6
                visible: controller.chips.length > 0
                Repeater {
                    model: controller.chips
                    delegate: QmChip {
                        required property string modelData
                        width: Math.min(implicitWidth, chipRow.width)
                        selectable: true
                        label: modelData
                    }
                }
            }
        }

        // The picture, cropped to fill, with rounded corners cut by a painted path (which
        // every scene graph draws); nothing while it cannot be loaded.
        Item {
            id: pictureBox
            objectName: "detailPictureBox"
            visible: controller.picture.length > 0 && picture.status === Image.Ready
            width: parent.width
            height: visible ? 200 : 0
            QmRoundImage {
                id: picture
                objectName: "detailPicture"
                anchors.fill: parent
                radius: 12
                source: controller.picture
            }
        }

        // The entry text.
        Column {
            width: parent.width
            spacing: 10
            visible: controller.entryText.length > 0
            QmDtSelectableText { textStyle: "overline"; text: "YOUR ENTRY" }
            Rectangle {
                width: parent.width
                height: entryBlock.height + 28
                radius: 10
                color: QmDt.panelBg
                border.width: 1
                border.color: QmDt.border
                clip: true
                Rectangle { x: 0; width: 2; height: parent.height; color: Qt.rgba(QmDt.accent.r, QmDt.accent.g, QmDt.accent.b, 0.55) }
                Column {
                    id: entryBlock
                    x: 16; y: 14
                    width: parent.width - 32
                    spacing: 6
                    Item {
                        id: textBox
                        property bool expanded: false
                        readonly property real lineStep: pane.entryLineHeight
                        readonly property bool needsMore: fullText.lineCount > 5
                        width: parent.width
                        height: expanded || !needsMore ? fullText.height : lineStep * 5
                        clip: true
                        // Only "Read more" and "Show less" slide the text open or shut. The
                        // text's own first layout (its lines arrive after the entry is first
                        // drawn) and a new entry take their height at once: were they to slide,
                        // the energy wave and everything under the text would move under the
                        // pointer for a moment after each entry opens, and a click there would
                        // land on another centre than the one pressed.
                        property bool sliding: false
                        Behavior on height {
                            enabled: textBox.sliding
                            NumberAnimation {
                                duration: 160
                                easing.type: Easing.OutCubic
                                onRunningChanged: if (!running) textBox.sliding = false
                            }
                        }
                        TextEdit {
                            id: fullText
                            objectName: "detailEntryText"
                            width: parent.width
                            readOnly: true
                            selectByMouse: true
                            wrapMode: Text.Wrap
                            font.family: QmDt.fontFamily
                            font.pointSize: pane.bodyPointSize
                            color: QmDt.textPrimary
                            selectionColor: QmDt.accentSubtle
                            selectedTextColor: QmDt.textPrimary
                            text: controller.entryText
                            SheetLineSpacing { objectName: "detailEntrySpacing"; document: fullText.textDocument; lineHeight: pane.entryLineHeight }
                        }
                        Rectangle {
                            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                            visible: textBox.needsMore && !textBox.expanded
                            height: pane.entryLineHeight * 1.15
                            gradient: Gradient {
                                GradientStop { position: 0; color: Qt.rgba(QmDt.panelBg.r, QmDt.panelBg.g, QmDt.panelBg.b, 0) }
                                GradientStop { position: 1; color: QmDt.panelBg }
                            }
                        }
                    }
                    QmHoverable {
                        objectName: "detailReadMore"
                        visible: textBox.needsMore
                        width: moreRow.implicitWidth + 8
                        height: 22
                        accessibleName: moreLabel.text
                        onTapped: {
                            textBox.sliding = true
                            textBox.expanded = !textBox.expanded
                        }
                        Row {
                            id: moreRow
                            anchors.centerIn: parent
                            spacing: 5
                            QmDtText { id: moreLabel; textStyle: "caption"; font.weight: 600; color: QmDt.accent; text: textBox.expanded ? "Show less" : "Read more" }
                            QmFaIcon { anchors.verticalCenter: parent.verticalCenter; size: 10; color: QmDt.accent; text: textBox.expanded ? "\uf077" : "\uf078" }
                        }
                    }
                }
            }
        }

        // While the analysis runs.
        Rectangle {
            objectName: "detailAnalysing"
            visible: controller.processing
            width: parent.width
            height: 72
            radius: 10
            color: QmDt.panelBg
            border.width: 1
            border.color: QmDt.border
            Row {
                anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
                spacing: 12
                QmLoading { anchors.verticalCenter: parent.verticalCenter; size: 16; color: QmDt.accent }
                Column {
                    spacing: 2
                    QmDtSelectableText { objectName: "detailAnalysingTitle"; textStyle: "bodyStrong"; text: "Reading your entry" }
                    QmDtSelectableText { objectName: "detailAnalysingNote"; textStyle: "caption"; text: "Your avatar is writing the analysis. This usually takes a few seconds." }
                }
            }
        }

        // Energy, analysis and next moves.
        Item {
            id: block
            objectName: "detailEnergyBlock"
            readonly property bool shown: !controller.processing && (controller.hasEnergy || controller.analysisText.length > 0 || controller.moves.length > 0)
            // Laid out again when the entry's readings, analysis or moves arrive, not
            // only when the width changes.
            readonly property var layout: {
                void controller.hasEnergy
                void controller.analysisText
                void controller.moves
                return controller.layoutFor(width, analysisMeasure.contentHeight)
            }
            visible: shown
            width: parent.width
            // Side by side, or, in a pane too narrow for both, the analysis and the moves
            // under the wave.
            readonly property bool stacked: layout.stacked === true
            height: !shown ? 0
                           : stacked ? energyColumn.height + 24 + rightColumn.height
                                     : Math.max(energyColumn.visible ? energyColumn.height : 0, rightColumn.height)

            Text {
                id: analysisMeasure
                visible: false
                width: {
                    void controller.hasEnergy
                    return controller.analysisWidthFor(block.width)
                }
                wrapMode: Text.Wrap
                font.family: QmDt.fontFamily
                font.pointSize: pane.bodyPointSize
                lineHeightMode: Text.FixedHeight
                lineHeight: pane.analysisLineHeight
                text: controller.analysisText
            }
            Column {
                id: energyColumn
                objectName: "detailEnergyColumn"
                visible: controller.hasEnergy
                width: block.layout.energyWidth
                spacing: 10
                QmDtSelectableText { textStyle: "overline"; text: "ENERGY" }
                TextEdit {
                    id: headlineText
                    objectName: "detailHeadline"
                    visible: controller.headline.length > 0
                    width: parent.width
                    readOnly: true
                    selectByMouse: true
                    color: QmDt.textPrimary
                    selectionColor: QmDt.accentSubtle
                    selectedTextColor: QmDt.textPrimary
                    font.family: QmDt.fontFamily
                    font.pointSize: pane.bodyPointSize
                    font.weight: 500
                    wrapMode: TextEdit.WordWrap
                    textFormat: TextEdit.PlainText
                    // 12 below it, with the column's 10.
                    bottomPadding: 2
                    text: controller.headline
                    SheetLineSpacing { document: headlineText.textDocument; mode: SheetLineSpacing.FixedAtTop; lineHeight: 13.5 * 1.45 }
                }
                ChakraEnergyWave {
                    width: parent.width
                    chakras: controller.chakras
                    history: pane.history
                    averages: controller.averages
                    counts: controller.counts
                    onRowTapped: (index) => controller.tapChakra(index)
                }
                ChakraDetailCard {
                    visible: controller.selectedChakra >= 0
                    width: parent.width
                    detail: controller.chakraDetail
                    onCloseRequested: controller.closeChakraDetail()
                }
            }
            Column {
                id: rightColumn
                x: controller.hasEnergy && !block.stacked ? block.layout.energyWidth + 24 : 0
                y: block.stacked ? energyColumn.height + 24 : 0
                width: block.layout.rightWidth
                spacing: 0
                QmDtSelectableText { visible: controller.analysisText.length > 0; textStyle: "overline"; text: "ANALYSIS" }
                Item { visible: controller.analysisText.length > 0; width: 1; height: 10 }
                TextEdit {
                    id: analysisText
                    objectName: "detailAnalysis"
                    visible: controller.analysisText.length > 0
                    width: parent.width
                    readOnly: true
                    selectByMouse: true
                    wrapMode: Text.Wrap
                    font.family: QmDt.fontFamily
                    font.pointSize: pane.bodyPointSize
                    color: QmDt.textPrimary
                    selectionColor: QmDt.accentSubtle
                    selectedTextColor: QmDt.textPrimary
                    text: controller.analysisText
                    SheetLineSpacing { objectName: "detailAnalysisSpacing"; document: analysisText.textDocument; lineHeight: pane.analysisLineHeight }
                }
                Item { visible: controller.moves.length > 0; width: 1; height: block.layout.gap }
                Item {
                    objectName: "detailMovesStrip"
                    visible: controller.moves.length > 0
                    width: parent.width
                    // As tall as the energy column beside it, or as the cards, whichever
                    // is more.
                    height: Math.max(block.layout.movesHeight, movesHeader.height + 10 + movesList.height + 8)
                    Row {
                        id: movesHeader
                        width: parent.width
                        QmDtSelectableText { objectName: "detailMovesLabel"; textStyle: "overline"; text: "NEXT MOVES" }
                    }
                    QmDtSelectableText {
                        objectName: "detailDoneCaption"
                        anchors.right: parent.right
                        visible: controller.doneSummary.length > 0
                        textStyle: "caption"
                        color: "#34C759"
                        text: controller.doneSummary
                    }
                    // The cards in rows, as many 250-pixel cards to a row as the column
                    // holds, each row's cards widened to fill it: one card to a row in a
                    // narrow column, every card and its actions in sight, none behind a
                    // sideways scroll.
                    Flow {
                        id: movesList
                        objectName: "detailMovesList"
                        readonly property int perRow: Math.max(1, Math.floor((width + spacing) / (250 + spacing)))
                        readonly property real cardWidth: (width - spacing * (perRow - 1)) / perRow
                        anchors { left: parent.left; right: parent.right; top: movesHeader.bottom; topMargin: 10 }
                        spacing: 10
                        Repeater {
                            model: controller.moves
                            // Each move with every action of its state: "I did it", the list and
                            // "Skip" while open, its done line and "Undo" once made, "Bring it
                            // back" once set aside.
                            delegate: NextMoveCard {
                                id: moveCard
                                required property var modelData
                                width: movesList.cardWidth
                                move: modelData
                                onStatusAsked: (status) => pane.detail.setMoveStatus(moveCard.modelData.id, status)
                                onListAsked: pane.openWhen(moveCard.modelData)
                            }
                        }
                    }
                }
            }
        }

        // The recording of an entry made on a device.
        Column {
            objectName: "detailAudio"
            visible: controller.audio.length > 0
            width: parent.width
            spacing: 10
            QmDtSelectableText { textStyle: "overline"; text: "RECORDING" }
            Rectangle {
                width: parent.width
                height: audioLoader.height + 24
                radius: 10
                color: QmDt.panelBg
                border.width: 1
                border.color: QmDt.border
                // A player of its own for each recording; none for entries without one.
                Loader {
                    id: audioLoader
                    x: 12; y: 12
                    width: parent.width - 24
                    readonly property string recording: controller.audio
                    onRecordingChanged: reload()
                    Component.onCompleted: reload()
                    function reload() {
                        setSource("")
                        if (recording.length > 0)
                            setSource("qrc:/qt/qml/Quillmere/features/main/view/settings/AudioPlayerWidget.qml",
                                      { audioUrl: recording })
                    }
                }
            }
        }
    }
}
