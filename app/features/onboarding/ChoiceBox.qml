import QtQuick
import QtQuick.Controls
import Quillmere

// A drop-down of the first run: the hint until a choice is made, in the style of the
// first run's fields.
QmComboBox {
    id: box
    property string hint: ""
    property string chosen: ""
    signal picked(string value)

    implicitHeight: QmScale.h(52)
    currentIndex: -1
    displayText: currentIndex < 0 ? hint : currentText
    font.family: AppTheme.fontFamily
    font.pixelSize: QmScale.sp(15)
    onActivated: picked(currentText)
    Accessible.name: hint
    Accessible.description: currentIndex < 0 ? "Nothing chosen" : currentText

    background: Rectangle {
        radius: QmScale.r(14)
        color: AppTheme.inputBackground
        border.width: box.visualFocus || box.activeFocus ? 2 : 1
        border.color: box.visualFocus || box.activeFocus ? AppTheme.textPrimary : AppTheme.dividerColor
    }
    indicator: QmIcon {
        x: box.width - width - QmScale.w(14)
        anchors.verticalCenter: parent.verticalCenter
        size: QmScale.sp(13)
        color: AppTheme.textSecondary
        markup: AuthIcons.chevronDown
    }
    contentItem: Text {
        leftPadding: QmScale.w(16)
        rightPadding: QmScale.w(32)
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        text: box.displayText
        color: box.currentIndex < 0 ? AppTheme.textHint : AppTheme.textPrimary
        font: box.font
    }
}
