import QtQuick
import Quillmere

// "Connect Apple Health": what is read and why, and the button that asks. Without a
// health source on this computer the answer is the "Unavailable" message.
Item {
    id: screen
    objectName: "connectHealthScreen"
    property var page: ({})
    readonly property HealthController controller: HealthScreens.controllerFor(screen)
    property string message
    signal done()

    // The app's background gradient, still.
    ThemedBackground { objectName: "healthBackground"; animate: false }
    MouseArea { anchors.fill: parent }

    Connections {
        target: screen.controller
        function onConnected(permission) {
            if (permission === "unavailable")
                screen.message = "Apple Health is not available on this device."
            else
                screen.done()
        }
    }

    Column {
        anchors.top: parent.top
        anchors.topMargin: 48
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(520, parent.width - 48)
        spacing: 18
        Rectangle {
            width: 72
            height: 72
            radius: 36
            color: Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b, 0.15)
            Text {
                anchors.centerIn: parent
                text: "\uf004"
                color: AppTheme.accentColor
                font.family: AppTheme.iconFontFamily
                font.styleName: "Solid"
                font.pixelSize: 30
            }
        }
        Text {
            text: "Connect Apple Health"
            color: AppTheme.textPrimary
            font.family: AppTheme.fontFamily
            font.pixelSize: 26
            font.weight: Font.Bold
        }
        Text {
            width: parent.width
            wrapMode: Text.WordWrap
            text: "Your guide listens to more than your words. With your permission, Quillmere reads wellness signals — heart rate, HRV, resting heart rate, breathing, sleep and mindful minutes — to learn your baseline calm and notice how each meditation shifts your inner state."
            color: AppTheme.textSecondary
            font.family: AppTheme.fontFamily
            font.pixelSize: 15
            lineHeight: 1.2
        }
        Repeater {
            model: [["\uf023", "Read-only and private to your guidance."],
                    ["\uf05e", "Never used for advertising."],
                    ["\uf1de", "You can disconnect anytime in Settings."]]
            delegate: Row {
                id: bullet
                required property var modelData
                spacing: 10
                Text {
                    width: 18
                    text: bullet.modelData[0]
                    color: AppTheme.textSecondary
                    font.family: AppTheme.iconFontFamily
                    font.styleName: "Solid"
                    font.pixelSize: 13
                }
                Text {
                    text: bullet.modelData[1]
                    color: AppTheme.textSecondary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                }
            }
        }
    }

    Column {
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 28
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(520, parent.width - 48)
        spacing: 12
        Rectangle {
            objectName: "healthConnectButton"
            width: parent.width
            height: 54
            radius: 14
            color: AppTheme.accentColor
            opacity: screen.controller.loading ? 0.6 : 1
            QmSpinner {
                objectName: "healthConnectSpinner"
                anchors.centerIn: parent
                visible: screen.controller.loading
                running: visible
                width: 20
                height: 20
                strokeWidth: 2
                color: "white"
            }
            Text {
                anchors.centerIn: parent
                visible: !screen.controller.loading
                text: "Connect Apple Health"
                color: "white"
                font.family: AppTheme.fontFamily
                font.pixelSize: 16
                font.weight: Font.DemiBold
            }
            QmSheetTapHandler {
                enabled: !screen.controller.loading
                onTapped: {
                    screen.message = ""
                    screen.controller.connectHealth()
                }
            }
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: "Quillmere will ask iOS for permission. Choose which data to share on the next screen."
            color: AppTheme.textHint
            font.family: AppTheme.fontFamily
            font.pixelSize: 12
        }
    }

    // The answer, at the top.
    Rectangle {
        objectName: "healthMessage"
        visible: screen.message.length > 0
        anchors.top: parent.top
        anchors.topMargin: 12
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(520, parent.width - 32)
        height: messageColumn.implicitHeight + 20
        radius: 12
        color: AppTheme.cardColorElevated
        border.color: AppTheme.cardBorderColor
        Column {
            id: messageColumn
            x: 14
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 28
            Text {
                objectName: "healthMessageTitle"
                text: "Unavailable"
                color: AppTheme.textPrimary
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "healthMessageText"
                width: parent.width
                wrapMode: Text.WordWrap
                text: screen.message
                color: AppTheme.textSecondary
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
            }
        }
        QmSheetTapHandler { onTapped: screen.message = "" }
    }
}
