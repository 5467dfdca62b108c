import QtQuick
import Quillmere

// The permissions step: location sharing and notifications, then the journal. The
// back action is swallowed; Allow and Not now both enter the journal.
Item {
    id: screen
    objectName: "onboardingPermissionsScreen"
    property var page: ({})

    OnboardingPermissions {
        id: permissions
        onEnterApp: Navigator.offAllHome({ "destination": "agent" })
    }
    Component.onCompleted: permissions.markShown()

    OnboardingScreenFrame {
        anchors.fill: parent
        barHeight: QmScale.h(140)

        Rectangle {
            width: QmScale.w(72); height: width; radius: width / 2
            gradient: Gradient {
                GradientStop { position: 0.0; color: "#FF8B5CF6" }
                GradientStop { position: 1.0; color: "#FF6366F1" }
            }
            QmIcon { anchors.centerIn: parent; size: QmScale.sp(32); color: "white"; markup: AuthIcons.compass }
        }
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            text: "Let your companion see your day"
            color: AppTheme.textPrimary
            font.family: AppTheme.fontFamily
            font.pixelSize: 30
            font.weight: Font.ExtraBold
        }
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            text: "Your companion guides you through your real life, so it needs to know where your day actually goes. Without your location, it's blind."
            color: AppTheme.textSecondary
            font.family: AppTheme.fontFamily
            font.pixelSize: QmScale.sp(15)
        }
        PermissionCard {
            width: parent.width
            icon: AuthIcons.pin
            title: "Location"
            text: "Your life map, reminders at the right place, and check-ins that are true. It's also how Quillmere confirms you're a real person (Verified); only that result is ever shown, never your location."
            note: "Only while you have Quillmere open. Keep “Use precise location” on: your companion supports you best that way."
        }
        PermissionCard {
            width: parent.width
            icon: AuthIcons.bell
            title: "Notifications"
            text: "So your companion can check in at the right moment, and only when it matters."
        }
        Row {
            width: parent.width
            spacing: QmScale.w(8)
            QmIcon { size: QmScale.sp(14); color: AppTheme.textSecondary; markup: AuthIcons.lock }
            Text {
                width: parent.width - QmScale.w(24)
                wrapMode: Text.Wrap
                text: "Your location is never shown to anyone. Change this anytime in Settings → Your standing."
                color: AppTheme.textSecondary
                font.family: AppTheme.fontFamily
                font.pixelSize: QmScale.sp(12)
            }
        }

        bottomBar: Column {
            anchors.fill: parent
            anchors.margins: QmScale.w(18)
            spacing: QmScale.h(8)
            GradientButton {
                objectName: "allowButton"
                width: parent.width
                label: "Allow"
                busy: permissions.busy
                onClicked: permissions.allow()
            }
            LinkText {
                objectName: "notNowButton"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Not now"
                strong: false
                opacity: permissions.busy ? 0.4 : 1
                onActivated: permissions.notNow()
            }
        }
    }
}
