import QtQuick
import Quillmere

// The rounded glass box behind a card of the menu drawer.
GlassCard {
    radius: 18
}
