pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// One activity card on the activity page: its title, the status line that follows its
// run, its due time or the control at its end, and its actions in a menu (a hover
// button on wide windows, a long press below 620). Inside a grouped list the slot
// flags draw the cards of one group as one rounded box with dividers. The board names
// the view "row_" and the card id.
Item {
    id: root

    // ---- inputs (the model's) ----
    property QtObject controller: null
    property string cardId: ""
    // "full", "timeOnly" or "dayFirst".
    property string timeBlock: "full"
    property bool hasSlot: false
    property bool slotFirst: false
    property bool slotLast: false
    property bool slotNotFirst: false
    property bool slotFramed: false
    property bool focused: false
    // The window is at least 620 wide: a hover menu; else a long-press menu.
    property bool wide: Window.width >= 620

    // Opens the card editor for the card.
    signal editRequested(string cardId)

    readonly property ActivityTaskCardModel model: m
    // The view's own state.
    property bool hovered: false
    // The actions menu is open.
    readonly property bool menuShown: menuLoader.item !== null && (menuLoader.item as Menu).visible
    readonly property bool showMore: m.wide && m.hasActions
    // The watch-live control: touch size on narrow windows and phones.
    readonly property real watchSize: (Window.width > 0 && Window.width < 600) || Qt.platform.os === "android"
                                      || Qt.platform.os === "ios" ? 44 : 30

    // A card the controller no longer has draws nothing.
    visible: m.found
    implicitWidth: 360
    implicitHeight: m.found ? box.height + m.marginBottom : 0

    // The card's model, declared first: its inputs are bound before the view's bindings
    // read it, so that they read what it shows once.
    ActivityTaskCardModel {
        id: m
        controller: root.controller
        cardId: root.cardId
        timeBlock: root.timeBlock
        hasSlot: root.hasSlot
        slotFirst: root.slotFirst
        slotLast: root.slotLast
        slotNotFirst: root.slotNotFirst
        slotFramed: root.slotFramed
        focused: root.focused
        wide: root.wide
        onEditRequested: id => root.editRequested(id)
        onAssignMenuRequested: {
            if (assignLoader.item === null)
                assignLoader.source = "AssignMenu.qml"
            (assignLoader.item as Popup).open()
        }
        onRequestDialogRequested: {
            (root.made(askLoader, "ActivityTaskCardAskDialog.qml") as Popup).open()
        }
        onRequestDialogDone: {
            if (askLoader.item)
                (askLoader.item as Popup).close()
        }
    }

    // ---- the frame ----
    Item {
        id: box
        objectName: "row_frame"
        width: root.width
        height: (m.isRequest ? requestRow.implicitHeight : body.implicitHeight) + 2 * m.insetY
        clip: true

        readonly property int radius: Math.max(m.radiusTop, m.radiusBottom)
        readonly property bool anyBorder: m.borderLeft || m.borderRight || m.borderTop || m.borderBottom
        // A side whose corners stay square, or that has no border line, reaches past the
        // clip so that its rounding and its line are not drawn.
        readonly property bool cutTop: (radius > 0 && m.radiusTop === 0) || (anyBorder && !m.borderTop)
        readonly property bool cutBottom: (radius > 0 && m.radiusBottom === 0) || (anyBorder && !m.borderBottom)
        readonly property color lineColor: m.borderAccent ? AppTheme.accentColor : AppTheme.cardBorderColor

        Rectangle {
            objectName: "row_fill"
            x: 0
            y: box.cutTop ? -(box.radius + 2) : 0
            width: box.width
            height: box.height + (box.cutTop ? box.radius + 2 : 0) + (box.cutBottom ? box.radius + 2 : 0)
            radius: box.radius
            color: AppTheme.cardColor
            border.width: box.anyBorder ? 1 : 0
            border.color: box.lineColor
        }
        Rectangle {
            visible: m.borderTop && box.cutTop
            width: box.width
            height: 1
            color: box.lineColor
        }
        Rectangle {
            visible: m.borderBottom && box.cutBottom
            y: box.height - 1
            width: box.width
            height: 1
            color: box.lineColor
        }
        Rectangle {
            objectName: "row_divider"
            visible: m.divider
            x: 64
            width: Math.max(0, box.width - 64)
            height: 1
            color: AppTheme.cardBorderColor
        }

        HoverHandler {
            enabled: root.wide
            onHoveredChanged: root.hovered = hovered
        }
        // Taps on the body, under the controls: a control takes its own presses.
        Item {
            objectName: "row_body"
            anchors.fill: parent
            TapHandler {
                enabled: !m.isRequest
                onTapped: {
                    if (!m.busy)
                        m.open()
                }
                onLongPressed: {
                    if (!root.wide && !m.busy && m.hasActions) {
                        const at = root.mapFromItem(null, point.scenePosition.x, point.scenePosition.y)
                        root.openMenuAt(at.x, at.y)
                    }
                }
            }
        }

        Loader {
            id: requestRow
            active: m.isRequest
            visible: m.isRequest
            x: m.insetX
            y: m.insetY
            width: box.width - 2 * m.insetX
            source: "ActivityTaskCardRequest.qml"
        }
        Binding { target: requestRow.item; when: requestRow.item !== null; property: "width"; value: requestRow.width }
        Binding { target: requestRow.item; when: requestRow.item !== null; property: "card"; value: m }
        Binding { target: requestRow.item; when: requestRow.item !== null; property: "withMore"; value: root.showMore }
        Binding { target: requestRow.item; when: requestRow.item !== null; property: "moreShown"; value: root.hovered || root.menuShown }
        Connections {
            target: requestRow.item
            ignoreUnknownSignals: true
            function onMoreClicked(target) { root.openMenuUnder(target) }
        }

        Item {
            id: body
            visible: !m.isRequest
            x: m.insetX
            y: m.insetY
            width: box.width - 2 * m.insetX
            implicitHeight: Math.max(face.height, textColumn.implicitHeight, trailingSlot.implicitHeight, moreSlot.height)

            ActivityFace {
                id: face
                objectName: "row_face"
                card: m.cardData
                ringColor: AppTheme.cardColor
            }

            Column {
                id: textColumn
                x: face.width + 12
                width: body.width - x - trailingSlot.width - 10 - (root.showMore ? moreSlot.width + 4 : 0)
                spacing: 0

                Text {
                    id: titleText
                    objectName: "row_title"
                    width: textColumn.width
                    text: m.title
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    lineHeight: 1.3
                    color: AppTheme.textPrimary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    HoverHandler { id: titleHover }
                    ToolTip.visible: titleHover.hovered && m.titleTooltip.length > 0
                    ToolTip.delay: 600
                    ToolTip.text: m.titleTooltip
                }

                Loader {
                    id: askLine
                    active: m.isAskCard
                    visible: active
                    width: textColumn.width
                    source: "../../../requests/ActivityAsk.qml"
                }
                Binding { target: askLine.item; when: askLine.item !== null; property: "width"; value: textColumn.width }
                Binding { target: askLine.item; when: askLine.item !== null; property: "card"; value: m.cardData }

                Item {
                    width: 1
                    height: 3
                    visible: statusLine.visible
                }

                Row {
                    id: statusLine
                    objectName: "row_status"
                    visible: m.statusParts.length > 0
                    width: textColumn.width
                    spacing: m.leadingMark === "dot" || m.leadingMark === "dot_retrying" ? 7 : 6

                    FontMetrics {
                        id: statusMetrics
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 13
                        font.weight: Font.Medium
                    }
                    Rectangle {
                        objectName: "row_dot"
                        visible: m.leadingMark === "dot" || m.leadingMark === "dot_retrying"
                        y: Math.round((statusMetrics.height - height) / 2)
                        width: 7
                        height: 7
                        radius: 3.5
                        color: m.leadingMark === "dot_retrying" ? AppTheme.textHint : AppTheme.successColor
                    }
                    // The check of a done card or the arrows of a repeating one.
                    QmIcon {
                        objectName: m.leadingMark === "check" ? "row_check" : "row_repeat"
                        visible: m.leadingMark === "check" || m.leadingMark === "repeat"
                        y: Math.round((statusMetrics.height - 16) / 2)
                        size: 16
                        color: m.leadingMark === "check" ? AppTheme.successColor : AppTheme.textSecondary
                        markup: !visible ? "" : m.leadingMark === "check" ? '<path d="M20 6 9 17l-5-5"/>'
                              : '<path d="m17 2 4 4-4 4"/><path d="M3 11v-1a4 4 0 0 1 4-4h14"/><path d="m7 22-4-4 4-4"/><path d="M21 13v1a4 4 0 0 1-4 4H3"/>'
                    }
                    ActivityMetaLine {
                        id: statusText
                        objectName: "row_status_text"
                        readonly property real markWidth: m.leadingMark === "" ? 0 : (m.leadingMark.startsWith("dot") ? 14 : 22)
                        width: statusLine.width - markWidth
                        parts: m.statusParts
                        droppable: m.stepText
                        font: statusMetrics.font
                        color: AppTheme.textSecondary
                        HoverHandler { id: statusHover }
                        ToolTip.visible: statusHover.hovered && m.sinceTooltip.length > 0
                        ToolTip.delay: 600
                        ToolTip.text: m.sinceTooltip
                    }
                }

                Item {
                    width: 1
                    height: 6
                    visible: m.busy
                }
                Loader {
                    active: m.busy
                    visible: m.busy
                    width: textColumn.width
                    height: 2
                    source: "ActivityCardBusyBar.qml"
                }
                Text {
                    objectName: "row_error"
                    visible: m.error.length > 0
                    width: textColumn.width
                    topPadding: 4
                    text: m.error
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: AppTheme.dangerColor
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 12
                }
            }

            // The hover menu button.
            ActivityCardMoreButton {
                id: moreSlot
                visible: root.showMore
                x: textColumn.x + textColumn.width + 4
                anchors.verticalCenter: parent.verticalCenter
                shown: root.hovered || root.menuShown
                enabled: !m.busy
                tooltip: m.moreActionsTooltip
                onClicked: root.openMenuUnder(moreSlot.target)
            }

            // The control at the card's end.
            Item {
                id: trailingSlot
                x: body.width - width
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: trailingContent.implicitWidth
                implicitHeight: trailingContent.implicitHeight
                width: implicitWidth
                height: implicitHeight

                Item {
                    id: trailingContent
                    readonly property WatchLiveButton watchButton: watch.item as WatchLiveButton
                    readonly property bool watching: m.trailing === "chevron" && watchButton !== null && watchButton.visible
                    implicitWidth: watching ? watchButton.implicitWidth
                                 : m.trailing === "time" ? timeColumn.implicitWidth
                                 : m.trailing === "anytime" ? anytimeText.implicitWidth
                                 : m.trailing === "" ? 0 : 22
                    implicitHeight: watching ? watchButton.implicitHeight
                                  : m.trailing === "time" ? timeColumn.implicitHeight
                                  : m.trailing === "anytime" ? anytimeText.implicitHeight
                                  : m.trailing === "" ? 0 : 22

                    // A working card's computer, on wide windows.
                    // Made only for a working card with a computer to watch.
                    Loader {
                        id: watch
                        active: root.wide && m.trailing === "chevron" && m.watchExecutor.length > 0
                        anchors.centerIn: parent
                        source: "../parts/WatchLiveButton.qml"
                    }
                    Binding { target: trailingContent.watchButton; when: trailingContent.watchButton !== null; property: "objectName"; value: "row_watch" }
                    Binding { target: trailingContent.watchButton; when: trailingContent.watchButton !== null; property: "executor"; value: m.watchExecutor }
                    Binding { target: trailingContent.watchButton; when: trailingContent.watchButton !== null; property: "showLabel"; value: false }
                    Binding { target: trailingContent.watchButton; when: trailingContent.watchButton !== null; property: "size"; value: root.watchSize }
                    // The chevron of a working card, the pause of a paused one, the
                    // computer of one that waits for a computer.
                    QmIcon {
                        readonly property string mark: m.trailing === "chevron" && !trailingContent.watching ? "chevron"
                                                     : m.trailing === "pause" || m.trailing === "computer" ? m.trailing : ""
                        objectName: mark === "chevron" ? "row_chevron" : mark === "pause" ? "row_paused" : "row_needs_computer"
                        visible: mark.length > 0
                        anchors.centerIn: parent
                        size: mark === "computer" ? 20 : 22
                        color: mark === "chevron" ? AppTheme.textHint : AppTheme.textSecondary
                        markup: mark === "chevron" ? '<path d="m9 18 6-6-6-6"/>'
                              : mark === "pause" ? '<circle cx="12" cy="12" r="10"/><path d="M10 15V9"/><path d="M14 15V9"/>'
                              : mark === "computer" ? '<rect x="2" y="3" width="20" height="14" rx="2"/><path d="M8 21h8"/><path d="M12 17v4"/>'
                              : ""
                    }
                    Text {
                        id: anytimeText
                        objectName: "row_anytime"
                        visible: m.trailing === "anytime"
                        anchors.right: parent.right
                        text: m.anytimeText
                        lineHeight: 1.3
                        color: AppTheme.textHint
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 12
                    }
                    Column {
                        id: timeColumn
                        objectName: "row_time"
                        visible: m.trailing === "time"
                        anchors.right: parent.right
                        Text {
                            objectName: "row_time_top"
                            anchors.right: parent.right
                            horizontalAlignment: Text.AlignRight
                            text: m.timeTop
                            lineHeight: 1.25
                            color: m.timeOverdue ? AppTheme.dangerColor : AppTheme.textPrimary
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 15
                            font.weight: Font.DemiBold
                        }
                        Text {
                            objectName: "row_time_bottom"
                            visible: m.timeBottom.length > 0
                            anchors.right: parent.right
                            horizontalAlignment: Text.AlignRight
                            text: m.timeBottom
                            lineHeight: 1.3
                            color: m.timeOverdue ? AppTheme.dangerColor : AppTheme.textSecondary
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 12
                        }
                    }
                }
            }
        }
    }

    // Opens the menu under a button, its right edge at the button's.
    function openMenuUnder(target) {
        const menu = root.made(menuLoader, "ActivityTaskCardMenu.qml") as Menu
        const below = target.mapToItem(root, target.width, target.height)
        root.openMenuAt(below.x - menu.width, below.y)
    }

    // Opens the menu of the card's actions with its top left corner at (x, y) of the card.
    function openMenuAt(x, y) {
        const menu = root.made(menuLoader, "ActivityTaskCardMenu.qml") as Menu
        menu.x = Math.max(0, x)
        menu.y = y
        menu.open()
    }

    // ---- the menu of the card's actions, the ask dialog, the assign menu ----
    // Each is made when it is first opened (most cards never open theirs) and kept, so a
    // chosen entry outlives the menu's closing.
    Loader {
        id: menuLoader
    }
    Loader {
        id: askLoader
    }
    Loader {
        id: assignLoader
    }
    Connections {
        target: assignLoader.item
        ignoreUnknownSignals: true
        function onChosen(id) { m.chooseAssignee(id) }
        function onClosed() { m.chooseAssignee("") }
    }
    Binding { target: assignLoader.item; when: assignLoader.item !== null; property: "entries"; value: m.assignees }
    Binding { target: assignLoader.item; when: assignLoader.item !== null; property: "title"; value: m.assignTitle }

    // The item of a loader, made on first use with the card's model.
    function made(loader, source) {
        if (loader.item === null)
            loader.setSource(source, { card: m })
        return loader.item
    }
}
