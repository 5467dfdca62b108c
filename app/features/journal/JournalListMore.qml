import QtQuick
import QtQuick.Controls
import Quillmere

// The row after the last entry while the journal has more pages.
Item {
    id: more
    objectName: "journalLoadingMore"
    property bool shown: false
    visible: shown
    height: shown ? 56 : 0
    Row {
        anchors.centerIn: parent
        spacing: 10
        BusyIndicator { width: 20; height: 20; running: more.shown; anchors.verticalCenter: parent.verticalCenter }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Loading more entries..."
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
            color: AppTheme.textSecondary
        }
    }
}
