import QtQuick
import Quillmere

// Setting a new password with the code of a reset mail (opened from the mail's link).
Item {
    id: screen
    objectName: "resetPasswordView"
    property var page: ({})
    readonly property string code: page.arguments && page.arguments.code ? String(page.arguments.code) : ""
    readonly property bool madeController: SignIn.ensure()
    readonly property AuthController auth: SignIn.controller()
    property string newPassword: ""
    Component.onDestruction: if (madeController) SignIn.remove()

    Connections {
        target: screen.auth
        function onPasswordResetDone() { if (Navigator.canGoBack()) Navigator.back(); else Navigator.offAll("LoginView") }
    }

    AuthScreenScaffold {
        anchors.fill: parent

        AppLogo { anchors.horizontalCenter: parent.horizontalCenter }
        Column {
            width: parent.width
            spacing: QmScale.h(6)
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: Tr.t("choose_a_new_password")
                color: AppTheme.textPrimary
                font.family: AppTheme.fontFamily
                font.pixelSize: QmScale.sp(26)
                font.weight: Font.Bold
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: Tr.t("choose_a_new_password_hint")
                color: AppTheme.textSecondary
                font.family: AppTheme.fontFamily
                font.pixelSize: QmScale.sp(14)
            }
        }
        AuthSurfaceCard {
            width: parent.width
            AppInputField {
                objectName: "newPassword"
                onAccepted: screen.auth.setNewPassword(screen, screen.code, screen.newPassword)
                width: parent.width
                label: Tr.t("new_password")
                hint: Tr.t("enter_new_password")
                leadingIcon: AuthIcons.key
                hidden: !screen.auth.showPassword
                text: screen.newPassword
                onEdited: function(text) { screen.newPassword = text }
                showEye: true
                eyeOpen: screen.auth.showPassword
                onEyeToggled: screen.auth.toggleShowPassword()
            }
            AppButton {
                objectName: "setNewPassword"
                width: parent.width
                label: Tr.t("set_new_password")
                action: function() { screen.auth.setNewPassword(screen, screen.code, screen.newPassword) }
            }
        }
    }
}
