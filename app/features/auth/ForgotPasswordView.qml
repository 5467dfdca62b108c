import QtQuick
import Quillmere

// The password-reset request. Where the reset mail is kept on this computer, a link
// opens it once it has been sent.
Item {
    id: screen
    objectName: "forgotPasswordView"
    property var page: ({})
    readonly property AuthController auth: SignIn.controller()
    property bool mailHere: false

    Connections {
        target: screen.auth
        function onMailSent() { screen.mailHere = screen.auth.hasNewestMail("resetPassword") }
    }

    AuthScreenScaffold {
        anchors.fill: parent

        AppLogo { anchors.horizontalCenter: parent.horizontalCenter; size: QmScale.w(120) }

        Column {
            width: parent.width
            spacing: QmScale.h(6)
            Text {
                objectName: "forgotTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: Tr.t("welcome_back")
                color: AppTheme.textPrimary
                font.family: AppTheme.fontFamily
                font.pixelSize: QmScale.sp(26)
                font.weight: Font.Bold
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: Tr.t("enter_your_email_to_get_reset_password_link")
                color: AppTheme.textSecondary
                font.family: AppTheme.fontFamily
                font.pixelSize: QmScale.sp(14)
            }
        }

        AppInputField {
            objectName: "resetEmail"
            onAccepted: screen.auth.submitPasswordReset(screen)
            width: parent.width
            label: Tr.t("email")
            hint: Tr.t("enter_your_email")
            leadingIcon: AuthIcons.mail
            text: screen.auth.email
            onEdited: function(text) { screen.auth.email = text }
            showCheck: true
        }

        AppButton {
            objectName: "sendResetLink"
            width: parent.width
            label: Tr.t("send_reset_password_link")
            action: function() { screen.auth.submitPasswordReset(screen) }
        }

        LinkText {
            objectName: "openResetMail"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: screen.mailHere
            strong: false
            font.underline: true
            text: Tr.t("open_reset_mail")
            onActivated: screen.auth.openNewestMail("resetPassword")
        }

        LinkText {
            objectName: "backToSignIn"
            anchors.horizontalCenter: parent.horizontalCenter
            text: Tr.t("sign_in")
            font.underline: false
            onActivated: Navigator.back()
        }
    }
}
