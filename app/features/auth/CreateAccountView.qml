import QtQuick
import Quillmere

// Account creation with e-mail address and password. After the verification dialog,
// "OK" goes back to the screen that opened this one.
Item {
    id: screen
    objectName: "createAccountView"
    property var page: ({})
    readonly property bool madeController: SignIn.ensure()
    readonly property AuthController auth: SignIn.controller()
    Component.onDestruction: if (madeController) SignIn.remove()

    Connections {
        target: screen.auth
        function onRegistrationDone() { Navigator.back() }
    }

    AuthScreenScaffold {
        anchors.fill: parent

        Item {
            width: parent.width
            height: back.visible ? back.height : 0
            GlassCircleButton {
                id: back
                objectName: "createAccountBack"
                Accessible.name: "Back"
                visible: Navigator.canGoBack()
                size: QmScale.w(44)
                markup: AuthIcons.back
                onClicked: Navigator.back()
            }
        }

        AppLogo { anchors.horizontalCenter: parent.horizontalCenter; size: QmScale.w(72) }

        Column {
            width: parent.width
            spacing: QmScale.h(4)
            Text {
                objectName: "createAccountTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: Tr.t("getting_started")
                color: AppTheme.textPrimary
                font.family: AppTheme.fontFamily
                font.pixelSize: QmScale.sp(26)
                font.weight: Font.Bold
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: Tr.t("create_an_account_to_start_the_app")
                color: AppTheme.textSecondary
                font.family: AppTheme.fontFamily
                font.pixelSize: QmScale.sp(14)
            }
        }

        AuthSurfaceCard {
            width: parent.width

            AppInputField {
                objectName: "signupEmail"
                onAccepted: signupPassword.input.forceActiveFocus()
                width: parent.width
                label: Tr.t("email")
                hint: Tr.t("enter_your_email")
                text: screen.auth.email
                onEdited: function(text) { screen.auth.email = text }
                showCheck: screen.auth.isValidEmail(screen.auth.email)
            }
            AppInputField {
                id: signupPassword
                objectName: "signupPassword"
                // Enter in the last field creates the account, as the button does.
                onAccepted: screen.auth.submitSignup(screen)
                width: parent.width
                label: Tr.t("password")
                hint: Tr.t("enter_your_password")
                text: screen.auth.password
                hidden: !screen.auth.showPassword
                onEdited: function(text) { screen.auth.password = text }
                showEye: true
                eyeOpen: screen.auth.showPassword
                onEyeToggled: screen.auth.toggleShowPassword()
            }
            AppButton {
                objectName: "createAccountButton"
                width: parent.width
                label: Tr.t("create_account")
                action: function() { screen.auth.submitSignup(screen) }
            }
            OrDivider { width: parent.width; text: Tr.t("or_sign_up_with") }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: QmScale.w(18)
                GlassCircleButton {
                    objectName: "signupGoogleButton"
                    Accessible.name: "Continue with Google"
                    glyph: AuthIcons.googleGlyph
                    onClicked: screen.auth.googleSignIn(screen)
                }
                GlassCircleButton {
                    objectName: "signupPhoneButton"
                    Accessible.name: "Sign in with phone number"
                    markup: AuthIcons.phone
                    onClicked: Navigator.replaceTop("PhoneNumberEnterScreen", {}, true)
                }
            }
        }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: QmScale.w(6)
            Text {
                text: Tr.t("already_have_an_account")
                color: AppTheme.textSecondary
                font.family: AppTheme.fontFamily
                font.pixelSize: QmScale.sp(14)
            }
            LinkText {
                objectName: "signInLink"
                text: Tr.t("sign_in")
                onActivated: Navigator.back()
            }
        }
    }
}
