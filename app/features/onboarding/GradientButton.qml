import QtQuick
import Quillmere

// The first run's main button: the accent gradient with white text (and an optional
// icon after the label) while enabled, grey while not.
Item {
    id: button
    property string label: ""
    property string trailingIcon: ""
    property bool active: true
    property bool busy: false
    signal clicked()

    implicitHeight: QmScale.h(52)

    // A button named by its label; Tab reaches it, Enter or Space presses it, and a
    // ring shows while it has the keys. Unavailable while not active.
    Accessible.role: Accessible.Button
    Accessible.name: button.label
    Accessible.description: button.active ? "" : "Unavailable"
    Accessible.focusable: true
    Accessible.onPressAction: if (button.active && !button.busy) button.clicked()
    activeFocusOnTab: true
    Keys.onSpacePressed: if (button.active && !button.busy) button.clicked()
    Keys.onReturnPressed: if (button.active && !button.busy) button.clicked()
    Keys.onEnterPressed: if (button.active && !button.busy) button.clicked()

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0.0; color: button.active ? "#FF8B5CF6" : AppTheme.dividerColor }
            GradientStop { position: 1.0; color: button.active ? "#FF6366F1" : AppTheme.dividerColor }
        }
    }
    Row {
        anchors.centerIn: parent
        spacing: QmScale.w(8)
        visible: !button.busy
        Text {
            objectName: button.objectName + "Label"
            anchors.verticalCenter: parent.verticalCenter
            text: button.label
            color: button.active ? "white" : AppTheme.textHint
            font.family: AppTheme.fontFamily
            font.pixelSize: QmScale.sp(16)
            font.weight: Font.DemiBold
        }
        QmIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: button.active && button.trailingIcon.length > 0
            size: QmScale.sp(18)
            color: "white"
            markup: button.trailingIcon
        }
    }
    QmSpinner {
        anchors.centerIn: parent
        visible: button.busy
        width: QmScale.w(22)
        height: width
        color: "white"
    }
    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        anchors.margins: -QmScale.w(4)
        radius: height / 2
        color: "transparent"
        border.width: 2
        border.color: AppTheme.textPrimary
        visible: button.activeFocus
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: button.active ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: if (button.active && !button.busy) button.clicked()
    }
}
