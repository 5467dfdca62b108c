pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// One analysed entry on a page of its own (the phone layout): a top bar (back, the
// "Journal" / "Feed" switch, "Your Inner Space" for an entry with energy readings),
// then the picture, the thought card, the analysis card with the energy headline and
// wave, the next moves and, for an entry recorded on a device, its recording.
// Arguments: "entryId".
Item {
    id: screen
    objectName: "detailAnalysis"
    property var page: ({})
    readonly property string entryId: page && page.arguments && page.arguments.entryId ? page.arguments.entryId : ""
    readonly property EntryDetailController detail: controller
    property bool thoughtExpanded: false
    property bool analysisExpanded: false
    property bool navigating: false

    EntryDetailController {
        id: controller
        objectName: "detailController"
        Component.onCompleted: prepareSuggestions()
        openedFromTour: screen.showcase
        entryId: screen.entryId
        onListFailed: (message) => QmToast.showBottomSnackbar(message, "", Qt.rgba(0.84, 0.27, 0.27, 0.85), 4000)
    }
    MoveWhenSheet { id: whenSheet; onPicked: (moveId, body) => controller.addMoveToList(moveId, body) }

    // Back: the page below, or the journal when this page stands alone (shown at once,
    // as is the journal reached through the switch).
    // A second tap while one goes on does nothing (the page is gone once it went).
    function handleBackPress() {
        if (navigating)
            return
        navigating = true
        screen.forceActiveFocus()
        if (!Navigator.back())
            Navigator.replaceTop("JournalView", { initialTab: 0 }, false, false)
    }
    function navigateToJournalTab() {
        if (navigating)
            return
        navigating = true
        screen.forceActiveFocus()
        Navigator.replaceTop("JournalView", { initialTab: 1 }, false, false)
    }

    ThemedBackground { animate: false }

    Item {
        id: topBar
        objectName: "detailTopBar"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 60
        z: 2
        Rectangle { anchors.fill: parent; color: AppTheme.appBarOverlay }
        Text {
            objectName: "detailBack"
            anchors { left: parent.left; leftMargin: 18; verticalCenter: parent.verticalCenter }
            text: "\uf060"
            font.family: AppTheme.iconFontFamily
            font.styleName: "Solid"
            font.pixelSize: 18
            color: AppTheme.textPrimary
            QmTapArea {
                objectName: "detailBackTap"
                anchors.fill: parent
                anchors.margins: -8
                name: "Back"
                onTapped: screen.handleBackPress()
            }
        }
        Rectangle {
            id: tabSwitch
            anchors.centerIn: parent
            width: 200
            height: 36
            radius: 18
            color: AppTheme.inputBackground
            border.width: 1
            border.color: AppTheme.cardBorderColor
            Rectangle {
                x: 3; y: 3
                width: (parent.width - 6) / 2
                height: parent.height - 6
                radius: height / 2
                color: AppTheme.accentColor
            }
            Text {
                x: 3; y: 3
                width: (parent.width - 6) / 2
                height: parent.height - 6
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: "Journal"
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: "#FFFFFF"
            }
            Text {
                objectName: "detailFeedTab"
                x: parent.width / 2; y: 3
                width: (parent.width - 6) / 2
                height: parent.height - 6
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: "Feed"
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: AppTheme.textSecondary
                QmTapArea {
                    objectName: "detailFeedTabTap"
                    anchors.fill: parent
                    name: "Feed"
                    role: Accessible.PageTab
                    ringRadius: height / 2
                    ringColor: AppTheme.accentColor
                    onTapped: screen.navigateToJournalTab()
                }
            }
        }
        Text {
            objectName: "detailInnerSpace"
            visible: controller.hasEnergy
            anchors { right: parent.right; rightMargin: 18; verticalCenter: parent.verticalCenter }
            text: "\uf753"
            font.family: AppTheme.iconFontFamily
            font.styleName: "Solid"
            font.pixelSize: 18
            color: AppTheme.textPrimary
            HoverHandler { id: innerHover }
            ToolTip.visible: innerHover.hovered
            ToolTip.text: "Your Inner Space"
            QmTapArea {
                objectName: "detailInnerSpaceTap"
                anchors.fill: parent
                anchors.margins: -8
                name: "Your Inner Space"
                onTapped: screen.showEnergyInfoDialog()
            }
        }
    }

    Flickable {
        id: scroll
        objectName: "detailScroll"
        anchors { left: parent.left; right: parent.right; top: topBar.bottom; bottom: parent.bottom }
        contentWidth: width
        // The end of the page can always be scrolled above the floating agent button.
        contentHeight: column.height + Math.max(40, screen.assistantRoom)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column
            x: 16
            y: 16
            width: scroll.width - 32
            spacing: 16

            // The picture band; a tap, or its corner button, shows the picture whole.
            Rectangle {
                objectName: "detailPictureBand"
                visible: controller.picture.length > 0
                width: parent.width
                height: visible ? 150 : 0
                radius: 18
                color: Qt.rgba(0, 0, 0, 0.12)
                clip: true
                // Rounded at the top corners only.
                QmRoundImage {
                    id: band
                    objectName: "detailPicture"
                    anchors.fill: parent
                    radius: 18
                    squareBottom: true
                    sourceWidth: 720
                    source: controller.picture
                    visible: status === Image.Ready
                }
                TapHandler { onTapped: screen.showFullscreenImage(0) }
                Rectangle {
                    objectName: "detailPictureFullScreen"
                    anchors { right: parent.right; top: parent.top; margins: 10 }
                    width: 34
                    height: 34
                    radius: 17
                    color: Qt.rgba(0, 0, 0, 0.5)
                    Text {
                        anchors.centerIn: parent
                        text: "\uf065"
                        font.family: AppTheme.iconFontFamily
                        font.styleName: "Solid"
                        font.pixelSize: 14
                        color: "#FFFFFF"
                    }
                    QmTapArea {
                        objectName: "detailPictureFullScreenTap"
                        anchors.fill: parent
                        name: "Show the picture full screen"
                        ringRadius: 17
                        ringColor: "#FFFFFF"
                        onTapped: screen.showFullscreenImage(0)
                    }
                }
            }

            // The thought card.
            GlassCard {
                objectName: "detailThoughtCard"
                width: parent.width
                height: thought.implicitHeight + 32
                radius: 18
                Column {
                    id: thought
                    x: 16; y: 16
                    width: parent.width - 32
                    spacing: 10
                    Item {
                        width: parent.width
                        height: 22
                        Row {
                            spacing: 8
                            anchors.verticalCenter: parent.verticalCenter
                            Text {
                                objectName: "detailHeading"
                                text: controller.heading
                                font.family: AppTheme.fontFamily
                                font.pixelSize: 16
                                font.weight: Font.DemiBold
                                color: AppTheme.textPrimary
                            }
                            Rectangle {
                                objectName: "detailEditedPill"
                                visible: controller.edited
                                anchors.verticalCenter: parent.verticalCenter
                                width: editedText.implicitWidth + 14
                                height: 20
                                radius: 10
                                color: AppTheme.inputBackground
                                Text { id: editedText; anchors.centerIn: parent; text: "Edited"; font.family: AppTheme.fontFamily; font.pixelSize: 11; color: AppTheme.textSecondary }
                            }
                        }
                        Text {
                            objectName: "detailDay"
                            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                            text: controller.dayText
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 12
                            color: AppTheme.textHint
                        }
                    }
                    Text {
                        objectName: "detailThought"
                        width: parent.width
                        wrapMode: Text.WordWrap
                        maximumLineCount: screen.thoughtExpanded ? 100000 : 3
                        elide: Text.ElideRight
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 15
                        font.italic: true
                        lineHeight: 1.35
                        color: AppTheme.textPrimary
                        text: "\"" + controller.entryText + "\""
                    }
                    Rectangle {
                        objectName: "detailReadMore"
                        // The text is reckoned at 50 characters a line: more than three lines
                        // get the toggle.
                        visible: Math.ceil(controller.entryText.length / 50) > 3
                        width: moreText.implicitWidth + 18
                        height: 24
                        radius: 12
                        color: AppTheme.inputBackground
                        Text {
                            id: moreText
                            anchors.centerIn: parent
                            text: screen.thoughtExpanded ? "Read Less" : "Read More"
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 12
                            color: AppTheme.accentColor
                        }
                        QmTapArea {
                            objectName: "detailReadMoreTap"
                            anchors.fill: parent
                            name: moreText.text
                            ringRadius: 12
                            ringColor: AppTheme.accentColor
                            onTapped: screen.thoughtExpanded = !screen.thoughtExpanded
                        }
                    }
                }
            }

            // The analysis card.
            GlassCard {
                id: analysisCard
                objectName: "detailAnalysisCard"
                visible: controller.analysisText.length > 0 && !controller.processing
                width: parent.width
                height: visible ? analysis.implicitHeight + 32 : 0
                radius: 18
                Column {
                    id: analysis
                    x: 16; y: 16
                    width: parent.width - 32
                    spacing: 12
                    Item {
                        width: parent.width
                        height: 26
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Analysis"
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 16
                            font.weight: Font.DemiBold
                            color: AppTheme.textPrimary
                        }
                        Rectangle {
                            objectName: "detailChatPill"
                            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                            width: chatRow.implicitWidth + 20
                            height: 26
                            radius: 13
                            color: Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.14)
                            border.width: 1
                            border.color: AppTheme.accentColor
                            Row {
                                id: chatRow
                                anchors.centerIn: parent
                                spacing: 6
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: "\uf086"
                                    font.family: AppTheme.iconFontFamily
                                    font.styleName: "Solid"
                                    font.pixelSize: 11
                                    color: AppTheme.accentColor
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: "Chat"
                                    font.family: AppTheme.fontFamily
                                    font.pixelSize: 12
                                    font.weight: Font.DemiBold
                                    color: AppTheme.accentColor
                                }
                            }
                            QmTapArea {
                                objectName: "detailChatPillTap"
                                anchors.fill: parent
                                name: "Chat"
                                description: "Talk about this entry with your avatar"
                                ringRadius: 13
                                ringColor: AppTheme.accentColor
                                onTapped: screen.openAnalysisChatDrawer()
                            }
                        }
                    }
                    Text {
                        objectName: "detailPhoneHeadline"
                        visible: controller.headline.length > 0
                        width: parent.width
                        wrapMode: Text.WordWrap
                        text: controller.headline
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: AppTheme.textPrimary
                    }
                    // Under two centres the analysis is a plain text of three lines
                    // that can open in full.
                    Text {
                        objectName: "detailPhoneAnalysis"
                        visible: controller.chakras.length < 2
                        width: parent.width
                        wrapMode: Text.WordWrap
                        lineHeight: 1.45
                        maximumLineCount: screen.analysisExpanded ? 100000 : 3
                        elide: Text.ElideRight
                        text: controller.analysisText
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 14
                        color: AppTheme.textPrimary
                    }
                    Rectangle {
                        objectName: "detailAnalysisReadMore"
                        visible: controller.chakras.length < 2 && Math.ceil(controller.analysisText.length / 50) > 3
                        width: analysisMoreText.implicitWidth + 18
                        height: 24
                        radius: 12
                        color: AppTheme.inputBackground
                        Text {
                            id: analysisMoreText
                            anchors.centerIn: parent
                            text: screen.analysisExpanded ? "Read Less" : "Read More"
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 12
                            color: AppTheme.accentColor
                        }
                        QmTapArea {
                            objectName: "detailAnalysisReadMoreTap"
                            anchors.fill: parent
                            name: analysisMoreText.text
                            ringRadius: 12
                            ringColor: AppTheme.accentColor
                            onTapped: screen.analysisExpanded = !screen.analysisExpanded
                        }
                    }
                    // With two centres or more the text flows around the inline wave
                    // (47 % of the width, 128 to 190 wide, nine lines high); an opened
                    // centre's card stands between the text beside it and the rest.
                    Column {
                        id: wrapped
                        objectName: "detailWrappedAnalysis"
                        visible: controller.chakras.length >= 2
                        width: parent.width
                        spacing: 0
                        readonly property font textFont: Qt.font({ family: AppTheme.fontFamily, pixelSize: 14 })
                        readonly property bool restCut: layout.besideFigure && layout.rest.length > 0 && layout.restOverflows
                        WrapAroundLayout {
                            id: layout
                            text: wrapped.visible ? controller.analysisText : ""
                            font: wrapped.textFont
                            availableWidth: wrapped.width
                            gap: 12
                            minFigureWidth: 128
                            maxFigureWidth: 190
                            restMaxLines: screen.analysisExpanded ? 0 : 5
                        }
                        // Beside the wave, or under it at full width where the text
                        // would be too narrow beside it.
                        Row {
                            objectName: "wrapAroundRow"
                            visible: layout.besideFigure
                            spacing: 12
                            Item {
                                id: figureSpot
                                objectName: "wrapAroundFigure"
                                width: layout.figureWidth
                                height: layout.figureHeight
                            }
                            Text {
                                objectName: "wrapAroundHead"
                                width: Math.max(0, wrapped.width - layout.figureWidth - 12)
                                text: layout.head
                                font: wrapped.textFont
                                color: AppTheme.textPrimary
                                wrapMode: Text.Wrap
                                textFormat: Text.PlainText
                            }
                        }
                        Item {
                            id: stackedSpot
                            visible: !layout.besideFigure
                            width: wrapped.width
                            height: visible ? layout.figureHeight + 12 : 0
                        }
                        InlineEnergyWave {
                            objectName: "detailInlineWave"
                            parent: layout.besideFigure ? figureSpot : stackedSpot
                            width: layout.besideFigure ? layout.figureWidth : wrapped.width
                            height: layout.figureHeight
                            chakras: controller.chakras
                            history: controller.history
                            averages: controller.averages
                            counts: controller.counts
                            onRowTapped: (index) => controller.tapChakra(index)
                        }
                        // An opened centre's card, between the text beside the wave and the rest.
                        Item {
                            width: wrapped.width
                            height: chakraCard.visible ? chakraCard.height + 12 : 0
                            ChakraDetailCard {
                                id: chakraCard
                                y: 12
                                visible: controller.selectedChakra >= 0
                                width: parent.width
                                detail: controller.chakraDetail
                                onCloseRequested: controller.closeChakraDetail()
                                // An opened card is scrolled up from under the agent button, so
                                // its close button can be reached.
                                onVisibleChanged: if (visible) revealSoon.restart()
                                onDetailChanged: if (visible) revealSoon.restart()
                                onYChanged: if (visible) revealSoon.restart()
                                onHeightChanged: if (visible) revealSoon.restart()
                                // Once the column has laid the card out.
                                Timer {
                                    id: revealSoon
                                    interval: 0
                                    onTriggered: screen.revealAboveAssistant(chakraCard)
                                }
                            }
                        }
                        Text {
                            objectName: "wrapAroundRest"
                            visible: text.length > 0
                            width: wrapped.width
                            text: layout.besideFigure ? layout.rest : layout.text
                            font: wrapped.textFont
                            color: AppTheme.textPrimary
                            wrapMode: Text.Wrap
                            textFormat: Text.PlainText
                            maximumLineCount: layout.besideFigure && !screen.analysisExpanded ? 5 : 2147483647
                            elide: layout.besideFigure && !screen.analysisExpanded ? Text.ElideRight : Text.ElideNone
                        }
                        Item {
                            width: wrapped.width
                            height: wrappedMore.visible ? wrappedMore.height + 8 : 0
                            Rectangle {
                                id: wrappedMore
                                objectName: "detailAnalysisReadMore"
                                y: 8
                                visible: wrapped.restCut || screen.analysisExpanded
                                width: wrappedMoreText.implicitWidth + 18
                                height: 24
                                radius: 12
                                color: AppTheme.inputBackground
                                Text {
                                    id: wrappedMoreText
                                    anchors.centerIn: parent
                                    text: screen.analysisExpanded ? "Read Less" : "Read More"
                                    font.family: AppTheme.fontFamily
                                    font.pixelSize: 12
                                    color: AppTheme.accentColor
                                }
                                QmTapArea {
                                    objectName: "detailAnalysisReadMoreTap"
                                    anchors.fill: parent
                                    name: wrappedMoreText.text
                                    ringRadius: 12
                                    ringColor: AppTheme.accentColor
                                    onTapped: screen.analysisExpanded = !screen.analysisExpanded
                                }
                            }
                        }
                    }
                }
            }

            // The next moves: one card across the width, or a pager of cards with a
            // mark per move below it.
            Column {
                id: movesSection
                objectName: "detailPhoneMoves"
                visible: controller.moves.length > 0
                width: parent.width
                spacing: 10
                readonly property bool paged: controller.moves.length > 1
                readonly property color green: "#34C759"
                Row {
                    spacing: 10
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: controller.moves.length === 1 ? "Next move" : "Next moves"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                        color: AppTheme.textPrimary
                    }
                    Rectangle {
                        objectName: "detailMovesMade"
                        visible: controller.doneCaption.length > 0
                        anchors.verticalCenter: parent.verticalCenter
                        width: madeRow.implicitWidth + 16
                        height: 22
                        radius: 11
                        color: Qt.rgba(0x34 / 255, 0xC7 / 255, 0x59 / 255, 0.14)
                        Row {
                            id: madeRow
                            anchors.centerIn: parent
                            spacing: 4
                            QmFaIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                text: "\uf00c"
                                size: 10
                                color: movesSection.green
                            }
                            Text {
                                objectName: "detailMovesMadeText"
                                anchors.verticalCenter: parent.verticalCenter
                                text: controller.doneCaption
                                font.family: AppTheme.fontFamily
                                font.pixelSize: 12
                                font.weight: Font.DemiBold
                                color: movesSection.green
                            }
                        }
                    }
                }
                Column {
                    objectName: "detailSingleMove"
                    visible: controller.moves.length === 1
                    width: column.width
                    Repeater {
                        model: controller.moves.length === 1 ? controller.moves : []
                        delegate: NextMoveCard {
                            id: singleMove
                            required property var modelData
                            width: column.width
                            height: implicitHeight
                            textLines: 20
                            move: modelData
                            Behavior on height { NumberAnimation { duration: 220; easing.type: Easing.InOutQuad } }
                            onStatusAsked: (status) => controller.setMoveStatus(singleMove.modelData.id, status)
                            // Nothing to list for an entry that has no id yet.
                            onListAsked: if (singleMove.modelData.inFlight !== true && controller.entryId !== "")
                                             whenSheet.show(singleMove.modelData.id, singleMove.modelData.text,
                                                            singleMove.modelData.when)
                        }
                    }
                }
                ListView {
                    id: movePager
                    objectName: "detailMovePager"
                    visible: movesSection.paged
                    width: column.width
                    height: visible ? 216 : 0
                    orientation: ListView.Horizontal
                    snapMode: ListView.SnapOneItem
                    highlightRangeMode: ListView.StrictlyEnforceRange
                    preferredHighlightBegin: 0
                    preferredHighlightEnd: width * 0.88
                    // A turn glides, but for one the keys make: that is at once (the glide
                    // still running after a turn would bring the pager back to its page).
                    highlightMoveDuration: keysInside ? 0 : 220
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true
                    // Every change of a move hands the pager a new list, which would put it
                    // back on its first page: it stays on the page the person turned to.
                    property var pages: movesSection.paged ? controller.moves : []
                    property int keptIndex: 0
                    property bool swapping: false
                    Component.onCompleted: model = pages
                    onPagesChanged: {
                        swapping = true
                        model = pages
                        swapping = false
                        const kept = Math.min(keptIndex, count - 1)
                        if (kept > 0) {
                            const glide = highlightMoveDuration
                            highlightMoveDuration = 0
                            currentIndex = kept
                            positionViewAtIndex(kept, ListView.Beginning)
                            highlightMoveDuration = glide
                        }
                    }
                    onCurrentIndexChanged: if (!swapping) keptIndex = currentIndex
                    // Every page is kept made (an entry has a few moves), so Tab meets the
                    // pages' buttons in their order, not in the order the pages were made.
                    cacheBuffer: Math.max(0, count * width)
                    // The page whose button the keys reach is turned to at once, wholly in
                    // sight: a button on a page at the edge, or out of sight, is not left
                    // there with the keys on it.
                    // Set while a turn runs: the focus moves it makes come back here and are
                    // let be.
                    property bool turning: false
                    // The keys are on a button of a page.
                    property bool keysInside: false
                    function turnToKeys() {
                        if (turning)
                            return
                        const window = movePager.Window.window
                        let at = window ? window.activeFocusItem : null
                        while (at && at.parent !== movePager.contentItem)
                            at = at.parent
                        keysInside = !!at
                        if (!keysInside)
                            return
                        const index = indexAt(at.x + at.width / 2, at.y + at.height / 2)
                        if (index < 0 || index === currentIndex)
                            return
                        const keys = window.activeFocusItem
                        turning = true
                        // The view first, then the page: the pager holds its current page to
                        // what it shows, and would take a page set before the view back. The
                        // layout the page change leaves for the next frame is done now, and
                        // the view put on the page again, so the button is in sight at once.
                        const place = at.x - preferredHighlightBegin
                        contentX = place
                        currentIndex = index
                        forceLayout()
                        if (Math.abs(contentX - place) > 0.5)
                            contentX = place
                        // The list gives its new current page the focus of its scope, which
                        // would take the keys off the button: they go back to it.
                        if (keys && !keys.activeFocus)
                            keys.forceActiveFocus()
                        turning = false
                    }
                    Connections {
                        target: movePager.visible ? movePager.Window.window : null
                        function onActiveFocusItemChanged() { movePager.turnToKeys() }
                    }
                    delegate: Item {
                        id: page
                        required property var modelData
                        required property int index
                        width: movePager.width * 0.88
                        height: movePager.height
                        NextMoveCard {
                            id: pagedMove
                            width: parent.width - 10
                            height: Math.min(implicitHeight, parent.height)
                            textLines: 5
                            move: page.modelData
                            onStatusAsked: (status) => controller.setMoveStatus(page.modelData.id, status)
                            onListAsked: if (page.modelData.inFlight !== true && controller.entryId !== "")
                                             whenSheet.show(page.modelData.id, page.modelData.text, page.modelData.when)
                        }
                    }
                }
                Row {
                    objectName: "detailMovePageMarks"
                    visible: movesSection.paged
                    // Where the pager is, in words a screen reader says.
                    Accessible.role: Accessible.StaticText
                    Accessible.name: "Move " + (movePager.currentIndex + 1) + " of " + movePager.count
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 6
                    Repeater {
                        model: movesSection.paged ? controller.moves : []
                        delegate: Rectangle {
                            required property var modelData
                            required property int index
                            readonly property bool current: index === movePager.currentIndex
                            objectName: "detailMovePageMark_" + index
                            width: current ? 18 : 6
                            height: 6
                            radius: 3
                            color: modelData.done === true ? movesSection.green
                                   : Qt.rgba(AppTheme.textPrimary.r, AppTheme.textPrimary.g, AppTheme.textPrimary.b,
                                             current ? 0.85 : 0.22)
                            Behavior on width { NumberAnimation { duration: 220 } }
                        }
                    }
                }
            }

            // The recording of an entry made on a device.
            GlassCard {
                objectName: "detailPhoneAudio"
                visible: controller.audio.length > 0
                width: parent.width
                height: visible ? audioLoader.height + 32 : 0
                radius: 18
                Loader {
                    id: audioLoader
                    x: 16; y: 16
                    width: parent.width - 32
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

            // Edit and Delete.
            Row {
                objectName: "detailActions"
                width: parent.width
                height: 48
                spacing: 12
                Repeater {
                    model: [{ key: "Edit", icon: "\uf303" }, { key: "Delete", icon: "\uf2ed" }]
                    delegate: Rectangle {
                        id: action
                        required property var modelData
                        readonly property bool isEdit: modelData.key === "Edit"
                        readonly property bool enabledNow: isEdit ? !controller.saving : !controller.deleting
                        objectName: "detail" + modelData.key
                        width: (column.width - 12) / 2
                        height: 48
                        radius: 14
                        color: AppTheme.inputBackground
                        opacity: enabledNow ? 1 : 0.5
                        Row {
                            anchors.centerIn: parent
                            spacing: 8
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: action.modelData.icon
                                font.family: AppTheme.iconFontFamily
                                font.styleName: "Solid"
                                font.pixelSize: 14
                                color: action.isEdit ? AppTheme.accentColor : "#E5484D"
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: action.modelData.key
                                font.family: AppTheme.fontFamily
                                font.pixelSize: 14
                                font.weight: Font.DemiBold
                                color: AppTheme.textPrimary
                            }
                        }
                        QmTapArea {
                            objectName: "detail" + action.modelData.key + "Tap"
                            anchors.fill: parent
                            enabled: action.enabledNow
                            name: action.modelData.key
                            ringRadius: action.radius
                            ringColor: AppTheme.accentColor
                            onTapped: action.isEdit ? screen.showEditEntrySheet() : screen.askToDelete()
                        }
                    }
                }
            }
        }
    }

    FloatingAIAssistantButton {
        id: assistant
        // In the first-use tour the button stays put and opens the assistant itself.
        fixed: screen.showcase
        tapAction: screen.showcase ? screen.openAssistantOnboardingFlow : screen.openAnalysisChatDrawer
    }
    // How far the agent button reaches up from the bottom of the scrolling area (0
    // while it is not shown), with a margin.
    readonly property real assistantRoom: assistant.placement && assistant.placement.fits
        ? Math.max(0, scroll.y + scroll.height - assistant.placement.y) + 12 : 0
    // A control of the page that the keys reach is scrolled wholly into sight, above the
    // agent button.
    Connections {
        target: screen.visible ? screen.Window.window : null
        function onActiveFocusItemChanged() { screen.revealKeys() }
    }
    function revealKeys() {
        const window = screen.Window.window
        const at = window ? window.activeFocusItem : null
        let inside = at
        while (inside && inside !== scroll.contentItem)
            inside = inside.parent
        if (!at || !inside)
            return
        const top = at.mapToItem(scroll.contentItem, 0, 0).y
        const bottom = top + at.height
        const room = scroll.height - screen.assistantRoom
        const end = Math.max(0, scroll.contentHeight - scroll.height)
        if (top < scroll.contentY)
            scroll.contentY = Math.max(0, top - 12)
        else if (bottom > scroll.contentY + room)
            scroll.contentY = Math.min(end, bottom - room + 12)
    }
    // Scrolls the page just enough for item's bottom to stand above the agent button.
    function revealAboveAssistant(item) {
        if (!item || !item.visible || item.height <= 0)
            return
        const bottom = item.mapToItem(scroll.contentItem, 0, item.height).y
        const limit = scroll.contentY + scroll.height - screen.assistantRoom
        if (bottom <= limit)
            return
        const end = Math.max(0, scroll.contentHeight - scroll.height)
        scroll.contentY = Math.min(end, scroll.contentY + bottom - limit)
    }
    // Where the agent button sits, for the tour's ring.
    Item {
        id: agentSpot
        x: assistant.placement ? assistant.placement.x : 0
        y: assistant.placement ? assistant.placement.y : 0
        width: assistant.placement ? assistant.placement.size : 0
        height: width
    }

    // ---- the first-use tour's last steps (opened from the journal's tour) ----
    readonly property bool showcase: page && page.arguments && page.arguments.showcase === true
    Component.onCompleted: if (showcase) controller.startTour()
    property Item tourTarget: null
    function pointTour() {
        const step = controller.tourStep
        const target = step === "analysis" ? analysisCard : step === "moves" ? movesSection
                     : step === "agent" ? agentSpot : null
        if (target && target !== agentSpot) {
            const end = Math.max(0, scroll.contentHeight - scroll.height)
            scroll.contentY = Math.max(0, Math.min(end, target.y + column.y - 60))
        }
        tourTarget = target
    }
    Connections {
        target: controller
        function onTourChanged() { screen.pointTour() }
    }
    function tourTapped() {
        const ending = controller.tourStep === "agent"
        controller.tourTapped()
        if (ending)
            openAssistantOnboardingFlow()
    }
    // The agent chat with the entry as its context and no messages.
    function openAssistantOnboardingFlow() {
        const opening = controller.assistantOnboarding()
        if (Object.keys(opening).length > 0)
            Navigator.push("AgentChatPage", opening)
    }
    FeatureTourOverlay {
        anchors.fill: parent
        z: 40
        target: screen.tourTarget
        text: controller.tourText
        dim: controller.tourStep === "agent" ? 0.75 : 0.7
        round: controller.tourStep === "agent"
        onTargetTapped: screen.tourTapped()
    }

    // The agent chat on a new conversation that starts with the entry and its analysis.
    function openAnalysisChatDrawer() {
        if (navigating)
            return
        const opening = controller.analysisChat()
        if (Object.keys(opening).length > 0)
            Navigator.push("AgentChatPage", opening)
    }

    // The entry's pictures over the whole page.
    function showFullscreenImage(at) {
        if (controller.picture.length > 0)
            pictureViewer.open(at)
    }
    PictureViewer {
        id: pictureViewer
        anchors.fill: parent
        z: 30
        sources: controller.picture.length > 0 ? [controller.picture] : []
        onClosed: screen.forceActiveFocus()
    }

    Connections {
        target: controller
        function onNotice(message, good, ms) {
            QmToast.showBottomSnackbar(message, "", good ? Qt.rgba(0.19, 0.64, 0.42, 0.9) : Qt.rgba(0.84, 0.27, 0.27, 0.85), ms)
        }
        function onEditDone() { screen.editing = false }
        function onCloseRequested() { screen.handleBackPress() }
    }

    // The edit sheet: the entry's text in a field, Cancel and Save.
    property bool editing: false
    // The height a two-line message takes at the bottom of the window, with its margins.
    readonly property real messageRoom: QmScale.h(96)
    // The surface the last snack bar went to; it shows a message while its
    // "shownEntry" is set (until the message has slid away).
    property var messageSurface: null
    readonly property bool messageShowing: messageSurface !== null && messageSurface.shownEntry !== null
                                           && messageSurface.shownEntry !== undefined
    Connections {
        target: QmToast
        function onShown(surface, entry) {
            if (entry.family === "snackbar")
                screen.messageSurface = surface
        }
    }
    // Open, the sheet takes the keys into its field; Tab goes round its own controls;
    // closed, the keys go back to whatever had them before (the "Edit" button when the
    // keys opened it).
    function showEditEntrySheet() {
        editField.text = controller.entryText
        editing = true
    }
    // Cancel, the close mark, a tap beside the sheet and Escape all close it unsaved;
    // nothing closes it while a save goes on.
    function cancelEditSheet() {
        if (!controller.saving)
            editing = false
    }
    // A button of the sheet or of the delete question, drawn by hand: a click, Enter or
    // Space presses it; Tab reaches it with a ring round it.
    component SheetButton: Rectangle {
        id: sheetButton
        property string label: ""
        property color fill: AppTheme.inputBackground
        property color ink: AppTheme.textPrimary
        property bool busy: false
        property bool active: true
        readonly property Item keys: buttonTap
        signal pressed()
        height: 44
        radius: 12
        color: sheetButton.fill
        opacity: sheetButton.active ? 1 : 0.5
        Text {
            visible: !sheetButton.busy
            anchors.centerIn: parent
            text: sheetButton.label
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: sheetButton.ink
        }
        BusyIndicator {
            visible: sheetButton.busy
            running: visible
            anchors.centerIn: parent
            width: 22; height: 22
        }
        QmTapArea {
            id: buttonTap
            objectName: sheetButton.objectName + "Tap"
            anchors.fill: parent
            anchors.margins: -3
            enabled: sheetButton.active
            name: sheetButton.label
            ringRadius: sheetButton.radius + 3
            ringColor: AppTheme.accentColor
            onTapped: sheetButton.pressed()
        }
    }
    QmModalScope {
        id: editModal
        objectName: "editSheetScrim"
        anchors.fill: parent
        z: 20
        visible: screen.editing
        firstKey: editField
        // Escape closes the sheet as Cancel does.
        onDismissed: screen.cancelEditSheet()
        Rectangle { anchors.fill: parent; color: Qt.rgba(0, 0, 0, 0.4) }
        MouseArea { anchors.fill: parent; onClicked: screen.cancelEditSheet() }
        Rectangle {
            objectName: "editSheet"
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            // The window's messages come up at the bottom: while one of this page's
            // shows, the sheet stands above it so that both can be read and used.
            anchors.bottomMargin: screen.messageShowing ? screen.messageRoom : 0
            Behavior on anchors.bottomMargin { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
            height: sheetColumn.implicitHeight + 40
            radius: 22
            color: AppTheme.sheetBackground
            // Taps on the sheet outside the field only take the keyboard away.
            MouseArea { anchors.fill: parent; onClicked: sheetColumn.forceActiveFocus() }
            Column {
                id: sheetColumn
                x: 20; y: 20
                width: parent.width - 40
                spacing: 14
                Item {
                    width: parent.width
                    height: 28
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Edit Entry"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 18
                        font.weight: Font.DemiBold
                        color: AppTheme.textPrimary
                    }
                    Text {
                        objectName: "editSheetClose"
                        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                        text: "\u00d7"
                        font.pixelSize: 24
                        color: AppTheme.textSecondary
                        QmTapArea {
                            objectName: "editSheetCloseTap"
                            anchors.fill: parent
                            anchors.margins: -8
                            name: "Close without saving"
                            ringRadius: width / 2
                            ringColor: AppTheme.accentColor
                            onTapped: screen.cancelEditSheet()
                        }
                    }
                }
                Rectangle {
                    width: parent.width
                    // Four to ten lines.
                    height: Math.min(Math.max(editField.implicitHeight, 4 * 21), 10 * 21) + 20
                    radius: 12
                    color: AppTheme.inputBackground
                    // The field's ring: its edge drawn in the accent while it has the keys.
                    border.width: editField.activeFocus ? 2 : 1
                    border.color: editField.activeFocus ? AppTheme.accentColor : AppTheme.cardBorderColor
                    TextArea {
                        id: editField
                        objectName: "editField"
                        anchors.fill: parent
                        anchors.margins: 4
                        wrapMode: TextEdit.Wrap
                        placeholderText: "Update your entry..."
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 15
                        color: AppTheme.textPrimary
                        background: null
                        Accessible.name: "Your entry"
                        // Tab goes on to the sheet's next control instead of typing a tab
                        // (Shift+Tab comes as Backtab, or as Tab with Shift held).
                        Keys.onTabPressed: event => editModal.step(!(event.modifiers & Qt.ShiftModifier))
                        Keys.onBacktabPressed: editModal.step(false)
                    }
                }
                Row {
                    width: parent.width
                    spacing: 12
                    SheetButton {
                        objectName: "editSheetCancel"
                        width: (sheetColumn.width - 12) / 2
                        label: "Cancel"
                        active: !controller.saving
                        onPressed: screen.cancelEditSheet()
                    }
                    SheetButton {
                        objectName: "editSheetSave"
                        width: (sheetColumn.width - 12) / 2
                        label: "Save"
                        fill: AppTheme.accentColor
                        ink: "#FFFFFF"
                        busy: controller.saving
                        active: !controller.saving
                        onPressed: controller.saveEditText(editField.text)
                    }
                }
            }
        }
    }

    // Deleting: a question first, then a spinner nobody can dismiss until it is over.
    // The question takes the keys onto its Cancel; Tab goes round its two answers;
    // cancelled, the keys go back to whatever had them before (the "Delete" button
    // when the keys asked).
    property bool confirmingDelete: false
    function askToDelete() { confirmingDelete = true }
    function cancelDelete() {
        if (!controller.deleting)
            confirmingDelete = false
    }
    QmModalScope {
        id: deleteModal
        objectName: "deleteScrim"
        anchors.fill: parent
        z: 21
        visible: screen.confirmingDelete || controller.deleting
        firstKey: deleteCancel.keys
        // Escape answers the question as Cancel does.
        onDismissed: screen.cancelDelete()
        Rectangle { anchors.fill: parent; color: Qt.rgba(0, 0, 0, 0.5) }
        // Takes every tap while shown.
        MouseArea { anchors.fill: parent; onClicked: screen.cancelDelete() }
        Rectangle {
            objectName: "deleteDialog"
            visible: screen.confirmingDelete && !controller.deleting
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 360)
            height: deleteColumn.implicitHeight + 40
            radius: 18
            color: AppTheme.sheetBackground
            MouseArea { anchors.fill: parent }
            Column {
                id: deleteColumn
                x: 20; y: 20
                width: parent.width - 40
                spacing: 14
                Text {
                    text: "Delete Entry"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                    color: AppTheme.textPrimary
                }
                Text {
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: "Are you sure you want to delete this story entry? This action cannot be undone."
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    color: AppTheme.textSecondary
                }
                Row {
                    anchors.right: parent.right
                    spacing: 12
                    SheetButton {
                        id: deleteCancel
                        objectName: "deleteCancel"
                        width: 96
                        height: 40
                        label: "Cancel"
                        onPressed: screen.cancelDelete()
                    }
                    SheetButton {
                        objectName: "deleteConfirm"
                        width: 96
                        height: 40
                        label: "Delete"
                        ink: "#E5484D"
                        // The deletion starts first, so that the barrier stays up from
                        // the question to the spinner; the keys wait on it meanwhile.
                        onPressed: {
                            controller.deleteThisEntry()
                            screen.confirmingDelete = false
                            if (controller.deleting)
                                deleteModal.forceActiveFocus()
                        }
                    }
                }
            }
        }
        Rectangle {
            objectName: "deleteProgress"
            visible: controller.deleting
            anchors.centerIn: parent
            width: 220
            height: 120
            radius: 18
            color: AppTheme.sheetBackground
            Column {
                anchors.centerIn: parent
                spacing: 12
                BusyIndicator { anchors.horizontalCenter: parent.horizontalCenter; running: controller.deleting }
                Text {
                    text: "Deleting entry..."
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    color: AppTheme.textPrimary
                }
            }
        }
    }

    // "Your Inner Space", over everything while open; made afresh each time.
    function showEnergyInfoDialog() {
        innerSpace.setSource("qrc:/qt/qml/Quillmere/features/journal/InnerUniverseDialog.qml", { entryId: screen.entryId, backdrop: scroll })
    }
    Loader {
        id: innerSpace
        objectName: "innerSpaceLayer"
        anchors.fill: parent
        z: 10
    }
    Connections {
        target: innerSpace.item
        ignoreUnknownSignals: true
        function onClosed() { innerSpace.source = "" }
    }
}
