pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The settings page: three cards of items that lead to the account, avatar, standing,
// earnings, notification, phone-call, blocked-people, preference and health pages,
// the switches for the journal lock, hidden entries and posting review, the
// brightness and colour theme, the legal pages and the logout.
Item {
    id: view
    objectName: "settingsView"

    property var page: ({})
    readonly property SettingsPageModel model: settings
    readonly property bool light: AppTheme.isLightMode
    readonly property color ink: light ? "#1A1A2E" : "white"
    readonly property color iconInk: light ? "#3A3A3A" : "white"
    readonly property color red: "#FF6B6B"

    SettingsPageModel { id: settings }
    Component.onCompleted: settings.start()

    // Opens a page over this one: inside the workspace's frame when there is one.
    function open(screen) {
        const frame = view.page && view.page.frame ? view.page.frame : null
        const path = Navigator.viewFor(screen)
        // My Avatars fades in.
        const extras = screen === "AvatarsView" ? { fadeIn: true } : {}
        if (frame)
            frame.push(path.length > 0 ? path : "desktop/views/desktop_workspace/DesktopPagePlaceholder.qml",
                       path.length > 0 ? extras : { screen: screen, title: screen })
        else
            Navigator.push(screen, extras)
    }

    ThemedBackground { animate: false }

    Flickable {
        id: body
        anchors { fill: parent; topMargin: 56 }
        contentHeight: column.implicitHeight + 40
        clip: true
        boundsBehavior: Flickable.DragAndOvershootBounds

        Column {
            id: column
            objectName: "settingsCards"
            x: 16
            y: 12
            width: body.width - 32
            spacing: 18

            // The program's own update, above the cards (only with an updater).
            AppUpdateCard {
                objectName: "settingsUpdateCard"
                width: parent.width
                controller: AppUpdateCardController {}
            }
            SettingsCard {
                width: parent.width
                heading: "Account"
                SettingsRow { width: parent.width; objectName: "settingsMyAccount"; icon: "\uf007"; title: Tr.t("My Account"); onTapped: view.open("AccountSettings") }
                SettingsRow { width: parent.width; objectName: "settingsConnections"; icon: "\uf6ff"; iconColor: "#00D4FF"; title: "Connections"; onTapped: view.open("ConnectionsScreen") }
                SettingsRow { width: parent.width; objectName: "settingsMyAvatars"; icon: "\uf544"; title: "My Avatars"; onTapped: view.open("AvatarsView") }
                SettingsRow { width: parent.width; objectName: "settingsStanding"; icon: "\uf3ed"; title: "Your standing"; onTapped: view.open("YourStandingScreen") }
                SettingsRow { width: parent.width; objectName: "settingsEarnings"; icon: "\uf555"; iconColor: "#00D4FF"; title: "Earnings & Sales"; last: true; onTapped: view.open("ReferralScreen") }
            }
            SettingsCard {
                width: parent.width
                heading: "App Settings"
                SettingsRow { width: parent.width; objectName: "settingsModelServer"; icon: "\uf233"; title: "Model server"; subtitle: "The AI model's address, key and model"; onTapped: view.open("ModelServerSettings") }
                SettingsRow { width: parent.width; objectName: "settingsNotifications"; icon: "\uf0f3"; title: "AI Notifications"; onTapped: view.open("NotificationHistoryScreen") }
                SettingsRow { width: parent.width; objectName: "settingsPhoneCalls"; icon: "\uf095"; title: "Phone calls"; onTapped: view.open("PhoneCallsScreen") }
                SettingsRow { width: parent.width; objectName: "settingsBlocked"; icon: "\uf05e"; title: "Blocked people"; onTapped: view.open("BlockedPeopleScreen") }
                SettingsRow { width: parent.width; objectName: "settingsPreferences"; icon: "\uf1de"; title: Tr.t("preferences"); onTapped: view.open("Preferencesscreen") }
                SettingsRow { width: parent.width; objectName: "settingsHealth"; icon: "\uf004"; iconStyle: "Regular"; title: "Health"; onTapped: view.open("HealthDashboardView") }
                SettingsRow {
                    width: parent.width
                    icon: "\uf577"
                    title: "Lock Journal"
                    subtitle: "Blur entries and ask for your screen lock to open them"
                    showArrow: false
                    SettingsSwitch { objectName: "settingsLockSwitch"; checked: settings.lockEnabled; onToggled: settings.setLockEnabled(checked) }
                }
                SettingsRow {
                    width: parent.width
                    icon: "\uf070"
                    title: "Show Hidden Entries"
                    subtitle: "Until you close the app"
                    showArrow: false
                    SettingsSwitch { objectName: "settingsHiddenSwitch"; checked: settings.revealHidden; onToggled: settings.setRevealHidden(checked) }
                }
                SettingsRow {
                    width: parent.width
                    icon: "\uf0ae"
                    title: "Post Reviews"
                    showArrow: false
                    SettingsSwitch { objectName: "settingsReviewSwitch"; checked: settings.reviewRequired; onToggled: { settings.setReviewRequired(checked); checked = Qt.binding(() => settings.reviewRequired) } }
                }
                SettingsRow {
                    width: parent.width
                    icon: view.light ? "\uf185" : "\uf186"
                    title: "Appearance"
                    showArrow: false
                    Rectangle {
                        width: chips.implicitWidth + 8
                        height: 34
                        radius: 17
                        color: view.light ? AppTheme.cardColor : Qt.rgba(0.25, 0.25, 0.25, 0.5)
                        border.width: 1
                        border.color: AppTheme.dividerColor
                        Row {
                            id: chips
                            anchors.centerIn: parent
                            spacing: 2
                            Repeater {
                                model: [{ mode: AppTheme.Dark, icon: "\uf186", name: "Dark" }, { mode: AppTheme.System, icon: "\uf3cd", name: "System" }, { mode: AppTheme.Light, icon: "\uf185", name: "Light" }]
                                delegate: Rectangle {
                                    id: chip
                                    required property var modelData
                                    readonly property bool current: AppTheme.brightnessMode === modelData.mode
                                    objectName: "settingsBrightness_" + modelData.name
                                    Accessible.role: Accessible.RadioButton
                                    Accessible.name: modelData.name + " appearance"
                                    Accessible.checkable: true
                                    Accessible.checked: chip.current
                                    Accessible.focusable: true
                                    Accessible.onPressAction: AppTheme.setBrightnessMode(chip.modelData.mode)
                                    activeFocusOnTab: true
                                    Keys.onSpacePressed: AppTheme.setBrightnessMode(chip.modelData.mode)
                                    Keys.onReturnPressed: AppTheme.setBrightnessMode(chip.modelData.mode)
                                    Keys.onEnterPressed: AppTheme.setBrightnessMode(chip.modelData.mode)
                                    border.width: chip.activeFocus ? 2 : 0
                                    border.color: AppTheme.textPrimary
                                    width: 34
                                    height: 28
                                    radius: 14
                                    color: current ? Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.9) : "transparent"
                                    Behavior on color { ColorAnimation { duration: 200 } }
                                    Text { anchors.centerIn: parent; text: chip.modelData.icon; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 12; color: chip.current ? "white" : "grey" }
                                    MouseArea { anchors.fill: parent; onClicked: AppTheme.setBrightnessMode(chip.modelData.mode) }
                                }
                            }
                        }
                    }
                }
                SettingsRow {
                    width: parent.width
                    icon: "\uf53f"
                    title: "Theme"
                    showArrow: false
                    last: true
                    Row {
                        spacing: 10
                        Repeater {
                            model: [{ theme: AppTheme.OceanBlue, color: "#4A9BD9", name: "OceanBlue" }, { theme: AppTheme.RosePink, color: "#D4789C", name: "RosePink" }, { theme: AppTheme.WarmAmber, color: "#D4944A", name: "WarmAmber" }]
                            delegate: Rectangle {
                                id: swatch
                                required property var modelData
                                readonly property bool current: AppTheme.colorTheme === modelData.theme
                                objectName: "settingsTheme_" + modelData.name
                                Accessible.role: Accessible.RadioButton
                                Accessible.name: ({ OceanBlue: "Ocean blue", RosePink: "Rose pink", WarmAmber: "Warm amber" })[modelData.name] + " colour theme"
                                Accessible.checkable: true
                                Accessible.checked: swatch.current
                                Accessible.focusable: true
                                Accessible.onPressAction: AppTheme.setColorTheme(swatch.modelData.theme)
                                activeFocusOnTab: true
                                Keys.onSpacePressed: AppTheme.setColorTheme(swatch.modelData.theme)
                                Keys.onReturnPressed: AppTheme.setColorTheme(swatch.modelData.theme)
                                Keys.onEnterPressed: AppTheme.setColorTheme(swatch.modelData.theme)
                                width: 28
                                height: 28
                                radius: 14
                                color: "transparent"
                                border.width: current ? 2.5 : 1
                                border.color: current ? view.ink : Qt.rgba(0.5, 0.5, 0.5, 0.3)
                                Behavior on border.width { NumberAnimation { duration: 200 } }
                                // The current swatch glows in its own colour.
                                SoftShadow {
                                    objectName: "settingsThemeGlow_" + swatch.modelData.name
                                    anchors.fill: parent
                                    z: -1
                                    radius: 14
                                    offsetY: 0
                                    blur: 12
                                    color: Qt.rgba(Qt.color(swatch.modelData.color).r, Qt.color(swatch.modelData.color).g, Qt.color(swatch.modelData.color).b, 0.5)
                                    opacity: swatch.current ? 1 : 0
                                    Behavior on opacity { NumberAnimation { duration: 200 } }
                                }
                                // From the colour at 60 % in the top left corner to the full colour.
                                QmDiagonalFill {
                                    objectName: "settingsThemeFill_" + swatch.modelData.name
                                    anchors.fill: parent
                                    z: -1
                                    antialiasing: true
                                    radius: 14
                                    from: Qt.rgba(Qt.color(swatch.modelData.color).r, Qt.color(swatch.modelData.color).g, Qt.color(swatch.modelData.color).b, 0.6)
                                    to: swatch.modelData.color
                                }
                                // The keys' ring, a little outside the swatch (its own border marks the current one).
                                Rectangle {
                                    objectName: "focusRing"
                                    anchors.fill: parent
                                    anchors.margins: -4
                                    radius: height / 2
                                    color: "transparent"
                                    border.width: 2
                                    border.color: view.ink
                                    visible: swatch.activeFocus
                                }
                                Text { visible: swatch.current; anchors.centerIn: parent; text: "\uf00c"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 11; color: "white" }
                                MouseArea { anchors.fill: parent; onClicked: AppTheme.setColorTheme(swatch.modelData.theme) }
                            }
                        }
                    }
                }
            }
            SettingsCard {
                width: parent.width
                heading: "Legal & Support"
                SettingsRow { width: parent.width; objectName: "settingsPrivacy"; icon: "\uf3ed"; title: Tr.t("privacy_and_security"); onTapped: settings.openLegal("privacy") }
                SettingsRow { width: parent.width; objectName: "settingsTerms"; icon: "\uf3ed"; title: "Terms of Use"; onTapped: settings.openLegal("terms") }
                SettingsRow { width: parent.width; objectName: "settingsLogout"; icon: "\uf2f5"; iconColor: view.red; titleColor: view.red; title: Tr.t("logout"); showArrow: false; tappable: true; last: true; onTapped: logoutSheet.open() }
            }
        }
    }

    Item {
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 56
        Rectangle { anchors.fill: parent; color: AppTheme.appBarOverlay }
        Text { objectName: "settingsTitle"; anchors.centerIn: parent; text: Tr.t("settings"); font.family: AppTheme.fontFamily; font.pixelSize: 20; font.weight: Font.DemiBold; color: view.ink }
        // The standard way back, only when the page was pushed over another one (the
        // workspace's frame has none to go back to).
        Item {
            objectName: "settingsBack"
            visible: !(view.page && view.page.frame) && Navigator.canGoBack()
            x: 4
            width: 48
            height: parent.height
            Text { anchors.centerIn: parent; text: "\uf060"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 18; color: view.ink }
            QmTapArea { objectName: "settingsBackTap"; anchors.fill: parent; anchors.margins: 6; name: "Back"; ringRadius: 10; onTapped: Navigator.back() }
        }
    }

    // The logout confirmation, in the settings pages' shared sheet.
    AccountSheet {
        id: logoutSheet
        objectName: "settingsLogoutSheet"
        // The keys start on the answer that keeps the person signed in.
        firstKey: dontSaveArea
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 64
            height: 64
            radius: 32
            color: Qt.rgba(1, 0.42, 0.42, 0.1)
            border.width: 1
            border.color: Qt.rgba(1, 0.42, 0.42, 0.3)
            Text { anchors.centerIn: parent; text: "\uf2f5"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 22; color: view.red }
        }
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: Tr.t("please_confirm"); font.family: AppTheme.fontFamily; font.pixelSize: 20; font.bold: true; color: "white" }
        Text { width: parent.width; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap; maximumLineCount: 2; text: Tr.t("save_your_journals_for_next_time_you_login"); font.family: AppTheme.fontFamily; font.pixelSize: 14; color: "#9B9B9B" }
        Rectangle {
            objectName: "settingsSaveAndLogout"
            width: parent.width
            height: 56
            radius: 12
            color: Qt.rgba(1, 0.42, 0.42, 0.15)
            Text { anchors.centerIn: parent; text: Tr.t("save_and_logout"); font.family: AppTheme.fontFamily; font.pixelSize: 16; font.weight: Font.DemiBold; color: view.red }
            QmTapArea { objectName: "settingsSaveAndLogoutArea"; anchors.fill: parent; name: Tr.t("save_and_logout"); ringRadius: 12; onTapped: { logoutSheet.close(); settings.logout() } }
        }
        Rectangle {
            objectName: "settingsDontSave"
            width: parent.width
            height: 56
            radius: 12
            color: "transparent"
            Text { anchors.centerIn: parent; text: Tr.t("dont_save"); font.family: AppTheme.fontFamily; font.pixelSize: 16; color: "white" }
            QmTapArea { id: dontSaveArea; objectName: "settingsDontSaveArea"; anchors.fill: parent; name: Tr.t("dont_save"); ringRadius: 12; onTapped: logoutSheet.close() }
        }
    }
    Rectangle {
        objectName: "settingsLoggingOut"
        anchors.fill: parent
        visible: settings.loggingOut
        z: 6
        color: Qt.rgba(0, 0, 0, 0.4)
        MouseArea { anchors.fill: parent }
        BusyIndicator { anchors.centerIn: parent; running: parent.visible }
    }
}
