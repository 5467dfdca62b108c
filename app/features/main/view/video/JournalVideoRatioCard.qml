import QtQuick
import Quillmere

// One aspect ratio: a small outline of its shape, the ratio and where it fits. The
// chosen one is tinted purple with a stronger border and a bold label.
Rectangle {
    id: card
    property var ratio: ({})
    property bool chosen: false
    signal picked()

    readonly property color purple: "#8B5CF6"
    width: 116
    height: 124
    radius: 12
    color: chosen ? Qt.rgba(0.545, 0.361, 0.965, 0.14) : QmDt.inputBg
    border.width: chosen ? 2 : 1
    border.color: chosen ? purple : QmDt.border

    Column {
        anchors.centerIn: parent
        width: parent.width - 16
        spacing: 6
        Item {
            width: parent.width
            height: 42
            Rectangle {
                anchors.centerIn: parent
                width: card.ratio.width || 24
                height: card.ratio.height || 24
                radius: 3
                color: "transparent"
                border.width: 2
                border.color: card.chosen ? card.purple : QmDt.textSecondary
            }
        }
        QmDtText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            textStyle: card.chosen ? "bodyStrong" : "body"
            font.weight: card.chosen ? Font.Bold : Font.Normal
            text: card.ratio.value || ""
        }
        QmDtText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            textStyle: "caption"
            color: QmDt.textSecondary
            wrapMode: Text.Wrap
            maximumLineCount: 2
            text: card.ratio.description || ""
        }
    }
    TapHandler { onTapped: card.picked() }
}
