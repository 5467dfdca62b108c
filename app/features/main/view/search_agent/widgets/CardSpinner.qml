import QtQuick
import QtQuick.Controls

// A card's small spinner, made only while something runs (through a Loader).
BusyIndicator {
    running: true
}
