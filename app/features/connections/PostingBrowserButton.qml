import QtQuick
import Quillmere

// A text button of the posting browser card, in the accent colour; while its work runs
// it reads "Opening..." (given by the card's model) and takes no press.
Item {
    id: button

    property string label: ""
    property bool busy: false
    signal clicked()

    implicitWidth: text.implicitWidth + 8
    implicitHeight: 34
    width: implicitWidth
    height: implicitHeight
    opacity: busy ? 0.5 : 1

    Text {
        id: text
        objectName: button.objectName + "_label"
        anchors.centerIn: parent
        text: button.label
        textFormat: Text.PlainText
        font.family: AppTheme.fontFamily
        font.pixelSize: 14
        font.weight: Font.DemiBold
        color: AppTheme.accentColor
    }
    QmTapArea {
        name: button.label
        objectName: button.objectName + "_area"
        anchors.fill: parent
        enabled: !button.busy
        onTapped: button.clicked()
    }
}
