import QtQuick
import Quillmere

// Stand-in until the filter bar lands.
Item {
    property QtObject controller: null
    implicitHeight: 56
}
