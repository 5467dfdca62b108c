import QtQuick
import Quillmere

// A divider line with a text in its middle ("or sign in with").
Item {
    id: divider
    property string text: ""
    implicitHeight: label.implicitHeight

    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        x: 0
        width: (divider.width - label.implicitWidth) / 2 - QmScale.w(12)
        height: 1
        color: AppTheme.dividerColor
    }
    Text {
        id: label
        anchors.centerIn: parent
        text: divider.text
        color: AppTheme.textSecondary
        font.family: AppTheme.fontFamily
        font.pixelSize: QmScale.sp(13)
    }
    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        anchors.right: parent.right
        width: (divider.width - label.implicitWidth) / 2 - QmScale.w(12)
        height: 1
        color: AppTheme.dividerColor
    }
}
