import QtQuick
import Quillmere

// Phone sign-in, the code sent by SMS.
Item {
    id: screen
    objectName: "phoneOtpScreen"
    property var page: ({})
    readonly property var args: page.arguments || ({})
    readonly property string phoneNumber: args.phoneNumber ? String(args.phoneNumber) : ""
    readonly property string verificationId: args.verificationId ? String(args.verificationId) : ""
    readonly property bool madeController: SignIn.ensure()
    readonly property AuthController auth: SignIn.controller()
    Component.onDestruction: if (madeController) SignIn.remove()

    function goBack() {
        if (!Navigator.back())
            Navigator.replaceTop("PhoneNumberEnterScreen", {}, true)
    }

    AuthScreenScaffold {
        anchors.fill: parent

        Item {
            width: parent.width
            height: backButton.height
            GlassCircleButton {
                id: backButton
                objectName: "otpBack"
                Accessible.name: "Back"
                size: QmScale.w(44)
                markup: AuthIcons.back
                onClicked: screen.goBack()
            }
        }
        AppLogo { anchors.horizontalCenter: parent.horizontalCenter }
        Column {
            width: parent.width
            spacing: QmScale.h(6)
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: Tr.t("otp_authentication")
                color: AppTheme.textPrimary
                font.family: AppTheme.fontFamily
                font.pixelSize: QmScale.sp(26)
                font.weight: Font.Bold
            }
            Text {
                objectName: "codeSentTo"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Code sent to " + screen.phoneNumber
                color: AppTheme.textSecondary
                font.family: AppTheme.fontFamily
                font.pixelSize: QmScale.sp(14)
            }
        }
        AuthSurfaceCard {
            width: parent.width
            AppInputField {
                objectName: "otpField"
                onAccepted: { screen.forceActiveFocus(); screen.auth.submitOtp(screen, screen.verificationId) }
                width: parent.width
                label: Tr.t("otp")
                hint: Tr.t("enter_otp")
                text: screen.auth.otpText
                onEdited: function(text) { screen.auth.otpText = text }
            }
            Item {
                width: parent.width
                height: QmScale.h(45)
                AppButton {
                    objectName: "submitOtp"
                    anchors.fill: parent
                    label: screen.auth.isLoading ? "" : Tr.t("submit")
                    action: function() { screen.forceActiveFocus(); screen.auth.submitOtp(screen, screen.verificationId) }
                }
                QmSpinner {
                    anchors.centerIn: parent
                    visible: screen.auth.isLoading
                    width: QmScale.w(24)
                    height: width
                    color: "white"
                }
            }
        }
        LinkText {
            objectName: "otpSignIn"
            anchors.horizontalCenter: parent.horizontalCenter
            text: Tr.t("sign_in")
            onActivated: screen.goBack()
        }
    }
}
