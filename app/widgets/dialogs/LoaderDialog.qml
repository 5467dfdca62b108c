import QtQuick
import Quillmere

// The loader dialog: a spinner in the middle of the screen over a dim veil. It
// cannot be dismissed by tapping or by keys; whoever opened it closes its route.
FocusScope {
    id: root
    objectName: "loaderDialog"
    anchors.fill: parent
    property var route: null

    Rectangle {
        objectName: "loaderDialogVeil"
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.54)
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            onWheel: function(wheel) { wheel.accepted = true }
        }
    }

    QmSpinner {
        objectName: "loaderDialogSpinner"
        anchors.centerIn: parent
        color: AppTheme.textPrimary
    }
}
