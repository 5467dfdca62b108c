import QtQuick
import Quillmere

// A labelled one-line text field on a frosted card: the label above (semi-bold), the
// hint in grey while empty, an optional icon at the start and at the end a green
// check mark (`showCheck`) or the eye button of a password (`showEye`, open while
// `eyeOpen`; a tap reports `eyeToggled`). `edited(text)` reports every change, and
// `accepted()` the Enter key. Tab reaches the field; a ring shows while it has the keys.
// A password field tells assistive technology its mask alone (masked_text_accessible.h).
Column {
    id: field
    objectName: "appInputField"
    property string label: ""
    property string hint: ""
    property string text: ""
    property string leadingIcon: ""
    property bool hidden: false
    property bool showCheck: false
    property bool showEye: false
    property bool eyeOpen: false
    readonly property alias input: input
    signal edited(string text)
    signal eyeToggled()
    signal accepted()

    spacing: QmScale.h(6)

    Text {
        objectName: "appInputFieldLabel"
        text: field.label
        visible: field.label.length > 0
        color: AppTheme.textPrimary
        font.family: AppTheme.fontFamily
        font.pixelSize: QmScale.sp(14)
        font.weight: Font.DemiBold
    }

    GlassCard {
        id: card
        width: field.width
        height: QmScale.h(50)
        radius: QmScale.r(14)

        QmIcon {
            id: lead
            objectName: "appInputFieldIcon"
            visible: field.leadingIcon.length > 0
            x: QmScale.w(14)
            anchors.verticalCenter: parent.verticalCenter
            size: QmScale.sp(18)
            color: AppTheme.textSecondary
            markup: field.leadingIcon
        }

        TextInput {
            id: input
            objectName: "appInputFieldInput"
            x: lead.visible ? lead.x + lead.width + QmScale.w(10) : QmScale.w(16)
            width: parent.width - x - (field.showCheck || field.showEye ? QmScale.w(44) : QmScale.w(16))
            anchors.verticalCenter: parent.verticalCenter
            text: field.text
            echoMode: field.hidden ? TextInput.Password : TextInput.Normal
            color: AppTheme.textPrimary
            font.family: AppTheme.fontFamily
            font.pixelSize: QmScale.sp(15)
            clip: true
            selectByMouse: true
            activeFocusOnTab: true
            onTextEdited: field.edited(text)
            onAccepted: field.accepted()
            Accessible.name: field.label.length > 0 ? field.label : field.hint

            Text {
                objectName: "appInputFieldHint"
                Accessible.ignored: true
                anchors.verticalCenter: parent.verticalCenter
                visible: input.text.length === 0
                text: field.hint
                color: AppTheme.textHint
                font: input.font
            }
        }

        QmIcon {
            objectName: field.objectName + "Check"
            visible: field.showCheck
            anchors.right: parent.right
            anchors.rightMargin: QmScale.w(14)
            anchors.verticalCenter: parent.verticalCenter
            size: QmScale.sp(18)
            color: AppTheme.successColor
            markup: AuthIcons.checkCircle
        }
        QmIcon {
            objectName: field.objectName + "Eye"
            visible: field.showEye
            anchors.right: parent.right
            anchors.rightMargin: QmScale.w(14)
            anchors.verticalCenter: parent.verticalCenter
            size: QmScale.sp(18)
            color: AppTheme.textSecondary
            markup: field.eyeOpen ? AuthIcons.eye : AuthIcons.eyeOff
            MouseArea {
                anchors.fill: parent
                anchors.margins: -6
                cursorShape: Qt.PointingHandCursor
                onClicked: field.eyeToggled()
            }
            Accessible.role: Accessible.Button
            Accessible.name: field.eyeOpen ? "Hide password" : "Show password"
            Accessible.onPressAction: field.eyeToggled()
            activeFocusOnTab: field.showEye || activeFocus
            Keys.onSpacePressed: field.eyeToggled()
            Keys.onReturnPressed: field.eyeToggled()
            Keys.onEnterPressed: field.eyeToggled()
            Rectangle {
                anchors.fill: parent
                anchors.margins: -QmScale.w(4)
                radius: width / 2
                color: "transparent"
                border.width: 2
                border.color: AppTheme.textPrimary
                visible: parent.activeFocus
            }
        }
        Rectangle {
            objectName: "focusRing"
            anchors.fill: parent
            radius: card.radius
            color: "transparent"
            border.width: 2
            border.color: AppTheme.textPrimary
            visible: input.activeFocus
        }
    }
}
