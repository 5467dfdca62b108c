import QtQuick

// The music player overlay: the desktop has its own player window, so this shows
// nothing and takes no space.
Item {
    visible: false
    width: 0
    height: 0
    implicitWidth: 0
    implicitHeight: 0
}
