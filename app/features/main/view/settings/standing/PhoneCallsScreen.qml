pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// "Phone calls": whether the companion may call the person, and on which number.
Item {
    id: view
    objectName: "phoneCallsScreen"

    property var page: ({})
    readonly property PhoneCallsModel model: calls

    PhoneCallsModel { id: calls }
    Component.onCompleted: calls.load()

    function back() {
        if (view.page && view.page.frame)
            view.page.frame.back()
        else
            Navigator.back()
    }

    Rectangle { anchors.fill: parent; color: AppTheme.scaffoldBackground }

    Item {
        id: bar
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 56
        Rectangle { anchors.fill: parent; color: AppTheme.appBarOverlay }
        Text {
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            text: "\uf053"
            font.family: AppTheme.iconFontFamily
            font.styleName: "Solid"
            font.pixelSize: 16
            color: AppTheme.textPrimary
            MouseArea { anchors.fill: parent; anchors.margins: -10; onClicked: view.back() }
        }
        Text { objectName: "callsTitle"; anchors.centerIn: parent; text: "Phone calls"; font.family: AppTheme.fontFamily; font.pixelSize: 20; font.weight: Font.DemiBold; color: AppTheme.textPrimary }
    }

    Flickable {
        id: body
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }
        contentHeight: column.implicitHeight + 32
        clip: true

        Column {
            id: column
            x: 16
            y: 16
            width: body.width - 32
            spacing: 16

            Text { width: parent.width; wrapMode: Text.Wrap; text: "Your companion can call you for a short check-in, only if you want it. Nothing calls you until you say yes here."; font.family: AppTheme.fontFamily; font.pixelSize: 14; color: AppTheme.textSecondary }

            BusyIndicator { visible: calls.loading && !calls.hasRecord; running: visible; anchors.horizontalCenter: parent.horizontalCenter }

            Column {
                visible: !calls.loading && !calls.hasRecord
                width: parent.width
                spacing: 10
                Text { objectName: "callsError"; width: parent.width; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap; text: calls.errorText; font.family: AppTheme.fontFamily; font.pixelSize: 14; color: AppTheme.textPrimary }
                AccountButton { objectName: "callsRetry"; anchors.horizontalCenter: parent.horizontalCenter; width: 160; label: "Try again"; onClicked: calls.load() }
            }

            AccountCard {
                objectName: "callsSetupCard"
                visible: calls.hasRecord && calls.card === "setup"
                width: parent.width
                Text { text: "Want your companion to call you?"; font.family: AppTheme.fontFamily; font.pixelSize: 16; font.weight: Font.DemiBold; color: AppTheme.textPrimary }
                Text { width: parent.width; wrapMode: Text.Wrap; text: "Tick what you'd like and add your number. You can change it anytime."; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: AppTheme.textSecondary }
                AccountCheckBox { objectName: "callsServiceBox"; width: parent.width; enabled: !calls.busy; text: calls.serviceText; checked: calls.serviceBox; onToggled: calls.serviceBox = checked }
                AccountCheckBox { objectName: "callsPromoBox"; width: parent.width; enabled: !calls.busy; text: calls.promoText; checked: calls.promoBox; onToggled: calls.promoBox = checked }
                Text { width: parent.width; wrapMode: Text.Wrap; text: calls.notice; font.family: AppTheme.fontFamily; font.pixelSize: 11; color: AppTheme.textHint }
                Column {
                    readonly property bool signInForm: calls.signInMasked.length > 0 && !calls.editing && calls.useSignInNumber
                    width: parent.width
                    spacing: 10
                    Text { visible: parent.signInForm; width: parent.width; wrapMode: Text.Wrap; text: "We will call " + calls.signInMasked + ", the number you sign in with."; font.family: AppTheme.fontFamily; font.pixelSize: 14; color: AppTheme.textPrimary }
                    AccountButton { objectName: "callsSave"; visible: parent.signInForm; width: parent.width; label: "Save"; busy: calls.busy; onClicked: calls.saveWithSignInNumber() }
                    Text {
                        visible: parent.signInForm
                        text: "Use a different number"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 13
                        color: AppTheme.accentColor
                        MouseArea { anchors.fill: parent; enabled: !calls.busy; onClicked: calls.useSignInNumber = false }
                    }
                    Text { visible: !parent.signInForm; text: "Your number"; font.family: AppTheme.fontFamily; font.pixelSize: 13; font.weight: Font.DemiBold; color: AppTheme.textPrimary }
                    TextField {
                        objectName: "callsNumber"
                        visible: !parent.signInForm
                        width: parent.width
                        enabled: !calls.busy && !calls.codeSent
                        placeholderText: "+91 98765 43210"
                        topPadding: 10
                        bottomPadding: 10
                        inputMethodHints: Qt.ImhDialableCharactersOnly
                        text: calls.numberInput
                        onTextEdited: calls.numberInput = text
                        font.family: AppTheme.fontFamily
                        color: AppTheme.textPrimary
                        placeholderTextColor: AppTheme.textHint
                        background: Rectangle { radius: 10; color: AppTheme.inputBackground; border.width: 1; border.color: AppTheme.dividerColor }
                    }
                    Text { visible: !parent.signInForm && calls.codeSent; text: "Code from the text"; font.family: AppTheme.fontFamily; font.pixelSize: 13; font.weight: Font.DemiBold; color: AppTheme.textPrimary }
                    TextField {
                        objectName: "callsCode"
                        visible: !parent.signInForm && calls.codeSent
                        width: parent.width
                        enabled: !calls.busy
                        maximumLength: 6
                        topPadding: 10
                        bottomPadding: 10
                        inputMethodHints: Qt.ImhDigitsOnly
                        text: calls.codeInput
                        onTextEdited: calls.codeInput = text
                        font.family: AppTheme.fontFamily
                        color: AppTheme.textPrimary
                        placeholderTextColor: AppTheme.textHint
                        background: Rectangle { radius: 10; color: AppTheme.inputBackground; border.width: 1; border.color: AppTheme.dividerColor }
                    }
                    AccountButton { objectName: "callsSendCode"; visible: !parent.signInForm; width: parent.width; label: calls.codeSent ? "Check code and save" : "Send code"; busy: calls.busy; onClicked: calls.submitNumber() }
                    Text {
                        visible: !parent.signInForm && calls.signInMasked.length > 0 && !calls.editing
                        text: "Use " + calls.signInMasked + " instead"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 13
                        color: AppTheme.accentColor
                        MouseArea { anchors.fill: parent; enabled: !calls.busy; onClicked: calls.useSignInNumber = true }
                    }
                }
                Text {
                    visible: calls.editing
                    text: "Cancel"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 13
                    color: AppTheme.textSecondary
                    MouseArea { anchors.fill: parent; enabled: !calls.busy; onClicked: calls.cancelEditing() }
                }
                Text { objectName: "callsStatus"; visible: calls.status.length > 0; width: parent.width; wrapMode: Text.Wrap; text: calls.status; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: AppTheme.dangerColor }
            }

            AccountCard {
                objectName: "callsNumberCard"
                visible: calls.hasRecord && calls.card === "number"
                width: parent.width
                Item {
                    width: parent.width
                    height: 24
                    Text { text: "Your number"; font.family: AppTheme.fontFamily; font.pixelSize: 15; font.weight: Font.DemiBold; color: AppTheme.textPrimary }
                    Text { objectName: "callsMasked"; anchors.right: parent.right; text: calls.phoneMasked; font.family: AppTheme.fontFamily; font.pixelSize: 14; color: AppTheme.textSecondary }
                }
                Repeater {
                    model: [{ scope: "service", label: calls.serviceText, on: calls.service }, { scope: "promo", label: calls.promoText, on: calls.promo }]
                    delegate: Item {
                        id: scopeRow
                        required property var modelData
                        width: column.width - 32
                        height: 44
                        Text { anchors { left: parent.left; right: scopeSwitch.left; rightMargin: 8; verticalCenter: parent.verticalCenter } wrapMode: Text.Wrap; text: scopeRow.modelData.label; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: AppTheme.textPrimary }
                        SettingsSwitch { id: scopeSwitch; objectName: "callsSwitch_" + scopeRow.modelData.scope; anchors { right: parent.right; verticalCenter: parent.verticalCenter } enabled: !calls.busy; checked: scopeRow.modelData.on; onToggled: { calls.toggle(scopeRow.modelData.scope, checked); checked = Qt.binding(() => scopeRow.modelData.on) } }
                    }
                }
                Text { width: parent.width; wrapMode: Text.Wrap; text: calls.notice; font.family: AppTheme.fontFamily; font.pixelSize: 11; color: AppTheme.textHint }
                Text { visible: !calls.service && !calls.promo; text: "Calls are off. We won't call this number."; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: AppTheme.textSecondary }
                AccountButton { width: parent.width; label: "Use a different number"; filled: false; outlined: true; enabledState: !calls.busy; onClicked: calls.startChangingNumber() }
                Text {
                    objectName: "callsRemove"
                    text: "Remove my number"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 13
                    color: AppTheme.dangerColor
                    MouseArea { anchors.fill: parent; enabled: !calls.busy; onClicked: removeDialog.visible = true }
                }
            }

            Text { width: parent.width; wrapMode: Text.Wrap; text: "No calls have started yet. When they do, every call begins by saying it's your Quillmere companion, an AI."; font.family: AppTheme.fontFamily; font.pixelSize: 12; color: AppTheme.textHint }
        }
    }

    Item {
        id: removeDialog
        objectName: "callsRemoveDialog"
        anchors.fill: parent
        visible: false
        z: 5
        Rectangle { anchors.fill: parent; color: Qt.rgba(0, 0, 0, 0.5); MouseArea { anchors.fill: parent } }
        Rectangle {
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 400)
            height: removeColumn.implicitHeight + 40
            radius: 16
            color: AppTheme.cardColorElevated
            Column {
                id: removeColumn
                x: 20
                y: 20
                width: parent.width - 40
                spacing: 12
                Text { text: "Remove your number?"; font.family: AppTheme.fontFamily; font.pixelSize: 18; font.bold: true; color: AppTheme.textPrimary }
                Text { width: parent.width; wrapMode: Text.Wrap; text: "We will stop any calls and forget this number. You can add one again later."; font.family: AppTheme.fontFamily; font.pixelSize: 14; color: AppTheme.textSecondary }
                Row {
                    anchors.right: parent.right
                    spacing: 10
                    AccountButton { width: 100; label: "Cancel"; filled: false; outlined: true; tint: AppTheme.textSecondary; onClicked: removeDialog.visible = false }
                    AccountButton { objectName: "callsRemoveConfirm"; width: 100; label: "Remove"; tint: AppTheme.dangerColor; onClicked: { removeDialog.visible = false; calls.removeNumber() } }
                }
            }
        }
    }
}
