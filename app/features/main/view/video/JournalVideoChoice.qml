import QtQuick
import QtQuick.Controls
import Quillmere

// A drop-down of the video-from-journal screen over [{"value", "label"}]: shows the
// label of `current`, or `hint` while nothing is chosen; `chosen` gives the value.
QmComboBox {
    id: box
    property string current: ""
    property string hint: ""
    signal chosen(var value)

    height: 38
    textRole: "label"
    valueRole: "value"
    currentIndex: {
        const list = model || []
        for (let i = 0; i < list.length; ++i)
            if (String(list[i].value) === box.current)
                return i
        return -1
    }
    displayText: currentIndex >= 0 ? currentText : hint
    font.family: QmDt.fontFamily
    onActivated: (index) => box.chosen(box.model[index].value)
    background: Rectangle {
        radius: 10
        color: QmDt.inputBg
        border.width: 1
        border.color: box.activeFocus ? QmDt.focusRing : QmDt.border
    }
    contentItem: QmDtText {
        lineHeight: 1
        leftPadding: 12
        verticalAlignment: Text.AlignVCenter
        color: box.currentIndex >= 0 ? QmDt.textPrimary : QmDt.textTertiary
        text: box.displayText
    }
    indicator: QmFaIcon {
        x: box.width - width - 12
        y: (box.height - height) / 2
        text: "\uf078"
        size: 11
        color: QmDt.textSecondary
    }
}
