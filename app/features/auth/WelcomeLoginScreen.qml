import QtQuick
import Quillmere

// The welcome screen: the logo, the product name and the tagline in the lower part
// of the space above the buttons, then "Continue in your browser" (the browser
// sign-in) and "More sign in options" (the phone number screen, with the e-mail
// screens from there).
Item {
    id: screen
    objectName: "welcomeLoginScreen"
    property var page: ({})
    readonly property bool madeController: SignIn.ensure()
    readonly property AuthController auth: SignIn.controller()
    // The window's snack bars and toasts ("Your account has been permanently deleted.")
    // stay above the sign-in buttons while this screen shows.
    property ToastHost toastHost: null
    Component.onCompleted: {
        for (let item = screen.parent; item; item = item.parent) {
            if (item.objectName === "toastHost") {
                screen.toastHost = item as ToastHost
                break
            }
        }
        if (screen.toastHost)
            screen.toastHost.keepClear(buttons)
    }
    Component.onDestruction: {
        if (screen.toastHost)
            screen.toastHost.release(buttons)
        if (madeController)
            SignIn.remove()
    }

    AuthBackdrop {}

    Item {
        id: content
        anchors.fill: parent
        anchors.margins: QmScale.w(24)

        Column {
            id: buttons
            objectName: "welcomeButtons"
            anchors.bottom: parent.bottom
            anchors.bottomMargin: QmScale.h(24)
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(parent.width, QmScale.w(420))
            spacing: QmScale.h(14)

            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Sign in with"
                color: AppTheme.textSecondary
                font.family: AppTheme.fontFamily
                font.pixelSize: QmScale.sp(14)
            }

            Rectangle {
                id: browserButton
                objectName: "continueInBrowser"
                width: parent.width
                height: QmScale.h(52)
                radius: height / 2
                color: AppTheme.accentColor
                Row {
                    anchors.centerIn: parent
                    spacing: QmScale.w(10)
                    QmIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        size: QmScale.sp(18)
                        color: "white"
                        markup: AuthIcons.openInBrowser
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Continue in your browser"
                        color: "white"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: QmScale.sp(16)
                        font.weight: Font.DemiBold
                    }
                }
                // Tab reaches it (a ring shows round it), and Enter or Space starts the
                // sign-in as a click does.
                QmTapArea {
                    objectName: "continueInBrowserTap"
                    anchors.fill: parent
                    ringRadius: parent.radius
                    name: "Continue in your browser"
                    onTapped: screen.auth.googleSignIn(screen)
                }
            }

            LinkText {
                objectName: "moreSignInOptions"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "More sign in options"
                strong: false
                font.underline: true
                color: AppTheme.textPrimary
                onActivated: Navigator.push("PhoneNumberEnterScreen", {}, true)
            }
        }

        // The height above the buttons, split one to three; the brand sits in the lower part.
        Item {
            id: brandArea
            anchors.left: parent.left
            anchors.right: parent.right
            y: (buttons.y) / 4
            height: buttons.y * 3 / 4

            Column {
                anchors.centerIn: parent
                width: Math.min(parent.width, QmScale.w(480))
                spacing: QmScale.h(18)

                AppLogo {
                    anchors.horizontalCenter: parent.horizontalCenter
                    size: QmScale.w(110)
                }
                AuthTitle {
                    width: parent.width
                    heading: "Quillmere"
                }
            }
        }
    }
}
