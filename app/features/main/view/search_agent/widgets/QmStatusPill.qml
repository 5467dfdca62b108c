import QtQuick
import Quillmere

// A card's status: one line in the tone's colour on a fully rounded wash of it.
Rectangle {
    id: pill
    property string label: ""
    property int tone: QmTone.muted
    property real maxWidth: QmScale.w(170)
    readonly property color toneColor: QmTone.tones[tone >= 0 && tone < QmTone.tones.length ? tone : QmTone.muted]

    implicitWidth: Math.min(maxWidth, caption.implicitWidth + QmScale.w(16))
    implicitHeight: caption.implicitHeight + QmScale.w(6)
    radius: height / 2
    color: QmTone.withAlpha(toneColor, 0.15)

    Text {
        id: caption
        objectName: "status_pill_label"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, pill.width - QmScale.w(16))
        text: pill.label
        elide: Text.ElideRight
        maximumLineCount: 1
        color: pill.toneColor
        font.family: AppTheme.fontFamily
        font.pixelSize: QmScale.sp(11)
        font.weight: Font.DemiBold
    }
}
