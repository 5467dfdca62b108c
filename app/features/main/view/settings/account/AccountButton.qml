import QtQuick
import QtQuick.Controls
import Quillmere

// A button of the account page: filled, outlined or tinted, with an optional icon
// before its label and a small spinner in place of both while busy.
Rectangle {
    id: button
    property string label: ""
    property string icon: ""
    property color tint: AppTheme.accentColor
    property bool filled: true
    property bool outlined: false
    property bool busy: false
    property bool enabledState: true
    signal clicked()
    implicitHeight: 44
    radius: 12
    opacity: enabledState ? 1 : 0.45
    color: filled ? tint : (outlined ? "transparent" : Qt.rgba(tint.r, tint.g, tint.b, 0.12))
    border.width: outlined || !filled ? 1 : 0
    border.color: Qt.rgba(tint.r, tint.g, tint.b, outlined ? 0.8 : 0.35)
    Row {
        visible: !button.busy
        anchors.centerIn: parent
        spacing: 6
        Text {
            objectName: "accountButtonIcon"
            visible: button.icon.length > 0
            anchors.verticalCenter: parent.verticalCenter
            text: button.icon
            font.family: AppTheme.iconFontFamily
            font.styleName: "Solid"
            font.pixelSize: 13
            color: button.filled ? "white" : button.tint
        }
        Text { anchors.verticalCenter: parent.verticalCenter; text: button.label; font.family: AppTheme.fontFamily; font.pixelSize: 15; font.weight: Font.DemiBold; color: button.filled ? "white" : button.tint }
    }
    BusyIndicator { visible: button.busy; running: visible; anchors.centerIn: parent; width: 22; height: 22; palette.dark: "white" ; palette.text: "white"}
    QmTapArea { anchors.fill: parent; enabled: button.enabledState && !button.busy; name: button.label; ringRadius: button.radius; onTapped: button.clicked() }
}
