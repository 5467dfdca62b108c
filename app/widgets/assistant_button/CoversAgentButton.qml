import QtQuick
import Quillmere

// Wraps content that covers the floating assistant button's area: while it is shown,
// the button fades out and takes no touches.
AgentButtonCover {
    implicitWidth: childrenRect.width
    implicitHeight: childrenRect.height
}
