import QtQuick
import QtQuick.Controls

// The next page of tracks is on its way.
Item {
    property var screen
    property var section
    property int sectionIndex
    implicitHeight: 48
    BusyIndicator { anchors.centerIn: parent; width: 24; height: 24; running: true }
}
