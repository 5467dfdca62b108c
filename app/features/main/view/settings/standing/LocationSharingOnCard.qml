import QtQuick
import Quillmere

// The location card while sharing is on: the pin in green, what sharing means, and
// "Turn off", which asks for the turn-off action (turnOff); while a turn runs there
// is none to ask for (canTurnOff false) and the button is disabled. The location
// issue stays "none" on this computer.
StandingCard {
    id: card
    property string issue: "none"
    property bool canTurnOff: true
    signal turnOff()

    Item {
        width: parent.width
        height: Math.max(onText.implicitHeight, 36)
        Text { id: onPin; anchors.verticalCenter: parent.verticalCenter; text: "\uf3c5"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 20; color: AppTheme.successColor }
        Text { id: onText; anchors { left: onPin.right; leftMargin: 12; right: turnOffButton.left; rightMargin: 12; verticalCenter: parent.verticalCenter } wrapMode: Text.Wrap; text: "Location sharing is on. Your companion sees your day; nobody ever sees your location."; font.family: AppTheme.fontFamily; font.pixelSize: 14; color: AppTheme.textPrimary }
        Text {
            id: turnOffButton
            objectName: "standingTurnOff"
            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
            text: "Turn off"
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: AppTheme.accentColor
            opacity: card.canTurnOff ? 1 : 0.4
            MouseArea { anchors.fill: parent; anchors.margins: -8; enabled: card.canTurnOff; onClicked: card.turnOff() }
        }
    }
}
