pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The line form of a request card: every settled request, wherever it stands, and a
// waiting one drawn small. A waiting line opens the request ("View"); a settled line
// with detail opens and closes its parts; the settled answer's typed words stand under
// it, and the buttons that carry a link stay usable.
Item {
    id: line

    property RequestCardModel model: null
    property string keyPrefix: "request"
    property Component extra: null
    property var fitted: ({ "available": 784, "bodyMax": 320, "tight": false, "mediaHeight": 292, "detailMax": 260 })

    readonly property bool settled: model !== null && model.settled
    readonly property bool detail: settled && model !== null && (model.hasDetail || extra !== null)
    readonly property bool open: detail && model.expanded

    implicitWidth: 360
    implicitHeight: column.height + 8

    Column {
        id: column
        y: 4
        width: line.width
        spacing: 0

        Rectangle {
            id: ink
            objectName: line.keyPrefix + "_answered"
            width: line.settled ? Math.min(line.width, lineRow.implicitWidth + 4) : line.width
            height: lineRow.height + 8
            radius: 6
            color: tap.containsMouse && (line.detail || !line.settled)
                   ? (AppTheme.isLightMode ? Qt.rgba(0, 0, 0, 0.04) : Qt.rgba(1, 1, 1, 0.05)) : "transparent"
            Accessible.role: Accessible.Button
            Accessible.name: lineText.text
            Accessible.onPressAction: line.tapped()

            Row {
                id: lineRow
                x: 2
                y: 4
                width: ink.width - 4
                spacing: 0
                RequestCardIcon {
                    objectName: line.keyPrefix + "_line_icon"
                    anchors.verticalCenter: parent.verticalCenter
                    size: 14
                    name: line.model ? line.model.lineIcon : ""
                }
                Item { width: 6; height: 1 }
                Text {
                    id: lineText
                    objectName: line.keyPrefix + "_line_text"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, lineRow.width - 20 - (line.settled ? chevron.room : view.implicitWidth + 8))
                    text: line.model ? line.model.lineText : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: AppTheme.textSecondary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 12
                }
                Item {
                    visible: !line.settled
                    width: Math.max(8, lineRow.width - 20 - lineText.width - view.implicitWidth)
                    height: 1
                }
                Text {
                    id: view
                    objectName: line.keyPrefix + "_view"
                    visible: !line.settled
                    anchors.verticalCenter: parent.verticalCenter
                    text: line.model ? line.model.viewWord : ""
                    color: AppTheme.accentInk
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                }
                Item {
                    id: chevron
                    readonly property real room: line.detail ? 17 : 0
                    visible: line.detail
                    width: 17
                    height: 15
                    anchors.verticalCenter: parent.verticalCenter
                    RequestCardIcon {
                        objectName: line.keyPrefix + "_chevron"
                        x: 2
                        size: 15
                        name: line.open ? "chevronUp" : "chevronDown"
                    }
                }
            }
            MouseArea {
                id: tap
                anchors.fill: parent
                hoverEnabled: true
                enabled: line.detail || !line.settled
                cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                onClicked: line.tapped()
            }
        }

        Text {
            objectName: line.keyPrefix + "_answer_quote"
            visible: line.settled && text.length > 0
            x: 22
            width: line.width - 22
            topPadding: 2
            text: line.model ? line.model.answerQuote : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            color: AppTheme.textSecondary
            font.family: AppTheme.fontFamily
            font.pixelSize: 12
        }

        Flickable {
            id: detailBox
            objectName: line.keyPrefix + "_detail"
            visible: line.open
            width: line.width
            height: visible ? Math.min(detailThings.height + 8, line.fitted.detailMax) : 0
            contentWidth: width
            contentHeight: detailThings.height + 8
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            RequestCardThings {
                id: detailThings
                y: 8
                width: detailBox.width
                model: line.model
                parts: line.open && line.model ? line.model.detailThings : []
                keyPrefix: line.keyPrefix
                live: false
                extra: line.open ? line.extra : null
            }
        }

        Flow {
            objectName: line.keyPrefix + "_links"
            visible: line.settled && line.model !== null && line.model.linkButtons.length > 0
            x: 16
            width: line.width - 16
            spacing: 4
            topPadding: 4
            Repeater {
                model: line.settled && line.model ? line.model.linkButtons : []
                RequestCardButton {
                    required property var modelData
                    model: line.model
                    keyPrefix: line.keyPrefix
                    button: modelData
                    buttonHeight: 30
                }
            }
        }
    }

    function tapped() {
        if (model === null)
            return
        if (!settled)
            model.open()
        else if (detail)
            model.toggleExpanded()
    }
}
