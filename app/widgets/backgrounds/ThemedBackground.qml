import QtQuick
import Quillmere

// The page background of the theme: the background gradient (top-left to
// bottom-right) with a field of 30 rising particles over it. Fills its parent.
Item {
    id: root
    objectName: "themedBackground"
    property alias animate: field.animate
    property alias pageOnTop: field.pageOnTop
    readonly property alias field: field

    anchors.fill: parent

    DiagonalGradient {
        objectName: "themedBackgroundGradient"
        anchors.fill: parent
        colors: AppTheme.backgroundGradient
    }

    CosmicField {
        id: field
        objectName: "themedBackgroundField"
        count: 30
        lightMode: AppTheme.isLightMode
    }
}
