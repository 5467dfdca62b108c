import QtQuick
import QtQuick.Controls
import Quillmere

// The desktop's vertical scrollbar: a 7-pixel thumb with rounded ends in the tertiary
// text colour at 35%, no track, shown while the view scrolls (or the pointer holds
// it) and faded out afterwards; it can be dragged. Desktop views attach it as
// `ScrollBar.vertical: QmDesktopScrollBar {}`; horizontal lists take none.
ScrollBar {
    id: bar
    objectName: "desktopScrollBar"
    orientation: Qt.Vertical
    policy: ScrollBar.AsNeeded
    interactive: true
    padding: 1
    implicitWidth: 7 + leftPadding + rightPadding
    background: Item {}
    contentItem: Rectangle {
        objectName: "desktopScrollThumb"
        implicitWidth: 7
        implicitHeight: 24
        radius: 4
        color: { QmDt.light; return QmDt.withAlpha(QmDt.textTertiary, 0x59) }
        opacity: bar.policy === ScrollBar.AlwaysOn || (bar.active && bar.size < 1.0) ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 300 } }
    }
}
