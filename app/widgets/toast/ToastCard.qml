import QtQuick
import Quillmere

// The toast card: the kind icon, an optional title over the message (at most three
// lines) and optionally one or two action labels, on the palette's background.
Item {
    id: card
    objectName: "toastCard"

    // A message entry from QmToast (kind, title, message, colours, icon, actionLabel,
    // secondActionLabel, id).
    property var entry: ({})
    // Standing at its place: its buttons take clicks only then (while it slides a click
    // is meant for what stood under it). A screen reader's press works either way.
    property bool settled: true
    signal actionTapped()
    signal secondActionTapped()

    Accessible.role: Accessible.AlertMessage
    Accessible.name: entry.message || ""

    readonly property bool hasAction: (entry.actionLabel || "") !== ""
    readonly property bool hasSecondAction: (entry.secondActionLabel || "") !== ""
    readonly property bool hasTitle: (entry.title || "") !== ""
    readonly property real actionsWidth: (hasAction ? action.width + QmScale.w(10) : 0)
                                         + (hasSecondAction ? secondAction.width + QmScale.w(4) : 0)
    readonly property real padX: QmScale.w(14)
    readonly property real padY: QmScale.h(12)

    width: 420
    implicitHeight: Math.max(icon.implicitHeight, texts.implicitHeight, action.height) + 2 * padY
    height: implicitHeight

    SoftShadow {
        anchors.fill: box
        radius: box.radius
        color: card.entry.shadowColor || "transparent"
        offsetY: 8
        blur: 18
    }

    Rectangle {
        id: box
        objectName: "toastCardBox"
        anchors.fill: parent
        radius: QmScale.r(14)
        color: card.entry.background || "transparent"
        border.width: 1
        border.color: card.entry.border || "transparent"
    }

    Text {
        id: icon
        objectName: "toastIcon"
        x: card.padX
        anchors.verticalCenter: parent.verticalCenter
        text: card.entry.icon || ""
        font.family: AppTheme.iconFontFamily
        font.weight: card.entry.iconSolid ? Font.Black : Font.Normal
        font.pixelSize: QmScale.sp(16)
        color: card.entry.accent || "transparent"
    }

    Column {
        id: texts
        x: icon.x + icon.width + QmScale.w(10)
        anchors.verticalCenter: parent.verticalCenter
        width: card.width - x - card.padX - card.actionsWidth
        spacing: QmScale.h(2)

        Text {
            id: title
            objectName: "toastTitle"
            visible: card.hasTitle
            width: parent.width
            text: card.entry.title || ""
            color: card.entry.textColor || "transparent"
            font.family: AppTheme.fontFamily
            font.pixelSize: QmScale.sp(13)
            font.weight: Font.Bold
            elide: Text.ElideRight
        }

        Text {
            id: message
            objectName: "toastMessage"
            width: parent.width
            text: card.entry.message || ""
            color: card.entry.textColor || "transparent"
            font.family: AppTheme.fontFamily
            font.pixelSize: QmScale.sp(13)
            font.weight: Font.Medium
            lineHeight: 1.25
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
        }
    }

    Item {
        id: secondAction
        objectName: "toastSecondAction"
        visible: card.hasSecondAction
        anchors.right: parent.right
        anchors.rightMargin: card.padX
        anchors.verticalCenter: parent.verticalCenter
        width: card.hasSecondAction ? secondLabel.implicitWidth + 2 * QmScale.w(6) : 0
        height: card.hasSecondAction ? secondLabel.implicitHeight + 2 * QmScale.h(4) : 0

        Text {
            id: secondLabel
            objectName: "toastSecondActionLabel"
            anchors.centerIn: parent
            text: card.entry.secondActionLabel || ""
            color: card.entry.accent || "transparent"
            font.family: AppTheme.fontFamily
            font.pixelSize: QmScale.sp(13)
            font.weight: Font.Bold
        }
        MouseArea {
            objectName: "toastSecondActionArea"
            anchors.fill: parent
            enabled: card.settled
            onClicked: card.secondActionTapped()
        }
    }

    Item {
        id: action
        objectName: "toastAction"
        visible: card.hasAction
        anchors.right: card.hasSecondAction ? secondAction.left : parent.right
        anchors.rightMargin: card.hasSecondAction ? QmScale.w(4) : card.padX
        anchors.verticalCenter: parent.verticalCenter
        width: card.hasAction ? actionLabel.implicitWidth + 2 * QmScale.w(6) : 0
        height: card.hasAction ? actionLabel.implicitHeight + 2 * QmScale.h(4) : 0

        Text {
            id: actionLabel
            objectName: "toastActionLabel"
            anchors.centerIn: parent
            text: card.entry.actionLabel || ""
            color: card.entry.accent || "transparent"
            font.family: AppTheme.fontFamily
            font.pixelSize: QmScale.sp(13)
            font.weight: Font.Bold
        }
        MouseArea {
            objectName: "toastActionArea"
            anchors.fill: parent
            enabled: card.settled
            onClicked: card.actionTapped()
        }
        Accessible.role: Accessible.Button
        Accessible.name: card.entry.actionLabel || ""
        Accessible.onPressAction: card.actionTapped()
    }
}
