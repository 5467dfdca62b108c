import QtQuick
import QtQuick.Controls
import Quillmere

// The activity mark of one chat in a conversation list: a dot in the accent while
// something of the chat waits on the person, a red dot while a card's run of it could
// not finish, a small spinner while work for it runs now; nothing at all (no room, no
// gap) while it has none. The gap follows on the right. The activity's words are the
// tooltip and the spoken name. While the chat's work shows beside the mark (`workShown`:
// the chat is the one open, its answer streaming in the chat column) the spinner stands
// still: the text coming in is the motion, and a turning arc would draw frames of its
// own for the whole answer. Elsewhere it turns only while the mark is on screen.
Item {
    id: mark
    objectName: "chatActivityMark"

    property string chatId
    // The dot's diameter; the spinner is 2 larger each way.
    property real size: 8
    // The room after the mark.
    property real gap: 6
    // The chat's work is on screen elsewhere (its open conversation): no turning arc.
    property bool workShown: false

    readonly property string activity: markState.activity
    readonly property bool working: markState.activity === "working"
    readonly property real markSize: working ? size + 4 : size

    ChatActivityMarkState {
        id: markState
        chatId: mark.chatId
    }

    visible: markState.shown
    implicitWidth: markState.shown ? markSize + gap : 0
    implicitHeight: markState.shown ? markSize : 0
    width: implicitWidth
    height: implicitHeight

    Accessible.role: Accessible.StaticText
    Accessible.name: markState.label

    Rectangle {
        objectName: "chatActivityDot"
        visible: markState.shown && !mark.working
        width: mark.size
        height: mark.size
        radius: mark.size / 2
        anchors.verticalCenter: parent.verticalCenter
        color: markState.activity === "problem" ? (AppTheme.isLightMode ? "#C0392B" : "#F87171") : AppTheme.accentColor
    }
    Item {
        objectName: "chatActivitySpinner"
        visible: mark.working
        width: mark.markSize
        height: mark.markSize
        anchors.verticalCenter: parent.verticalCenter
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: "transparent"
            border.width: 1.6
            border.color: Qt.rgba(AppTheme.accentInk.r, AppTheme.accentInk.g, AppTheme.accentInk.b, 0.22)
        }
        QmSpinner {
            anchors.fill: parent
            strokeWidth: 1.6
            color: AppTheme.accentInk
            running: mark.working && !mark.workShown
        }
    }
    HoverHandler {
        id: hover
    }
    ToolTip.visible: hover.hovered && markState.shown
    ToolTip.text: markState.label
}
