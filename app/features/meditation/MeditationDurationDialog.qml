pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The duration dialog: 4 to 15 minutes on the dial or with minus and plus, an
// optional focus, then Generate. Tapping the dim barrier cancels. By the keys: it
// opens on the dial, where the arrows (and Page Up, Page Down, Home and End) turn it;
// Tab goes round the dial, minus, plus, the focus toggle and field, Cancel and
// Generate; Escape (going back) cancels like a tap on the barrier.
QmModalScope {
    id: dialog
    required property MeditationScreenController controller
    property bool focusOpen: false
    firstKey: dial
    onVisibleChanged: {
        if (visible)
            focusOpen = false
    }
    onDismissed: dialog.controller.cancelDialog()

    Rectangle {
        objectName: "durationBarrier"
        anchors.fill: parent
        Accessible.role: Accessible.Button
        Accessible.name: "Duration Selector"
        color: Qt.rgba(0, 0, 0, 0.7)
        MouseArea {
            anchors.fill: parent
            onClicked: dialog.controller.cancelDialog()
        }
    }

    Rectangle {
        id: card
        anchors.centerIn: parent
        width: Math.min(380, parent.width - 32)
        // A window too low for the whole card lets the card scroll.
        height: Math.min(content.implicitHeight + 40, Math.max(120, dialog.height - 32))
        radius: 24
        color: AppTheme.sheetBackground
        border.color: AppTheme.cardBorderColor
        MouseArea { anchors.fill: parent } // taps on the card do not reach the barrier

        // The card comes in with a fade and a scale that slightly overshoots. The fade
        // starts just above clear, so the card takes input from its first frame.
        ParallelAnimation {
            id: enter
            NumberAnimation { target: card; property: "opacity"; from: 0.01; to: 1; duration: 300; easing.type: Easing.OutCubic }
            NumberAnimation { target: card; property: "scale"; from: 0.9; to: 1; duration: 300; easing.type: Easing.OutBack }
        }
        Connections {
            target: dialog
            function onVisibleChanged() {
                if (dialog.visible)
                    enter.restart()
            }
        }

        Flickable {
            id: cardScroll
            objectName: "durationScroll"
            anchors.fill: parent
            anchors.topMargin: 20
            anchors.bottomMargin: 20
            contentWidth: width
            contentHeight: content.implicitHeight
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            Column {
                id: content
                x: 20
                width: card.width - 40
                spacing: 12

                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Choose Duration"
                    color: AppTheme.textPrimary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 20
                    font.weight: Font.DemiBold
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Set your meditation length"
                    color: AppTheme.textSecondary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                }

                Item {
                    id: dial
                    objectName: "durationDial"
                    anchors.horizontalCenter: parent.horizontalCenter
                    // A slider to a screen reader and the keys: the arrows a minute, Page
                    // Up and Down five, Home and End the ends.
                    Accessible.role: Accessible.Slider
                    Accessible.name: "Duration"
                    Accessible.description: dialog.controller.sessionLabel
                    Accessible.focusable: true
                    activeFocusOnTab: true
                    Keys.onPressed: (event) => {
                        const steps = { [Qt.Key_Right]: 1, [Qt.Key_Up]: 1, [Qt.Key_Left]: -1, [Qt.Key_Down]: -1,
                                        [Qt.Key_PageUp]: 5, [Qt.Key_PageDown]: -5, [Qt.Key_Home]: -15, [Qt.Key_End]: 15 }
                        const delta = steps[event.key]
                        if (delta === undefined)
                            return
                        event.accepted = true
                        dialog.controller.minutes = dialog.controller.minutes + delta
                    }
                    // The keys' ring: round the minutes in the dial's middle, clear of
                    // the track and its numbers.
                    Rectangle {
                        objectName: "focusRing"
                        anchors.centerIn: parent
                        width: 122
                        height: 122
                        radius: width / 2
                        color: "transparent"
                        border.width: 2
                        border.color: AppTheme.textPrimary
                        visible: dial.activeFocus
                    }
                    // The dial's face is 240 across; its numbers stand on a circle
                    // 16 outside the track, which reaches 4 short of the face's edge,
                    // so the square is 12 wider on each side for them to be drawn whole.
                    readonly property real face: 240
                    readonly property real margin: 12
                    width: face + 2 * margin
                    height: width
                    // A soft purple halo behind the dial that breathes while the
                    // dialog is open.
                    Rectangle {
                        objectName: "durationGlow"
                        anchors.centerIn: parent
                        width: dial.face - 16
                        height: width
                        radius: width / 2
                        color: "transparent"
                        border.width: 18
                        border.color: Qt.rgba(0.55, 0.36, 0.96, 0.3 * dial.glow)
                    }
                    property real glow: 0.3
                    // The breathing rests with the program's other decorations (the window
                    // hidden or unfocused, or a few seconds after the last input).
                    SequentialAnimation {
                        running: dialog.visible && AnimationPolicy.decorationAllowed
                        loops: Animation.Infinite
                        NumberAnimation { target: dial; property: "glow"; from: 0.3; to: 0.6; duration: 2000; easing.type: Easing.InOutQuad }
                        NumberAnimation { target: dial; property: "glow"; from: 0.6; to: 0.3; duration: 2000; easing.type: Easing.InOutQuad }
                    }
                    Canvas {
                        id: dialCanvas
                        anchors.fill: parent
                        readonly property int minutes: dialog.controller.minutes
                        onMinutesChanged: requestPaint()
                        // Colours of the current brightness; a change of theme repaints too.
                        readonly property bool light: AppTheme.isLightMode
                        onLightChanged: requestPaint()
                        // The chosen minute stands out in white on the dark card, in the
                        // text colour on the light one.
                        readonly property color chosenInk: light ? AppTheme.textPrimary : "white"
                        onPaint: {
                            const ctx = getContext("2d")
                            ctx.reset()
                            const c = width / 2, r = dial.face / 2 - 20
                            const at = v => -Math.PI / 2 + v / 15 * 2 * Math.PI
                            const violet = "#8B5CF6", pink = "#EC4899"
                            ctx.lineWidth = 14
                            ctx.lineCap = "round"
                            ctx.strokeStyle = AppTheme.cardColor
                            ctx.beginPath(); ctx.arc(c, c, r, 0, 2 * Math.PI); ctx.stroke()
                            ctx.strokeStyle = Qt.rgba(0.55, 0.36, 0.96, 0.25)
                            ctx.beginPath(); ctx.arc(c, c, r, at(0), at(4)); ctx.stroke()
                            if (minutes > 4) {
                                const sweep = ctx.createConicalGradient(c, c, Math.PI / 2)
                                sweep.addColorStop(0, violet)
                                sweep.addColorStop(0.5, pink)
                                sweep.addColorStop(1, violet)
                                ctx.strokeStyle = sweep
                                ctx.beginPath(); ctx.arc(c, c, r, at(4), at(minutes)); ctx.stroke()
                            }
                            ctx.lineCap = "butt"
                            for (let v = 0; v <= 15; ++v) {
                                const chosen = v === minutes
                                const a = at(v), inner = chosen ? r - 28 : r - 22, outer = r - 18
                                ctx.lineWidth = chosen ? 3 : 2
                                ctx.strokeStyle = chosen ? chosenInk : v < 4 ? Qt.rgba(0.6, 0.6, 0.6, 0.35)
                                                                           : AppTheme.textSecondary
                                ctx.beginPath()
                                ctx.moveTo(c + inner * Math.cos(a), c + inner * Math.sin(a))
                                ctx.lineTo(c + outer * Math.cos(a), c + outer * Math.sin(a))
                                ctx.stroke()
                            }
                            ctx.textAlign = "center"
                            ctx.textBaseline = "middle"
                            for (const v of [0, 4, 5, 10, 15]) {
                                const chosen = v === minutes
                                ctx.font = (chosen ? "bold" : "500") + " 11px \"" + AppTheme.fontFamily + "\""
                                ctx.fillStyle = chosen ? chosenInk : v < 4 ? AppTheme.textHint : AppTheme.textPrimary
                                ctx.fillText(String(v), c + (r + 16) * Math.cos(at(v)), c + (r + 16) * Math.sin(at(v)))
                            }
                            const kx = c + r * Math.cos(at(minutes)), ky = c + r * Math.sin(at(minutes))
                            ctx.save()
                            ctx.shadowColor = Qt.rgba(0.55, 0.36, 0.96, 0.8)
                            ctx.shadowBlur = 12
                            ctx.fillStyle = Qt.rgba(0.55, 0.36, 0.96, 0.5)
                            ctx.beginPath(); ctx.arc(kx, ky, 12, 0, 2 * Math.PI); ctx.fill()
                            ctx.restore()
                            ctx.fillStyle = "white"
                            ctx.beginPath(); ctx.arc(kx, ky, 10, 0, 2 * Math.PI); ctx.fill()
                            ctx.fillStyle = violet
                            ctx.beginPath(); ctx.arc(kx, ky, 4, 0, 2 * Math.PI); ctx.fill()
                        }
                    }
                    Rectangle {
                        anchors.centerIn: parent
                        width: 110
                        height: 110
                        radius: 55
                        color: AppTheme.sheetBackground
                        border.color: Qt.rgba(0.55, 0.36, 0.96, 0.3)
                    }
                    Column {
                        anchors.centerIn: parent
                        Text {
                            objectName: "durationMinutes"
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: dialog.controller.minutes
                            color: AppTheme.textPrimary
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 40
                            font.bold: true
                        }
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: "min"
                            color: AppTheme.textSecondary
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 14
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        // A drag on the dial turns it, never scrolls the card.
                        preventStealing: true
                        onPressed: mouse => dialog.controller.updateFromPosition(mouse.x - width / 2, mouse.y - height / 2)
                        onPositionChanged: mouse => dialog.controller.updateFromPosition(mouse.x - width / 2, mouse.y - height / 2)
                    }
                }

                Item {
                    width: parent.width
                    height: 44
                    MapRoundButton {
                        objectName: "durationMinus"
                        anchors.left: parent.left
                        glyph: "\uf068"
                        label: "One minute shorter"
                        active: dialog.controller.canShorten
                        onTapped: dialog.controller.stepMinutes(-1)
                    }
                    Text {
                        objectName: "durationLabel"
                        anchors.centerIn: parent
                        text: dialog.controller.sessionLabel
                        color: AppTheme.textPrimary
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                    }
                    MapRoundButton {
                        objectName: "durationPlus"
                        anchors.right: parent.right
                        glyph: "\uf067"
                        label: "One minute longer"
                        active: dialog.controller.canLengthen
                        onTapped: dialog.controller.stepMinutes(1)
                    }
                }

                Rectangle {
                    id: focusToggle
                    objectName: "focusToggle"
                    readonly property string text: dialog.focusOpen ? "Custom focus" : "Set a focus (optional)"
                    width: parent.width
                    height: 40
                    radius: 12
                    color: dialog.focusOpen ? Qt.rgba(0.55, 0.36, 0.96, 0.15) : "transparent"
                    border.color: AppTheme.cardBorderColor
                    Row {
                        anchors.left: parent.left
                        anchors.leftMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 8
                        Text {
                            objectName: "focusToggleIcon"
                            anchors.verticalCenter: parent.verticalCenter
                            // The note-editing pen; the wand's sparkles for the closed toggle.
                            text: dialog.focusOpen ? "\uf044" : "\ue2ca"
                            color: AppTheme.accentColor
                            font.family: AppTheme.iconFontFamily
                            font.styleName: "Solid"
                            font.pixelSize: 14
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: focusToggle.text
                            color: AppTheme.accentColor
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 14
                        }
                    }
                    Text {
                        objectName: "focusToggleChevron"
                        visible: !dialog.focusOpen
                        anchors.right: parent.right
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        text: "\uf078"
                        color: AppTheme.textSecondary
                        font.family: AppTheme.iconFontFamily
                        font.styleName: "Solid"
                        font.pixelSize: 12
                    }
                    QmTapArea {
                        objectName: "focusToggleTap"
                        anchors.fill: parent
                        name: focusToggle.text
                        ringRadius: parent.radius
                        onTapped: {
                            dialog.focusOpen = !dialog.focusOpen
                            if (dialog.focusOpen)
                                focusEdit.forceActiveFocus(Qt.TabFocusReason)
                        }
                    }
                }
                Rectangle {
                    visible: dialog.focusOpen
                    width: parent.width
                    height: 56
                    radius: 12
                    clip: true
                    color: AppTheme.inputBackground
                    // Two lines show; a longer focus scrolls to keep the cursor in sight.
                    Flickable {
                        id: focusScroll
                        anchors.fill: parent
                        anchors.margins: 10
                        contentWidth: width
                        contentHeight: focusEdit.contentHeight
                        clip: true
                        interactive: contentHeight > height
                        function follow(r) {
                            if (contentY > r.y)
                                contentY = r.y
                            else if (contentY + height < r.y + r.height)
                                contentY = r.y + r.height - height
                        }
                    TextEdit {
                        id: focusEdit
                        objectName: "focusField"
                        Accessible.name: "Custom focus"
                        Accessible.description: "Optional"
                        activeFocusOnTab: true
                        // Tab goes on to the dialog's next control instead of typing a tab.
                        Keys.onTabPressed: dialog.step(true)
                        Keys.onBacktabPressed: dialog.step(false)
                        width: focusScroll.width
                        onCursorRectangleChanged: focusScroll.follow(cursorRectangle)
                        wrapMode: TextEdit.Wrap
                        color: AppTheme.textPrimary
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 14
                        text: dialog.controller.focusText
                        onTextChanged: {
                            if (length > dialog.controller.focusLimit)
                                remove(dialog.controller.focusLimit, length)
                            else if (text !== dialog.controller.focusText)
                                dialog.controller.focusText = text
                        }
                    }
                    }
                    Text {
                        anchors.left: parent.left
                        anchors.top: parent.top
                        anchors.margins: 10
                        objectName: "focusFieldHint"
                        visible: dialog.controller.focusText.length === 0
                        text: "e.g. Help me release anxiety, focus on gratitude..."
                        color: AppTheme.textHint
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 14
                    }
                }
                Text {
                    objectName: "focusCounter"
                    visible: dialog.focusOpen
                    width: parent.width
                    horizontalAlignment: Text.AlignRight
                    text: dialog.controller.focusText.length + "/" + dialog.controller.focusLimit
                    color: AppTheme.textHint
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 11
                }

                Row {
                    width: parent.width
                    spacing: 10
                    Rectangle {
                        objectName: "durationCancel"
                        width: (parent.width - 10) / 3
                        height: 44
                        radius: 22
                        color: AppTheme.cardColorElevated
                        Text {
                            anchors.centerIn: parent
                            text: "Cancel"
                            color: AppTheme.textPrimary
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 15
                        }
                        QmTapArea {
                            objectName: "durationCancelTap"
                            anchors.fill: parent
                            name: "Cancel"
                            ringRadius: parent.radius
                            onTapped: dialog.controller.cancelDialog()
                        }
                    }
                    Rectangle {
                        objectName: "durationGenerate"
                        width: (parent.width - 10) * 2 / 3
                        height: 44
                        radius: 22
                        color: AppTheme.accentColor
                        Row {
                            anchors.centerIn: parent
                            spacing: 8
                            Text {
                                objectName: "durationGenerateIcon"
                                anchors.verticalCenter: parent.verticalCenter
                                text: "\uf5bb"
                                color: "white"
                                font.family: AppTheme.iconFontFamily
                                font.styleName: "Solid"
                                font.pixelSize: 14
                            }
                            Text {
                            text: "Generate"
                            color: "white"
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 15
                            font.weight: Font.DemiBold
                            }
                        }
                        QmTapArea {
                            objectName: "durationGenerateTap"
                            anchors.fill: parent
                            name: "Generate"
                            ringRadius: parent.radius
                            onTapped: dialog.controller.generate()
                        }
                    }
                }
            }
        }
    }
}
