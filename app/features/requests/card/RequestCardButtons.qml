pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The buttons of a request card's footer, laid out as the model's footerLayout says
// for the width: two halves or a stack in a narrow full card, the row form's meta
// line beside the buttons ("one") or above them ("two"), else one row with the quiet
// buttons at the left and the main ones at the right, the first answer rightmost.
Item {
    id: area

    property RequestCardModel model: null
    property string keyPrefix: "request"
    property var layout: ({ "mode": "none", "main": [], "quiet": [], "buttonHeight": 36, "showSend": false,
                            "faceInset": 0, "controlsMax": 0 })
    property string metaText: ""
    property string metaTooltip: ""

    readonly property string mode: layout.mode
    readonly property var main: layout.main
    readonly property var quiet: layout.quiet
    readonly property bool showSend: layout.showSend
    readonly property real buttonHeight: layout.buttonHeight
    readonly property real faceInset: layout.faceInset

    implicitHeight: mode === "halves" ? halves.height
                  : mode === "stack" ? stack.height
                  : mode === "one" ? one.height
                  : mode === "two" ? two.height
                  : mode === "row" ? wide.height : 0
    visible: mode !== "none"

    // A, narrow: two main buttons side by side, the primary one at the right.
    Row {
        id: halves
        visible: area.mode === "halves"
        spacing: 8
        Repeater {
            model: area.mode === "halves" ? area.main : []
            RequestCardButton {
                required property var modelData
                model: area.model
                keyPrefix: area.keyPrefix
                button: modelData
                width: (area.width - 8) / 2
                buttonHeight: 44
            }
        }
    }

    // A, narrow: full-width rows; the main buttons, the send button, the quiet ones.
    Column {
        id: stack
        visible: area.mode === "stack"
        width: area.width
        Repeater {
            model: area.mode === "stack" ? area.main : []
            Item {
                id: stackRow
                required property var modelData
                required property int index
                width: area.width
                height: 44 + (index > 0 ? 8 : 0)
                RequestCardButton {
                    y: stackRow.index > 0 ? 8 : 0
                    width: area.width
                    model: area.model
                    keyPrefix: area.keyPrefix
                    button: stackRow.modelData
                    buttonHeight: 44
                }
            }
        }
        Item {
            width: area.width
            visible: area.mode === "stack" && area.showSend
            height: visible ? 44 + (area.main.length > 0 ? 8 : 0) : 0
            RequestCardSend {
                objectName: area.mode === "stack" ? area.keyPrefix + "_send_typed" : ""
                y: area.main.length > 0 ? 8 : 0
                width: area.width
                model: area.mode === "stack" && area.showSend ? area.model : null
                buttonHeight: 44
            }
        }
        Repeater {
            model: area.mode === "stack" ? area.quiet : []
            Item {
                id: quietRow
                required property var modelData
                width: area.width
                height: 40
                RequestCardButton {
                    y: 4
                    width: area.width
                    model: area.model
                    keyPrefix: area.keyPrefix
                    button: quietRow.modelData
                    buttonHeight: 36
                }
            }
        }
    }

    // B, one line: the meta line, then the controls, each allowed to shrink.
    Item {
        id: one
        visible: area.mode === "one"
        width: area.width
        height: Math.max(oneControls.height, oneMeta.height)
        readonly property real natural: {
            let total = 0
            for (let i = 0; i < oneRepeater.count; ++i) {
                const item = oneRepeater.itemAt(i)
                if (item)
                    total += item.implicitWidth
            }
            return total + 8 * Math.max(0, oneRepeater.count - 1)
        }
        readonly property real controlsWidth: Math.min(natural, area.layout.controlsMax)
        readonly property real shrink: natural > 0 ? Math.min(1, (controlsWidth - 8 * Math.max(0, oneRepeater.count - 1))
                                                              / Math.max(1, natural - 8 * Math.max(0, oneRepeater.count - 1))) : 1

        RequestCardMeta {
            id: oneMeta
            objectName: area.mode === "one" ? area.keyPrefix + "_meta" : ""
            x: area.faceInset
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, area.width - area.faceInset - one.controlsWidth - 8)
            maximumLineCount: 2
            text: area.metaText
            tooltip: area.metaTooltip
        }
        Row {
            id: oneControls
            objectName: area.mode === "one" ? area.keyPrefix + "_footer_one" : ""
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Repeater {
                id: oneRepeater
                model: area.mode === "one" ? area.main : []
                RequestCardButton {
                    required property var modelData
                    model: area.model
                    keyPrefix: area.keyPrefix
                    button: modelData
                    buttonHeight: area.buttonHeight
                    width: implicitWidth * one.shrink
                }
            }
        }
    }

    // B, two lines: the meta line alone, then the controls in equal widths.
    Column {
        id: two
        objectName: area.mode === "two" ? area.keyPrefix + "_footer_halves" : ""
        visible: area.mode === "two"
        width: area.width
        spacing: 8
        RequestCardMeta {
            objectName: area.mode === "two" ? area.keyPrefix + "_meta" : ""
            x: area.faceInset
            width: Math.max(0, area.width - area.faceInset)
            maximumLineCount: 1
            text: area.metaText
            tooltip: area.metaTooltip
        }
        Row {
            spacing: 8
            Repeater {
                id: twoRepeater
                model: area.mode === "two" ? area.main : []
                RequestCardButton {
                    required property var modelData
                    model: area.model
                    keyPrefix: area.keyPrefix
                    button: modelData
                    buttonHeight: area.buttonHeight
                    width: (area.width - 8 * Math.max(0, twoRepeater.count - 1)) / Math.max(1, twoRepeater.count)
                }
            }
        }
    }

    // C: one row; the quiet buttons at the left, the send button and the main buttons
    // at the right with the request's first answer rightmost.
    Item {
        id: wide
        visible: area.mode === "row"
        width: area.width
        height: Math.max(quietFlow.height, mainFlow.height)
        readonly property bool hasQuiet: area.quiet.length > 0

        Flow {
            id: quietFlow
            width: wide.hasQuiet ? (area.width - 8) / 4 : 0
            spacing: 4
            Repeater {
                model: area.mode === "row" ? area.quiet : []
                RequestCardButton {
                    required property var modelData
                    model: area.model
                    keyPrefix: area.keyPrefix
                    button: modelData
                    buttonHeight: area.buttonHeight
                }
            }
        }
        Flow {
            id: mainFlow
            anchors.right: parent.right
            width: wide.hasQuiet ? (area.width - 8) * 3 / 4 : area.width
            spacing: 8
            layoutDirection: Qt.RightToLeft
            Repeater {
                // Placed from the right: the request's first main button first.
                model: area.mode === "row" ? area.main.slice().reverse() : []
                RequestCardButton {
                    required property var modelData
                    model: area.model
                    keyPrefix: area.keyPrefix
                    button: modelData
                    buttonHeight: area.buttonHeight
                }
            }
            RequestCardSend {
                objectName: area.mode === "row" && area.showSend ? area.keyPrefix + "_send_typed" : ""
                visible: area.showSend
                model: area.mode === "row" && area.showSend ? area.model : null
                buttonHeight: area.buttonHeight
            }
        }
    }
}
