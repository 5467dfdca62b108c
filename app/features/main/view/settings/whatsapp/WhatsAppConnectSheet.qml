pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// Links a WhatsApp number to an avatar with a pairing code, or gives it an account
// already linked on this computer.
AvatarSheet {
    id: sheet
    objectName: "whatsAppConnectSheet"
    readonly property WhatsAppConnectController controller: connect
    property bool succeeded: false
    signal finished(bool success)

    function start(avatarId, name, accounts, number, relink) {
        sheet.succeeded = false
        connect.setup(avatarId, name, accounts, number, relink)
        open()
    }
    onClosed: { connect.close(); sheet.finished(sheet.succeeded) }

    WhatsAppConnectController { id: connect }

    component Words: Text {
        width: parent ? parent.width : 0
        wrapMode: Text.WordWrap
        font.family: AppTheme.fontFamily
        font.pixelSize: 13
        color: AppTheme.textSecondary
    }

    Text {
        objectName: "whatsAppConnectTitle"
        visible: connect.view !== "connected"
        width: parent.width
        wrapMode: Text.WordWrap
        text: connect.title
        font.family: AppTheme.fontFamily
        font.pixelSize: 18
        font.weight: Font.Bold
        color: AppTheme.textPrimary
    }

    // The number form.
    Column {
        visible: connect.view === "form"
        width: parent.width
        spacing: 10
        Words { visible: connect.relink; text: "It was logged out on your phone. Link it again with a new code." }
        Text { visible: connect.accounts.length > 0; text: "Already on this computer"; font.family: AppTheme.fontFamily; font.pixelSize: 13; font.weight: Font.DemiBold; color: AppTheme.textPrimary }
        Repeater {
            model: connect.accounts
            delegate: Item {
                id: free
                required property var modelData
                width: parent ? parent.width : 0
                height: 44
                Text { anchors { left: parent.left; verticalCenter: parent.verticalCenter; right: use.left } elide: Text.ElideRight; text: free.modelData.line; font.family: AppTheme.fontFamily; font.pixelSize: 14; color: AppTheme.textPrimary }
                AvatarPillButton {
                    id: use
                    objectName: "whatsAppUse_" + free.modelData.id
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                    implicitHeight: 36
                    enabled: connect.busy === ""
                    label: connect.busy === "use:" + free.modelData.id ? "Saving..." : free.modelData.button
                    onClicked: connect.useAccount(free.modelData.id)
                }
            }
        }
        Text { visible: connect.accounts.length > 0; text: "Or link another number"; font.family: AppTheme.fontFamily; font.pixelSize: 13; font.weight: Font.DemiBold; color: AppTheme.textPrimary }
        Text { text: "WhatsApp number"; font.family: AppTheme.fontFamily; font.pixelSize: 13; font.weight: Font.DemiBold; color: AppTheme.textSecondary }
        AvatarTextField {
            objectName: "whatsAppPhoneField"
            width: parent.width
            wrapMode: TextArea.NoWrap
            inputMethodHints: Qt.ImhDialableCharactersOnly
            hint: "+91 98765 43210"
            text: connect.phone
            onTextChanged: if (text !== connect.phone) connect.phone = text
            Keys.onReturnPressed: connect.requestCode()
        }
        Text { objectName: "whatsAppConnectError"; visible: connect.error !== ""; width: parent.width; wrapMode: Text.WordWrap; text: connect.error; font.family: AppTheme.fontFamily; font.pixelSize: 12; color: "#EF4444" }
        Words { text: "Your messages stay on this computer. Nothing is sent unless you tap Send on the exact message." }
        Words { text: "\u24D8 Use your own number. Bulk or automated messages can get it banned by WhatsApp." }
        AvatarPillButton {
            objectName: "whatsAppGetCode"
            width: parent.width
            enabled: connect.busy === ""
            busy: connect.busy === "code"
            label: "Get code"
            onClicked: connect.requestCode()
        }
    }

    // The code view.
    Column {
        visible: connect.view === "code"
        width: parent.width
        spacing: 10
        // The code can be selected and copied, to be typed on the phone.
        TextEdit { objectName: "whatsAppCode"; text: connect.code; readOnly: true; selectByMouse: true; font.family: AppTheme.fontFamily; font.pixelSize: 30; font.weight: Font.Bold; font.letterSpacing: 4; color: AppTheme.textPrimary; selectionColor: Qt.alpha(AppTheme.accentColor, 0.3) }
        Words { objectName: "whatsAppValid"; text: connect.validText }
        Words { text: "On the phone with this number, in WhatsApp:" }
        Words { text: "1. Settings → Linked devices → Link a device" }
        Words { text: "2. Tap \"Link with phone number instead\"" }
        Words { text: "3. Enter this code" }
        Text { visible: connect.error !== ""; width: parent.width; wrapMode: Text.WordWrap; text: connect.error; font.family: AppTheme.fontFamily; font.pixelSize: 12; color: "#EF4444" }
        Row {
            spacing: 10
            AvatarPillButton { objectName: "whatsAppCopy"; implicitHeight: 38; label: "Copy"; onClicked: connect.copyCode() }
            AvatarPillButton { objectName: "whatsAppNewCode"; visible: connect.secondsLeft <= 0; implicitHeight: 38; enabled: connect.busy === ""; label: "New code"; onClicked: connect.requestCode() }
        }
    }

    // Connected.
    Column {
        visible: connect.view === "connected"
        width: parent.width
        spacing: 10
        // The check mark with "Connected".
        Row {
            spacing: 10
            Text { anchors.verticalCenter: parent.verticalCenter; text: "\uf058"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 30; color: "#22C55E" }
            Text { objectName: "whatsAppConnectedTitle"; anchors.verticalCenter: parent.verticalCenter; text: connect.title; font.family: AppTheme.fontFamily; font.pixelSize: 18; font.weight: Font.Bold; color: AppTheme.textPrimary }
        }
        Words { objectName: "whatsAppDoneLine"; text: connect.doneLine }
        AvatarPillButton { objectName: "whatsAppDone"; width: parent.width; label: "Done"; onClicked: { sheet.succeeded = true; sheet.close() } }
    }
}
