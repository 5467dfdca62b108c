import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// A turn halted by its round brake: the pause icon, the brake line (two lines at
// most) and an outlined "Continue" button. Shown only while the controller holds a
// "rounds" brake.
Item {
    id: root
    objectName: "brake_continue"

    property BrakeContinueController controller: null
    readonly property color mutedColor: AppTheme.textHint

    visible: controller !== null && controller.shown
    implicitWidth: 360
    implicitHeight: visible ? Math.max(row.implicitHeight, 36) : 0

    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10

        Text {
            objectName: "brake_continue_icon"
            text: "\uf28b" // circle-pause, outlined
            font.family: AppTheme.iconFontFamily
            font.weight: Font.Normal
            font.pixelSize: 16
            color: root.mutedColor
            Layout.alignment: Qt.AlignVCenter
        }

        Text {
            objectName: "brake_continue_line"
            text: root.controller ? root.controller.line : ""
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
            color: root.mutedColor
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
        }

        Button {
            id: continueButton
            objectName: "brake_continue_button"
            text: "Continue"
            flat: true
            Layout.alignment: Qt.AlignVCenter
            onClicked: if (root.controller) root.controller.continueAfterBrake()
            contentItem: Text {
                text: continueButton.text
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: AppTheme.accentInk
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                implicitWidth: 88
                implicitHeight: 32
                radius: 16
                color: continueButton.down ? Qt.rgba(root.mutedColor.r, root.mutedColor.g, root.mutedColor.b, 0.12)
                                           : "transparent"
                border.width: 1
                border.color: AppTheme.accentColor
            }
        }
    }
}
