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
            // 2 at the sides and 4 above and below; a settled line is only as wide as
            // its content, a waiting one takes the width with "View" at the right.
            readonly property real textX: 2 + 14 + 6
            readonly property real textRoom: line.settled
                                             ? line.width - textX - (line.detail ? 2 + 15 : 0) - 2
                                             : line.width - textX - 8 - view.implicitWidth - 2
            width: line.settled ? Math.min(line.width, textX + lineText.width + (line.detail ? 2 + 15 : 0) + 2)
                                : line.width
            height: Math.max(14, lineText.implicitHeight) + 8
            radius: 6
            color: tap.containsMouse && (line.detail || !line.settled)
                   ? (AppTheme.isLightMode ? Qt.rgba(0, 0, 0, 0.04) : Qt.rgba(1, 1, 1, 0.05)) : "transparent"
            Accessible.role: Accessible.Button
            Accessible.name: lineText.text
            Accessible.onPressAction: line.tapped()

            RequestCardIcon {
                objectName: line.keyPrefix + "_line_icon"
                x: 2
                anchors.verticalCenter: parent.verticalCenter
                size: 14
                name: line.model ? line.model.lineIcon : ""
            }
            Text {
                id: lineText
                objectName: line.keyPrefix + "_line_text"
                x: ink.textX
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(0, Math.min(implicitWidth, ink.textRoom))
                text: line.model ? line.model.lineText : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: AppTheme.textSecondary
                font.family: AppTheme.fontFamily
                font.pixelSize: 12
            }
            Text {
                id: view
                objectName: line.keyPrefix + "_view"
                visible: !line.settled
                anchors.right: parent.right
                anchors.rightMargin: 2
                anchors.verticalCenter: parent.verticalCenter
                text: line.model ? line.model.viewWord : ""
                color: AppTheme.accentColor
                font.family: AppTheme.fontFamily
                font.pixelSize: 12
                font.weight: Font.DemiBold
            }
            RequestCardIcon {
                objectName: line.keyPrefix + "_chevron"
                visible: line.detail
                x: lineText.x + lineText.width + 2
                anchors.verticalCenter: parent.verticalCenter
                size: 15
                name: line.open ? "chevronUp" : "chevronDown"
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
