import QtQuick
import Quillmere

// The frame that stands in for a picture not there yet: a faint box in the given
// ratio with the sheen over it and, when given, the words in the middle.
Rectangle {
    id: frame
    property real ratio: 1
    property real maxHeight: 10000
    property string words: ""
    objectName: "image_waiting_frame"
    height: Math.min(maxHeight, width / Math.max(0.01, ratio))
    color: QmTone.fieldFill
    // The sheen only while the frame is shown.
    Loader { anchors.fill: parent; active: frame.visible; source: "../AgentSheen.qml" }
    Text {
        objectName: "image_waiting_words"
        visible: frame.words.length > 0
        anchors.centerIn: parent
        text: frame.words
        color: QmTone.cardSubtext
        font.family: AppTheme.fontFamily
        font.pixelSize: QmScale.sp(12)
        font.weight: Font.DemiBold
    }
}
