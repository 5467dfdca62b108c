pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The duration dialog: 4 to 15 minutes on the dial or with minus and plus, an
// optional focus, then Generate. Tapping the dim barrier cancels.
Item {
    id: dialog
    required property MeditationScreenController controller
    property bool focusOpen: false
    onVisibleChanged: if (visible) focusOpen = false

    Rectangle {
        objectName: "durationBarrier"
        anchors.fill: parent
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
        height: content.implicitHeight + 40
        radius: 24
        color: AppTheme.sheetBackground
        border.color: AppTheme.cardBorderColor
        MouseArea { anchors.fill: parent } // taps on the card do not reach the barrier

        Column {
            id: content
            anchors.top: parent.top
            anchors.topMargin: 20
            anchors.horizontalCenter: parent.horizontalCenter
            width: parent.width - 40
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
                width: 240
                height: 240
                Canvas {
                    id: dialCanvas
                    anchors.fill: parent
                    readonly property int minutes: dialog.controller.minutes
                    onMinutesChanged: requestPaint()
                    onPaint: {
                        const ctx = getContext("2d")
                        ctx.reset()
                        const c = width / 2, r = width / 2 - 20
                        const at = v => -Math.PI / 2 + v / 15 * 2 * Math.PI
                        ctx.lineWidth = 14
                        ctx.lineCap = "round"
                        ctx.strokeStyle = AppTheme.cardColorElevated
                        ctx.beginPath(); ctx.arc(c, c, r, 0, 2 * Math.PI); ctx.stroke()
                        ctx.strokeStyle = Qt.rgba(0.55, 0.36, 0.96, 0.25)
                        ctx.beginPath(); ctx.arc(c, c, r, at(0), at(4)); ctx.stroke()
                        ctx.strokeStyle = "#B56BE6"
                        ctx.beginPath(); ctx.arc(c, c, r, at(4), at(minutes)); ctx.stroke()
                        ctx.fillStyle = "white"
                        ctx.beginPath(); ctx.arc(c + r * Math.cos(at(minutes)), c + r * Math.sin(at(minutes)), 10, 0, 2 * Math.PI); ctx.fill()
                        ctx.fillStyle = "#8B5CF6"
                        ctx.beginPath(); ctx.arc(c + r * Math.cos(at(minutes)), c + r * Math.sin(at(minutes)), 4, 0, 2 * Math.PI); ctx.fill()
                    }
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
                    onPressed: mouse => dialog.controller.touchDial(mouse.x - width / 2, mouse.y - height / 2)
                    onPositionChanged: mouse => dialog.controller.touchDial(mouse.x - width / 2, mouse.y - height / 2)
                }
            }

            Item {
                width: parent.width
                height: 44
                MapRoundButton {
                    objectName: "durationMinus"
                    anchors.left: parent.left
                    glyph: "\uf068"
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
                    active: dialog.controller.canLengthen
                    onTapped: dialog.controller.stepMinutes(1)
                }
            }

            Text {
                objectName: "focusToggle"
                text: dialog.focusOpen ? "Custom focus" : "Set a focus (optional)"
                color: AppTheme.accentColor
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                MouseArea {
                    anchors.fill: parent
                    onClicked: dialog.focusOpen = !dialog.focusOpen
                }
            }
            Rectangle {
                visible: dialog.focusOpen
                width: parent.width
                height: 64
                radius: 12
                color: AppTheme.inputBackground
                TextEdit {
                    objectName: "focusField"
                    anchors.fill: parent
                    anchors.margins: 10
                    wrapMode: TextEdit.Wrap
                    color: AppTheme.textPrimary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    text: dialog.controller.focusText
                    onTextChanged: if (text !== dialog.controller.focusText) dialog.controller.focusText = text
                }
                Text {
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: 6
                    text: dialog.controller.focusText.length + "/" + dialog.controller.focusLimit
                    color: AppTheme.textHint
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 11
                }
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
                    MouseArea {
                        anchors.fill: parent
                        onClicked: dialog.controller.cancelDialog()
                    }
                }
                Rectangle {
                    objectName: "durationGenerate"
                    width: (parent.width - 10) * 2 / 3
                    height: 44
                    radius: 22
                    color: AppTheme.accentColor
                    Text {
                        anchors.centerIn: parent
                        text: "Generate"
                        color: "white"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: dialog.controller.generate()
                    }
                }
            }
        }
    }
}
