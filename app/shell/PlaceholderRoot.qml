import QtQuick
import Quillmere

// Placeholder root until the application's own root view arrives.
Rectangle {
    objectName: "placeholderRoot"
    color: AppTheme.scaffoldBackground
    Text {
        objectName: "placeholderTitle"
        anchors.centerIn: parent
        text: "Quillmere"
        color: AppTheme.textPrimary
        font.family: AppTheme.fontFamily
        font.pixelSize: QmScale.sp(32)
    }
}
