pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// "Apple Health": the baseline and the last 24 hours the health service read, or, when
// nothing is connected, the way to connect.
Item {
    id: view
    objectName: "healthDashboard"
    property var page: ({})
    readonly property HealthController controller: HealthScreens.controllerFor(view)
    property bool connectOpen: false

    // The app's background gradient, still.
    ThemedBackground { objectName: "healthBackground"; animate: false }

    // Back to the page that opened it: inside the workspace's frame when there is one.
    function back() {
        if (view.page && view.page.frame)
            view.page.frame.back()
        else
            Navigator.back()
    }

    Item {
        id: bar
        width: parent.width
        height: 56
        Text {
            objectName: "healthBack"
            x: 18
            anchors.verticalCenter: parent.verticalCenter
            text: "\uf053"
            color: AppTheme.textPrimary
            font.family: AppTheme.iconFontFamily
            font.styleName: "Solid"
            font.pixelSize: 16
            TapHandler { onTapped: view.back() }
        }
        Text {
            anchors.centerIn: parent
            text: "Apple Health"
            color: AppTheme.textPrimary
            font.family: AppTheme.fontFamily
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }
        // A small accent spinner while a load runs, else the refresh button.
        QmSpinner {
            objectName: "healthRefreshSpinner"
            anchors.right: parent.right
            anchors.rightMargin: 18
            anchors.verticalCenter: parent.verticalCenter
            width: 18
            height: 18
            strokeWidth: 2
            color: AppTheme.accentColor
            visible: view.controller.loading
            running: visible
        }
        Text {
            objectName: "healthRefresh"
            visible: !view.controller.loading
            anchors.right: parent.right
            anchors.rightMargin: 18
            anchors.verticalCenter: parent.verticalCenter
            text: "\uf2f1"
            color: AppTheme.iconColor
            font.family: AppTheme.iconFontFamily
            font.styleName: "Solid"
            font.pixelSize: 16
            TapHandler { onTapped: view.controller.refresh() }
        }
    }

    Column {
        objectName: "healthNotConnected"
        visible: !view.controller.isConnected
        anchors.centerIn: parent
        width: Math.min(420, parent.width - 48)
        spacing: 12
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            objectName: "healthNotConnectedIcon"
            text: "\uf004"
            color: AppTheme.accentColor
            font.family: AppTheme.iconFontFamily
            font.styleName: "Regular"
            font.pixelSize: 40
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Apple Health isn't connected"
            color: AppTheme.textPrimary
            font.family: AppTheme.fontFamily
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: "Connect to let your guide understand your inner state."
            color: AppTheme.textSecondary
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
        }
        Rectangle {
            objectName: "healthOpenConnect"
            anchors.horizontalCenter: parent.horizontalCenter
            width: connectLabel.implicitWidth + 40
            height: 44
            radius: 12
            color: AppTheme.accentColor
            Text {
                id: connectLabel
                anchors.centerIn: parent
                text: "Connect Apple Health"
                color: "white"
                font.family: AppTheme.fontFamily
                font.pixelSize: 15
                font.weight: Font.DemiBold
            }
            TapHandler { onTapped: view.connectOpen = true }
        }
    }

    Text {
        objectName: "healthReading"
        visible: view.controller.isConnected && !view.controller.hasProfile
        anchors.centerIn: parent
        text: "Reading your wellness data…"
        color: AppTheme.textSecondary
        font.family: AppTheme.fontFamily
        font.pixelSize: 14
    }

    Flickable {
        visible: view.controller.isConnected && view.controller.hasProfile
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(640, parent.width - 40)
        contentHeight: cards.implicitHeight + 24
        clip: true
        Column {
            id: cards
            width: parent.width
            spacing: 16
            HealthCard {
                objectName: "healthBaseline"
                width: parent.width
                title: view.controller.baselineTitle
                rows: view.controller.baselineRows
            }
            HealthCard {
                objectName: "healthRecent"
                width: parent.width
                title: "Right now · last 24h"
                rows: view.controller.recentRows
            }
            Text {
                width: parent.width
                wrapMode: Text.WordWrap
                text: "Quillmere uses this only to personalize your guidance. It is read-only, never used for ads, and synced privately to your account. Manage access in iOS Settings › Privacy › Health."
                color: AppTheme.textHint
                font.family: AppTheme.fontFamily
                font.pixelSize: 12
            }
        }
    }

    ConnectHealthScreen {
        objectName: "healthConnect"
        anchors.fill: parent
        visible: view.connectOpen
        onDone: view.connectOpen = false
    }
}
