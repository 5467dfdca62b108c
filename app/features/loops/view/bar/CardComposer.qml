import QtQuick
import Quillmere

// Stand-in until the composer lands.
Rectangle {
    id: composer
    property QtObject controller: null
    property string columnId: ""
    signal closed()
    implicitHeight: 80
    color: AppTheme.cardColor
    border.color: AppTheme.accentColor
    radius: 10
}
