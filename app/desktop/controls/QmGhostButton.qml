import QtQuick
import Quillmere

// The outlined button: accent outline and content when active, else borderStrong
// and secondary text; a danger button has red content; a busy one shows a spinner.
QmHoverable {
    id: button
    property string label: ""
    property string icon: ""
    property bool active: false
    property bool hasAction: true
    property bool danger: false
    // Its work is running: a small spinner stands in place of the icon.
    property bool busy: false
    readonly property color contentColor: danger ? QmDt.danger : active ? QmDt.accent : QmDt.textSecondary

    enabled: hasAction
    accessibleName: label
    Accessible.checkable: true
    Accessible.checked: active
    selected: active
    radius: 8
    height: 32
    width: row.implicitWidth + 24
    Rectangle {
        anchors.fill: parent
        radius: 8
        color: "transparent"
        border.width: 1
        border.color: button.active ? QmDt.accent : QmDt.borderStrong
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        // The label is one line at the font's own height: the text style's line
        // spacing would add its leading below the glyphs and lift them off the middle.
        // The spinner is made while the button is busy only.
        Loader {
            active: button.busy
            visible: button.busy
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: Component {
                QmLoading { objectName: "ghostButtonSpinner"; size: 13 }
            }
        }
        QmFaIcon { visible: !button.busy && button.icon.length > 0; text: button.icon; size: 13; color: button.contentColor; anchors.verticalCenter: parent.verticalCenter }
        QmDtText { objectName: "buttonLabel"; lineHeight: 1; text: button.label; color: button.contentColor; anchors.verticalCenter: parent.verticalCenter }
    }
}
