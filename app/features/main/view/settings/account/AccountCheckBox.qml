import QtQuick
import QtQuick.Controls
import Quillmere

// A tick box whose words take the theme's text colour.
CheckBox {
    id: box
    contentItem: Text {
        leftPadding: box.indicator.width + box.spacing
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
        text: box.text
        font.family: AppTheme.fontFamily
        font.pixelSize: 14
        color: AppTheme.textPrimary
    }
}
