import QtQuick
import Quillmere

// Sign-in with e-mail address and password.
Item {
    id: screen
    objectName: "loginView"
    property var page: ({})
    readonly property bool madeController: SignIn.ensure()
    readonly property AuthController auth: SignIn.controller()
    Component.onDestruction: if (madeController) SignIn.remove()

    AuthScreenScaffold {
        anchors.fill: parent

        AppLogo { anchors.horizontalCenter: parent.horizontalCenter }
        AuthTitle { width: parent.width }

        AppInputField {
            objectName: "loginEmail"
            onAccepted: loginPassword.input.forceActiveFocus()
            width: parent.width
            label: Tr.t("email")
            hint: Tr.t("enter_your_email")
            text: screen.auth.email
            onEdited: function(text) { screen.auth.email = text }
            showCheck: screen.auth.isValidEmail(screen.auth.email)
        }

        AppInputField {
            id: loginPassword
            objectName: "loginPassword"
            // Enter in the last field signs in, as the button does.
            onAccepted: screen.auth.submitLogin(screen)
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

        Item {
            width: parent.width
            height: forgot.implicitHeight
            LinkText {
                id: forgot
                objectName: "forgotPassword"
                anchors.right: parent.right
                text: Tr.t("forgot_password")
                strong: false
                onActivated: Navigator.push("ForgotPasswordView", {}, true)
            }
        }

        AppButton {
            objectName: "signInButton"
            width: parent.width
            label: Tr.t("sign_in")
            action: function() { screen.auth.submitLogin(screen) }
        }

        OrDivider { width: parent.width; text: Tr.t("or_login_with") }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: QmScale.w(18)
            GlassCircleButton {
                objectName: "googleButton"
                Accessible.name: "Continue with Google"
                glyph: AuthIcons.googleGlyph
                onClicked: screen.auth.googleSignIn(screen)
            }
            GlassCircleButton {
                objectName: "phoneButton"
                Accessible.name: "Sign in with phone number"
                markup: AuthIcons.phone
                onClicked: Navigator.push("PhoneNumberEnterScreen")
            }
        }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: QmScale.w(6)
            Text {
                text: Tr.t("dont_have_an_account")
                color: AppTheme.textSecondary
                font.family: AppTheme.fontFamily
                font.pixelSize: QmScale.sp(14)
            }
            LinkText {
                objectName: "createAccountLink"
                text: Tr.t("create_account")
                onActivated: Navigator.push("CreateAccountView", {}, true)
            }
        }
    }
}
