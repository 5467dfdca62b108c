import QtQuick
import Quillmere

// The primary button: a rounded purple box with a centred label. A tap anywhere on
// the box runs the action.
Item {
    id: root
    property string label: ""
    property var textColor: undefined
    // Called on tap (the signal fires too).
    property var action: null
    signal tapped()

    readonly property color buttonColor: AppColors.buttonColor

    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.focusable: true
    Accessible.onPressAction: root.press()
    activeFocusOnTab: true
    Keys.onSpacePressed: root.press()
    Keys.onReturnPressed: root.press()
    Keys.onEnterPressed: root.press()

    function press() {
        root.tapped()
        const action = root.action
        if (typeof action === "function")
            action()
    }

    implicitWidth: labelText.implicitWidth + QmScale.w(40)
    implicitHeight: QmScale.h(45)
    height: QmScale.h(45)

    SoftShadow {
        anchors.fill: box
        radius: box.radius
        color: Qt.rgba(root.buttonColor.r, root.buttonColor.g, root.buttonColor.b, 0.3)
        offsetY: 4
        blur: 12
    }

    Rectangle {
        id: box
        objectName: "appButtonBox"
        anchors.fill: parent
        radius: QmScale.r(25)
        color: root.buttonColor
    }

    SubText {
        id: labelText
        objectName: "appButtonLabel"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, root.width)
        text: root.label
        fontSize: QmScale.sp(16)
        weight: Font.DemiBold
        color: root.textColor !== undefined && root.textColor !== null ? root.textColor : "#FFFFFFFF"
    }

    // The keyboard's place: a ring around the box, in the text colour of the theme.
    Rectangle {
        objectName: "focusRing"
        anchors.fill: box
        anchors.margins: -QmScale.w(4)
        radius: box.radius + QmScale.w(4)
        color: "transparent"
        border.width: 2
        border.color: AppTheme.textPrimary
        visible: root.activeFocus
    }

    MouseArea {
        objectName: "appButtonArea"
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.press()
    }
}
