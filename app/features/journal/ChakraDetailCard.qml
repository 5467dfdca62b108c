import QtQuick
import Quillmere

// The card that explains one energy centre after the person taps its row: a dot of
// the centre's colour, its name, its signed score, a close button, and below them its
// explanation in full. `detail` is the controller's {"name", "score", "explanation",
// "color"}; closing asks the owner to clear the selection.
Rectangle {
    id: card
    objectName: "chakraDetailCard"
    property var detail: ({})
    signal closeRequested()

    readonly property color tone: detail.color !== undefined ? detail.color : "#9B9B9B"
    readonly property bool light: AppTheme.isLightMode
    readonly property color inkColor: light ? "#6B6B6B" : Qt.rgba(1, 1, 1, 179 / 255)

    implicitHeight: column.implicitHeight + 2 * column.padding
    radius: QmScale.r(12)
    color: Qt.rgba(tone.r, tone.g, tone.b, light ? 0.06 : 0.09)
    border.width: 1
    border.color: Qt.rgba(tone.r, tone.g, tone.b, 0.45)

    Column {
        id: column
        readonly property real padding: QmScale.w(12)
        x: padding
        y: padding
        width: card.width - 2 * padding
        spacing: QmScale.h(7)

        Item {
            width: parent.width
            height: Math.max(nameText.implicitHeight, closeButton.height)
            Rectangle {
                id: dot
                anchors.verticalCenter: parent.verticalCenter
                width: QmScale.w(8)
                height: width
                radius: width / 2
                color: card.tone
            }
            Text {
                id: nameText
                objectName: "chakraDetailName"
                anchors.verticalCenter: parent.verticalCenter
                x: dot.width + QmScale.w(8)
                width: scoreText.x - x - QmScale.w(8)
                text: card.detail.name || ""
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: AppTheme.fontFamily
                font.pixelSize: QmScale.sp(14)
                font.weight: Font.DemiBold
                color: card.light ? "#1A1A2E" : "white"
            }
            Text {
                id: scoreText
                objectName: "chakraDetailScore"
                anchors.verticalCenter: parent.verticalCenter
                x: closeButton.x - implicitWidth - QmScale.w(8)
                text: card.detail.score || ""
                font.family: AppTheme.fontFamily
                font.pixelSize: QmScale.sp(13)
                font.weight: Font.Bold
                color: card.tone
            }
            Rectangle {
                id: closeButton
                objectName: "chakraDetailClose"
                anchors.verticalCenter: parent.verticalCenter
                anchors.right: parent.right
                width: QmScale.w(26)
                height: width
                radius: width / 2
                color: closeTap.pressed ? Qt.rgba(card.inkColor.r, card.inkColor.g, card.inkColor.b, 0.15) : "transparent"
                Accessible.role: Accessible.Button
                Accessible.name: "Close"
                Accessible.onPressAction: card.closeRequested()
                Text {
                    anchors.centerIn: parent
                    text: "\uf00d"
                    font.family: AppTheme.iconFontFamily
                    font.styleName: "Solid"
                    font.pixelSize: QmScale.sp(15)
                    color: card.inkColor
                }
                TapHandler { id: closeTap; onTapped: card.closeRequested() }
            }
        }
        Text {
            objectName: "chakraDetailExplanation"
            width: parent.width
            wrapMode: Text.WordWrap
            text: card.detail.explanation || ""
            font.family: AppTheme.fontFamily
            font.pixelSize: QmScale.sp(12.5)
            lineHeight: 1.5
            color: card.inkColor
        }
    }
}
