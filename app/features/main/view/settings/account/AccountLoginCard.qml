import QtQuick
import QtQuick.Controls
import Quillmere

// How the person signs in: the method, the account id, the e-mail's state and the
// dates, then the add-e-mail or verify section when one applies.
AccountCard {
    id: card
    required property AccountSettingsModel model
    objectName: "accountLoginCard"

    AccountCardHeading { icon: "\uf2f6"; title: "Login Details" }
    Column {
        width: parent.width
        AccountInfoRow { icon: "\uf084"; label: "Method"; value: card.model.loginMethod }
        AccountInfoRow { icon: card.model.accountIdIsEmail ? "\uf0e0" : "\uf095"; label: "Account ID"; value: card.model.accountId }
        AccountInfoRow { icon: "\uf058"; label: "Email Status"; value: card.model.emailStatus }
        AccountInfoRow { icon: "\uf073"; label: "Created"; value: card.model.created }
        AccountInfoRow { icon: "\uf017"; label: "Last Sign In"; value: card.model.lastSignIn; last: true }
    }

    // Add an e-mail address.
    Column {
        visible: card.model.emailSection === "add"
        width: parent.width
        spacing: 10
        Rectangle { width: parent.width; height: 1; color: AppTheme.dividerColor }
        Rectangle {
            objectName: "accountAddEmailStrip"
            visible: !card.model.showLinkForm
            width: parent.width
            height: 48
            radius: 12
            color: Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.1)
            Text { id: envelope; x: 12; anchors.verticalCenter: parent.verticalCenter; text: "\uf0e0"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 14; color: AppTheme.accentColor }
            Text { anchors { left: envelope.right; leftMargin: 10; right: plus.left; rightMargin: 8; verticalCenter: parent.verticalCenter } wrapMode: Text.Wrap; text: "Add an email to receive course updates & notifications"; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: AppTheme.textPrimary }
            Text { id: plus; anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter } text: "\uf067"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 13; color: AppTheme.accentColor }
            QmTapArea { anchors.fill: parent; name: "Add an email"; ringRadius: 12; onTapped: card.model.showLinkForm = true }
        }
        Column {
            objectName: "accountLinkForm"
            visible: card.model.showLinkForm
            width: parent.width
            spacing: 10
            Text { text: "Link Email Address"; font.family: AppTheme.fontFamily; font.pixelSize: 15; font.weight: Font.DemiBold; color: AppTheme.textPrimary }
            TextField {
                objectName: "accountEmailField"
                width: parent.width
                placeholderText: "Email address"
                inputMethodHints: Qt.ImhEmailCharactersOnly
                text: card.model.emailInput
                onTextEdited: card.model.emailInput = text
                font.family: AppTheme.fontFamily
                color: AppTheme.textPrimary
                placeholderTextColor: AppTheme.textHint
                background: Rectangle { radius: 10; color: AppTheme.inputBackground; border.width: 1; border.color: AppTheme.dividerColor }
            }
            TextField {
                id: passwordField
                objectName: "accountPasswordField"
                width: parent.width
                placeholderText: "Create a password (6+ characters)"
                echoMode: card.model.showPassword ? TextInput.Normal : TextInput.Password
                text: card.model.passwordInput
                onTextEdited: card.model.passwordInput = text
                rightPadding: 40
                font.family: AppTheme.fontFamily
                color: AppTheme.textPrimary
                placeholderTextColor: AppTheme.textHint
                background: Rectangle { radius: 10; color: AppTheme.inputBackground; border.width: 1; border.color: AppTheme.dividerColor }
                Text {
                    objectName: "accountShowPassword"
                    anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
                    text: card.model.showPassword ? "\uf070" : "\uf06e"
                    font.family: AppTheme.iconFontFamily
                    font.styleName: "Solid"
                    font.pixelSize: 13
                    color: AppTheme.textHint
                    QmTapArea { anchors.fill: parent; anchors.margins: -8; name: card.model.showPassword ? "Hide password" : "Show password"; onTapped: card.model.showPassword = !card.model.showPassword }
                }
            }
            Text { objectName: "accountLinkError"; visible: card.model.linkError.length > 0; width: parent.width; wrapMode: Text.Wrap; text: card.model.linkError; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: AppTheme.dangerColor }
            Row {
                width: parent.width
                spacing: 10
                AccountButton { objectName: "accountLinkCancel"; width: (parent.width - 10) / 2; label: "Cancel"; filled: false; outlined: true; tint: AppTheme.textSecondary; onClicked: card.model.cancelLink() }
                AccountButton { objectName: "accountLinkEmail"; width: (parent.width - 10) / 2; label: "Link Email"; busy: card.model.linking; onClicked: card.model.linkEmail(card) }
            }
        }
    }

    // Verify the linked address.
    Column {
        visible: card.model.emailSection === "verify"
        width: parent.width
        spacing: 10
        Rectangle { width: parent.width; height: 1; color: AppTheme.dividerColor }
        Rectangle {
            objectName: "accountVerifySection"
            width: parent.width
            height: verifyColumn.implicitHeight + 24
            radius: 12
            color: Qt.rgba(0.96, 0.62, 0.04, 0.12)
            border.width: 1
            border.color: Qt.rgba(0.96, 0.62, 0.04, 0.4)
            Column {
                id: verifyColumn
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 8
                Row {
                    spacing: 8
                    Text { text: "\uf071"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 13; color: "#F59E0B" }
                    Text { text: "Email not verified"; font.family: AppTheme.fontFamily; font.pixelSize: 14; font.weight: Font.DemiBold; color: AppTheme.textPrimary }
                }
                Text { width: parent.width; wrapMode: Text.Wrap; text: "Check your inbox and click the verification link. Then tap the button below."; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: AppTheme.textSecondary }
                Row {
                    width: parent.width
                    spacing: 10
                    AccountButton { objectName: "accountResend"; width: (parent.width - 10) / 2; label: "Resend"; filled: false; outlined: true; tint: "#F59E0B"; onClicked: card.model.resendVerification(card) }
                    AccountButton { objectName: "accountIVerified"; width: (parent.width - 10) / 2; label: "I Verified"; tint: "#F59E0B"; onClicked: card.model.checkVerified(card) }
                }
            }
        }
    }

    Rectangle {
        width: parent.width
        height: noteText.implicitHeight + 20
        radius: 10
        color: Qt.rgba(0.5, 0.5, 0.5, 0.08)
        Text { id: noteText; x: 10; y: 10; width: parent.width - 20; wrapMode: Text.Wrap; text: "Your login information is managed directly by your connected sign-in provider."; font.family: AppTheme.fontFamily; font.pixelSize: 12; color: AppTheme.textHint }
    }
}
