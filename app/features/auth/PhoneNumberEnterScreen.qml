pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// Phone sign-in, the number: a number field with a searchable country list (the
// country of the system's locale first), "Send code", and the other ways in.
Item {
    id: screen
    objectName: "phoneNumberEnterScreen"
    property var page: ({})
    readonly property bool madeController: SignIn.ensure()
    readonly property AuthController auth: SignIn.controller()
    property var country: CountryCodes.byCode(auth.detectInitialCountry(Qt.locale().name))
    property string localNumber: ""

    function updatePhone() { screen.auth.phoneText = screen.auth.normalizePhone("+" + screen.country.dial + screen.localNumber) }

    Component.onCompleted: updatePhone()
    Component.onDestruction: {
        if (SignIn.isRegistered())
            SignIn.controller().cancelPhoneProgress()
        if (madeController)
            SignIn.remove()
    }

    Connections {
        target: screen.auth
        function onCodeSent(phoneNumber, verificationId) {
            Navigator.push("PhoneOTPScreen", { phoneNumber: phoneNumber, verificationId: verificationId })
        }
    }

    AuthScreenScaffold {
        anchors.fill: parent

        AppLogo { anchors.horizontalCenter: parent.horizontalCenter }
        AuthTitle { width: parent.width }

        Column {
            width: parent.width
            spacing: QmScale.h(6)
            Text {
                text: Tr.t("phone_number")
                color: AppTheme.textPrimary
                font.family: AppTheme.fontFamily
                font.pixelSize: QmScale.sp(14)
                font.weight: Font.DemiBold
            }
            GlassCard {
                width: parent.width
                height: QmScale.h(50)
                radius: QmScale.r(14)

                Row {
                    id: countryButton
                    objectName: "countryButton"
                    x: QmScale.w(12)
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: QmScale.w(6)
                    QmIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        size: QmScale.sp(14)
                        color: AppTheme.textSecondary
                        markup: AuthIcons.chevronDown
                    }
                    Text {
                        objectName: "countryLabel"
                        anchors.verticalCenter: parent.verticalCenter
                        text: screen.country.code + "  +" + screen.country.dial
                        color: AppTheme.textPrimary
                        font.family: AppTheme.fontFamily
                        font.pixelSize: QmScale.sp(15)
                        font.weight: Font.DemiBold
                    }
                    Rectangle { width: 1; height: QmScale.h(24); color: AppTheme.dividerColor; anchors.verticalCenter: parent.verticalCenter }
                }
                // Tab reaches the country code (a ring shows round it); Enter or Space
                // opens the list as a click does.
                QmTapArea {
                    objectName: "countryButtonTap"
                    x: 0
                    width: countryButton.x + countryButton.width
                    height: parent.height
                    ringRadius: QmScale.r(14)
                    name: "Country code " + screen.country.code + " +" + screen.country.dial
                    onTapped: countries.open()
                }
                TextInput {
                    id: number
                    objectName: "phoneNumberInput"
                    x: countryButton.x + countryButton.width + QmScale.w(12)
                    width: parent.width - x - QmScale.w(12)
                    anchors.verticalCenter: parent.verticalCenter
                    color: AppTheme.textPrimary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: QmScale.sp(15)
                    inputMethodHints: Qt.ImhDialableCharactersOnly
                    clip: true
                    activeFocusOnTab: true
                    onTextEdited: { screen.localNumber = text; screen.updatePhone() }
                    // Enter sends the code, as the button does.
                    onAccepted: { screen.forceActiveFocus(); screen.auth.sendOtp(screen) }
                    Accessible.name: Tr.t("phone_number")
                    Text {
                        Accessible.ignored: true
                        anchors.verticalCenter: parent.verticalCenter
                        visible: number.text.length === 0
                        text: Tr.t("phone_number")
                        color: AppTheme.textHint
                        font: number.font
                    }
                }
            }
        }

        Item {
            width: parent.width
            height: QmScale.h(45)
            AppButton {
                objectName: "sendOtpButton"
                anchors.fill: parent
                label: screen.auth.isLoading ? "" : Tr.t("send_otp")
                action: function() { screen.forceActiveFocus(); screen.auth.sendOtp(screen) }
            }
            QmSpinner {
                objectName: "sendOtpSpinner"
                anchors.centerIn: parent
                visible: screen.auth.isLoading
                width: QmScale.w(24)
                height: width
                color: "white"
            }
        }

        OrDivider { width: parent.width; text: Tr.t("or_login_with") }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: QmScale.w(18)
            GlassCircleButton {
                objectName: "phoneGoogleButton"
                Accessible.name: "Continue with Google"
                glyph: AuthIcons.googleGlyph
                onClicked: screen.auth.googleSignIn(screen)
            }
            GlassCircleButton {
                objectName: "phoneEmailButton"
                Accessible.name: "Sign in with e-mail"
                markup: AuthIcons.mail
                onClicked: Navigator.push("LoginView")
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
                objectName: "phoneCreateAccount"
                text: Tr.t("create_account")
                onActivated: Navigator.push("CreateAccountView", {}, true)
            }
        }
    }

    Popup {
        id: countries
        objectName: "countryList"
        parent: screen
        anchors.centerIn: parent
        width: Math.min(screen.width - 48, 380)
        height: Math.min(screen.height - 80, 480)
        modal: true
        focus: true
        padding: 12
        background: Rectangle { radius: 16; color: AppTheme.sheetBackground; border.width: 1; border.color: AppTheme.cardBorderColor }
        // The keys go to the search; Tab goes on to the countries, Space chooses one,
        // Escape closes the list.
        onOpened: search.forceActiveFocus()

        Column {
            anchors.fill: parent
            spacing: 8
            TextField {
                id: search
                objectName: "countrySearch"
                width: parent.width
                placeholderText: "Search country"
                font.family: AppTheme.fontFamily
                // The sheet's colours, not the platform style's light field.
                color: AppTheme.textPrimary
                placeholderTextColor: AppTheme.textHint
                background: Rectangle {
                    radius: 10
                    color: AppTheme.cardColor
                    border.width: 1
                    border.color: search.activeFocus ? AppTheme.accentColor : AppTheme.cardBorderColor
                }
            }
            ListView {
                width: parent.width
                height: parent.height - search.height - 8
                clip: true
                model: CountryCodes.search(search.text)
                delegate: ItemDelegate {
                    id: countryRow
                    required property var modelData
                    objectName: "country_" + modelData.code
                    width: ListView.view.width
                    text: modelData.name + "  (+" + modelData.dial + ")"
                    font.family: AppTheme.fontFamily
                    contentItem: Text {
                        objectName: "countryName"
                        text: countryRow.text
                        font: countryRow.font
                        color: AppTheme.textPrimary
                        elide: Text.ElideRight
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Rectangle {
                        radius: 8
                        color: countryRow.down || countryRow.hovered ? AppTheme.cardColor : "transparent"
                    }
                    // In the Tab chain whatever the platform's rule for buttons, with
                    // the program's ring while it has the keys.
                    activeFocusOnTab: true
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    onClicked: {
                        screen.country = modelData
                        screen.updatePhone()
                        countries.close()
                    }
                    Rectangle {
                        objectName: "focusRing"
                        anchors.fill: parent
                        radius: 8
                        color: "transparent"
                        border.width: 2
                        border.color: AppTheme.accentColor
                        visible: countryRow.activeFocus
                    }
                }
            }
        }
    }
}
