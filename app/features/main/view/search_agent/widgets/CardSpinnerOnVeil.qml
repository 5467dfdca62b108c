import QtQuick
import QtQuick.Controls

// The card's small spinner in white, over a dark veil.
CardSpinner {
    palette.text: "#FFFFFF"
}
