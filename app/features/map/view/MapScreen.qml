pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The life map: one day on our own tile map with its dotted path and numbered pins,
// a date pill to change the day, and a sheet with the day's summary or the open
// place. The screen owns its controller; the day follows the workspace day.
Item {
    id: screen
    objectName: "mapScreen"
    property var page: ({})
    // Given by a host that shows the map in a panel: a close action, and an action that
    // enlarges or shrinks the panel (with whether it is enlarged now).
    property var closeAction: null
    property var expanded: null
    property var toggleExpandAction: null
    // A full page pushed over another can go back; the workspace's own page cannot.
    readonly property bool canGoBack: Navigator.canGoBack()
    readonly property MapViewController controller: map
    readonly property alias canvas: canvas
    readonly property alias sheetFraction: sheet.fraction

    MapViewController { id: map }

    Rectangle { anchors.fill: parent; color: AppTheme.solidBackgroundColor }

    MapCanvasItem {
        id: canvas
        objectName: "mapCanvas"
        anchors.fill: parent
        dark: !AppTheme.isLightMode
        accent: AppTheme.accentColor
        background: AppTheme.solidBackgroundColor
        gridColor: AppTheme.dividerColor
        raisedCardColor: AppTheme.cardColorElevated
        cardColor: AppTheme.cardColor
        primaryText: AppTheme.textPrimary
        secondaryText: AppTheme.textSecondary
        iconFontFamily: AppTheme.iconFontFamily
        path: map.path
        pins: map.pins
    }

    // Pans, zooms, taps a pin or the map (which closes the open place).
    MouseArea {
        objectName: "mapGestures"
        anchors.fill: parent
        property point last
        property bool moved: false
        onPressed: mouse => { last = Qt.point(mouse.x, mouse.y); moved = false }
        onPositionChanged: mouse => {
            const dx = mouse.x - last.x, dy = mouse.y - last.y
            if (Math.abs(dx) + Math.abs(dy) > 2)
                moved = true
            canvas.pan(dx, dy)
            last = Qt.point(mouse.x, mouse.y)
        }
        onClicked: mouse => {
            if (moved)
                return
            const id = canvas.placeAt(mouse.x, mouse.y)
            if (id.length > 0)
                screen.openPlace(id)
            else
                map.closePlace()
        }
        onWheel: wheel => canvas.zoomBy(wheel.angleDelta.y / 240, wheel.x, wheel.y)
    }
    // The map by the keys: Tab reaches it (a ring round the part above the sheet), the
    // arrows move it a step, plus and minus zoom about its middle and Home shows the
    // whole day again.
    Item {
        id: mapKeys
        objectName: "mapKeys"
        anchors.fill: parent
        activeFocusOnTab: true
        Accessible.role: Accessible.Graphic
        Accessible.name: "Map of the day"
        Accessible.description: "Arrows move the map, plus and minus zoom, Home shows the whole day"
        Accessible.focusable: true
        readonly property real step: 120
        Keys.onPressed: (event) => {
            const middleX = width / 2, middleY = height * (1 - sheet.fraction) / 2
            switch (event.key) {
            case Qt.Key_Left: canvas.pan(step, 0); break
            case Qt.Key_Right: canvas.pan(-step, 0); break
            case Qt.Key_Up: canvas.pan(0, step); break
            case Qt.Key_Down: canvas.pan(0, -step); break
            case Qt.Key_Plus:
            case Qt.Key_Equal: canvas.zoomBy(1, middleX, middleY); break
            case Qt.Key_Minus: canvas.zoomBy(-1, middleX, middleY); break
            case Qt.Key_Home: screen.frame(map.distinctPath); break
            default: return
            }
            event.accepted = true
        }
        Rectangle {
            objectName: "focusRing"
            x: 4
            y: 4
            width: parent.width - 8
            height: Math.max(0, parent.height * (1 - sheet.fraction) - 8)
            radius: 12
            color: "transparent"
            border.width: 2
            border.color: AppTheme.textPrimary
            visible: mapKeys.activeFocus
        }
    }
    // Each pin is a Tab stop after the map, lying over the pin as drawn: named by its
    // place and the times of its stays, ringed round the pin, Enter or Space opens its
    // place as a click does. It takes no mouse button: a click goes on to the map's
    // gestures, which find the pin under it themselves. A pin reached outside the part
    // above the sheet is moved into the middle of that part.
    Repeater {
        model: canvas.pins
        delegate: QmTapArea {
            id: pinStop
            required property var modelData
            required property int index
            readonly property rect box: canvas.pinBoxes[index] ?? Qt.rect(0, 0, 0, 0)
            objectName: "mapPin_" + modelData.id
            acceptedButtons: Qt.NoButton
            // Round the pin as drawn: its circle from a little below the top of the box a
            // tap meets, and its label chip under the circle, below the box.
            x: box.x
            y: box.y + 2
            width: box.width
            height: box.height + 30
            name: modelData.name ?? ""
            description: "Pin " + modelData.number + " on the map"
            ringRadius: 14
            onTapped: screen.openPlace(modelData.id)
            onActiveFocusChanged: if (activeFocus) screen.bringPinIntoView(pinStop)
        }
    }
    function bringPinIntoView(pin) {
        const seen = height * (1 - sheet.fraction)
        const middleX = pin.x + pin.width / 2, middleY = pin.y + pin.height * 0.75
        if (middleX < 24 || middleX > width - 24 || pin.y < 64 || pin.y + pin.height > seen - 8)
            canvas.pan(width / 2 - middleX, seen / 2 - middleY)
    }
    // Two fingers on a touch screen, or a touchpad's pinch, zoom about their middle: a
    // doubled spread is one zoom step.
    PinchHandler {
        id: pinch
        objectName: "mapPinch"
        target: null
        property real lastScale: 1
        onActiveChanged: lastScale = pinch.scale
        onScaleChanged: {
            if (!active || lastScale <= 0 || pinch.scale <= 0)
                return
            canvas.zoomBy(Math.log2(pinch.scale / lastScale), centroid.position.x, centroid.position.y)
            lastScale = pinch.scale
        }
    }

    // Fits the camera to the positions (none: nothing to do).
    function frame(positions) {
        if (positions.length > 0)
            canvas.frame(positions, screen.height * sheet.fraction + 24)
    }
    // Framed after the change has been laid out, so the map has its size.
    Timer {
        id: frameTimer
        interval: 0
        onTriggered: screen.frame(map.distinctPath)
    }
    Connections {
        target: map
        function onDayChanged() { frameTimer.restart() }
    }

    function openPlace(id) {
        map.openPlaceById(id)
        const pins = map.pins
        for (let i = 0; i < pins.length; ++i) {
            if (pins[i].id === id)
                canvas.setCamera(pins[i].lat, pins[i].lng, Math.max(canvas.zoom, 15))
        }
        snapSheet()
    }
    function snapSheet() {
        if (sheet.fraction + 0.02 < 0.58) {
            sheet.animated = true
            sheet.fraction = Math.max(sheet.minFraction, Math.min(sheet.maxFraction, 0.58))
        }
    }

    Rectangle {
        objectName: "mapNoTiles"
        visible: !canvas.hasTiles
        anchors.horizontalCenter: parent.horizontalCenter
        y: 72
        width: noTilesText.implicitWidth + 28
        height: 30
        radius: 15
        color: AppTheme.cardColor
        border.color: AppTheme.cardBorderColor
        Text {
            id: noTilesText
            objectName: "mapNoTilesText"
            anchors.centerIn: parent
            text: canvas.noTilesText
            color: AppTheme.textSecondary
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
        }
    }

    // The top bar: close or back, the date pill, and the panel's expand button.
    Item {
        id: topBar
        objectName: "mapTopBar"
        anchors.top: parent.top
        anchors.topMargin: 14
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        height: 44
        readonly property bool hasLeading: typeof screen.closeAction === "function" || screen.canGoBack
        readonly property bool hasTrailing: typeof screen.toggleExpandAction === "function"

        MapRoundButton {
            id: leadingButton
            objectName: typeof screen.closeAction === "function" ? "mapCloseButton" : "mapBackButton"
            visible: topBar.hasLeading
            flat: false
            anchors.left: parent.left
            glyph: typeof screen.closeAction === "function" ? "\uf00d" : "\uf060"
            label: typeof screen.closeAction === "function" ? "Close" : "Back"
            onTapped: {
                const close = screen.closeAction
                if (typeof close === "function")
                    close()
                else
                    Navigator.back()
            }
        }
        MapRoundButton {
            id: trailingButton
            objectName: "mapExpandButton"
            visible: topBar.hasTrailing
            flat: false
            anchors.right: parent.right
            glyph: screen.expanded === true ? "\uf066" : "\uf065"
            label: screen.expanded === true ? "Shrink the map" : "Expand the map"
            onTapped: {
                const toggle = screen.toggleExpandAction
                toggle()
            }
        }

        // The date pill, centred in the room the buttons leave.
        Rectangle {
            objectName: "mapDatePill"
            readonly property real roomLeft: topBar.hasLeading ? leadingButton.width + 16 : 0
            readonly property real roomRight: topBar.hasTrailing ? trailingButton.width + 8 : 0
            x: roomLeft + (parent.width - roomLeft - roomRight - width) / 2
            width: Math.min(420, parent.width - roomLeft - roomRight)
            height: 44
            radius: 22
            color: AppTheme.cardColor
            border.color: AppTheme.cardBorderColor

            MapRoundButton {
                objectName: "mapPrevDay"
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                glyph: "\uf053"
                label: "Previous day"
                onTapped: map.stepDay(-1)
            }
            Text {
                objectName: "mapDateLabel"
                anchors.centerIn: parent
                text: map.dateLabel
                color: AppTheme.textPrimary
                font.family: AppTheme.fontFamily
                font.pixelSize: 15
                font.weight: Font.DemiBold
                QmTapArea { anchors.fill: parent; anchors.margins: -6; name: "Pick a day, now " + map.dateLabel; onTapped: screen.pickDate() }
            }
            MapRoundButton {
                objectName: "mapNextDay"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                glyph: "\uf054"
                label: "Next day"
                active: !map.isToday
                onTapped: map.stepDay(1)
            }
        }
    }

    // The date picker: a year back to today, opened on the day shown.
    SchedulerDatePicker {
        id: datePicker
        objectName: "mapDatePicker"
        accent: AppTheme.accentColor
        onPicked: day => map.pickDay(day)
    }
    function pickDate() {
        datePicker.first = map.pickerFirstDay()
        datePicker.last = map.pickerLastDay()
        datePicker.start = map.dayKey
        datePicker.open()
    }

    // The sheet: the open place, else the day.
    Rectangle {
        id: sheet
        objectName: "mapSheet"
        readonly property real minFraction: 0.14
        readonly property real maxFraction: 0.86
        property real fraction: 0.3
        property bool animated: false
        anchors.bottom: parent.bottom
        width: parent.width
        height: parent.height * fraction + radius
        anchors.bottomMargin: -radius
        radius: 18
        color: AppTheme.sheetBackground
        border.color: AppTheme.cardBorderColor
        Behavior on fraction {
            enabled: sheet.animated
            NumberAnimation { duration: 220; easing.type: Easing.OutCubic; onFinished: sheet.animated = false }
        }
        MouseArea { anchors.fill: parent } // the map under the sheet takes no taps

        // The sheet and its content move as one list: a drag grows or shrinks the sheet
        // until it reaches a limit, and scrolls the content after that. Dragging down
        // scrolls back to the top first, then lowers the sheet.
        function dragBy(dy) {
            let rest = dy
            if (rest < 0) {
                const grow = Math.min(-rest / screen.height, sheet.maxFraction - sheet.fraction)
                sheet.fraction += Math.max(0, grow)
                rest += Math.max(0, grow) * screen.height
                sheetBody.contentY = Math.min(Math.max(0, sheetBody.contentHeight - sheetBody.height),
                                              sheetBody.contentY - rest)
            } else if (rest > 0) {
                const back = Math.min(rest, sheetBody.contentY)
                sheetBody.contentY -= back
                rest -= back
                sheet.fraction = Math.max(sheet.minFraction, sheet.fraction - rest / screen.height)
            }
        }
        DragHandler {
            id: sheetDrag
            objectName: "mapSheetDrag"
            target: null
            yAxis.enabled: true
            xAxis.enabled: false
            property real lastY: 0
            onActiveChanged: {
                lastY = 0
                if (active)
                    sheet.animated = false
            }
            onTranslationChanged: {
                sheet.dragBy(translation.y - lastY)
                lastY = translation.y
            }
        }
        WheelHandler {
            target: null
            orientation: Qt.Vertical
            onWheel: event => sheet.dragBy(-event.angleDelta.y / 2)
        }

        Rectangle {
            objectName: "mapSheetHandle"
            anchors.top: parent.top
            anchors.topMargin: 8
            anchors.horizontalCenter: parent.horizontalCenter
            width: 40
            height: 4
            radius: 2
            color: AppTheme.dividerColor
        }

        Flickable {
            id: sheetBody
            objectName: "mapSheetBody"
            anchors.top: parent.top
            anchors.topMargin: 26
            anchors.bottom: parent.bottom
            anchors.bottomMargin: sheet.radius + 8
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(780, parent.width - 40)
            contentHeight: sheetColumn.implicitHeight
            clip: true
            interactive: false // moved by the sheet's own drag, above
            boundsBehavior: Flickable.StopAtBounds
            Column {
                id: sheetColumn
                width: parent.width
                spacing: 8
                MapPlaceDetail {
                    objectName: "mapPlaceDetail"
                    visible: map.openPlaceId.length > 0
                    width: parent.width
                    controller: map
                    onRenameAsked: label => renameDialog.open(label)
                }
                MapDaySummary {
                    objectName: "mapDaySummary"
                    visible: map.openPlaceId.length === 0
                    width: parent.width
                    controller: map
                    onPlaceOpened: placeId => screen.openPlace(placeId)
                }
            }
        }
    }

    // "Rename place": Save answers the text as typed; Cancel or a tap outside, nothing.
    Item {
        id: renameDialog
        objectName: "mapRenameDialog"
        anchors.fill: parent
        visible: false
        function open(label) {
            renameField.text = label
            visible = true
            renameField.forceActiveFocus()
        }
        // A dialog to a screen reader; Escape closes it as Cancel does, Enter saves.
        Accessible.role: Accessible.Dialog
        Accessible.name: "Rename place"
        Keys.onEscapePressed: renameDialog.visible = false
        Rectangle {
            anchors.fill: parent
            color: Qt.rgba(0, 0, 0, 0.4)
            MouseArea { anchors.fill: parent; onClicked: renameDialog.visible = false }
        }
        Rectangle {
            anchors.centerIn: parent
            width: Math.min(360, parent.width - 32)
            height: renameColumn.implicitHeight + 36
            radius: 16
            color: AppTheme.sheetBackground
            border.color: AppTheme.cardBorderColor
            MouseArea { anchors.fill: parent }
            Column {
                id: renameColumn
                x: 18
                y: 18
                width: parent.width - 36
                spacing: 14
                Text {
                    text: "Rename place"
                    color: AppTheme.textPrimary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                }
                TextField {
                    id: renameField
                    objectName: "mapRenameField"
                    Accessible.name: "Place name"
                    onAccepted: {
                        renameDialog.visible = false
                        map.renameOpenPlace(renameField.text)
                    }
                    width: parent.width
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    color: AppTheme.textPrimary
                    background: Rectangle { radius: 10; color: AppTheme.inputBackground }
                }
                Row {
                    anchors.right: parent.right
                    spacing: 16
                    Text {
                        objectName: "mapRenameCancel"
                        text: "Cancel"
                        color: AppTheme.textSecondary
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 14
                        QmTapArea { anchors.fill: parent; anchors.margins: -6; name: "Cancel"; onTapped: renameDialog.visible = false }
                    }
                    Text {
                        objectName: "mapRenameSave"
                        text: "Save"
                        color: AppTheme.accentColor
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        QmTapArea {
                            anchors.fill: parent
                            anchors.margins: -6
                            name: "Save"
                            onTapped: {
                                renameDialog.visible = false
                                map.renameOpenPlace(renameField.text)
                            }
                        }
                    }
                }
            }
        }
    }

    MapActivityPicker {
        objectName: "activityPickerLayer"
        anchors.fill: parent
        controller: map
    }
}
