import QtQuick

// A change of the videos home's body: 260 ms, easing out as a body comes in and in as
// it goes.
Behavior {
    id: fade
    NumberAnimation {
        duration: 260
        easing.type: fade.targetValue > 0 ? Easing.OutCubic : Easing.InCubic
    }
}
