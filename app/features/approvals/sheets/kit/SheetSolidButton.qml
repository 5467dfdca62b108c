import QtQuick
import Quillmere

// The secondary action of a review sheet: the primary button's shape on a fixed dark
// blue gradient without glow; without an action (`enabledState` false) it does nothing.
Item {
    id: button

    property string label: "Remake"
    property string icon: "\uf2f9"
    property bool enabledState: true
    signal clicked()

    implicitHeight: 48
    implicitWidth: 160

    Rectangle {
        anchors.fill: parent
        anchors.bottomMargin: 2
        radius: 14
        opacity: button.enabledState ? 1 : 0.5
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: "#1E3A8A" }
            GradientStop { position: 1; color: "#172554" }
        }
        Row {
            anchors.centerIn: parent
            spacing: 8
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
                font.family: AppTheme.fontFamily
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: "white"
            }
        }
    }
    MouseArea {
        objectName: button.objectName + "_area"
        anchors.fill: parent
        enabled: button.enabledState
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
