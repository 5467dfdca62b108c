import QtQuick
import QtQuick.Controls

// The thin running bar under a card's text while one of its actions is under way.
ProgressBar {
    objectName: "row_busy"
    indeterminate: true
}
