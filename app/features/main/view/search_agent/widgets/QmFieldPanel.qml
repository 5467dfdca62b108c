import QtQuick
import Quillmere

// The panel behind a text field inside a chat card.
Rectangle {
    radius: QmScale.w(10)
    color: QmTone.fieldFill
    border.width: 1
    border.color: QmTone.fieldBorder
}
