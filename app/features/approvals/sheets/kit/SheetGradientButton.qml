import QtQuick
import Quillmere

// The primary action of a review sheet: an accent gradient with a glow, white icon and
// label on one line; busy shows a ring instead and ignores presses; without an action
// (`enabledState` false) it is drawn the same and does nothing.
Item {
    id: button

    property string label: ""
    property string icon: ""
    property bool busy: false
    property bool enabledState: true
    signal clicked()

    implicitHeight: 48
    implicitWidth: 200

    Rectangle {
        anchors.fill: face
        anchors.topMargin: 6
        radius: 14
        color: SheetKit.withAlpha(SheetKit.accent, 0.25)
    }
    Rectangle {
        id: face
        objectName: button.objectName + "_face"
        anchors.fill: parent
        anchors.bottomMargin: 2
        radius: 14
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: SheetKit.accent }
            GradientStop { position: 1; color: SheetKit.accentDeep }
        }
        Row {
            anchors.centerIn: parent
            spacing: 8
            visible: !button.busy
            Text {
                visible: button.icon.length > 0
                anchors.verticalCenter: parent.verticalCenter
                text: button.icon
                font.family: AppTheme.iconFontFamily
                font.styleName: "Solid"
                font.pixelSize: 15
                color: "white"
            }
            Text {
                objectName: button.objectName + "_label"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, button.width - 60)
                text: button.label
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: AppTheme.fontFamily
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: "white"
            }
        }
        QmSpinner {
            objectName: button.objectName + "_ring"
            anchors.centerIn: parent
            visible: button.busy
            width: 20
            height: 20
            color: "white"
            strokeWidth: 2.5
        }
    }
    MouseArea {
        objectName: button.objectName + "_area"
        anchors.fill: parent
        enabled: button.enabledState && !button.busy
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
