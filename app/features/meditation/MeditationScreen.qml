pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The meditation screen: the dashboard with its start card and past meditations, the
// duration dialog, the loading steps of a generation and what went wrong, in the
// failure's own words.
Item {
    id: screen
    objectName: "meditationScreen"
    property var page: ({})
    readonly property MeditationScreenController controller: med

    MeditationScreenController { id: med }
    Component.onCompleted: med.refreshHistory()

    Rectangle { anchors.fill: parent; color: AppTheme.solidBackgroundColor }

    Column {
        objectName: "meditationDashboard"
        visible: !med.loading && !med.awaitingStream
        anchors.top: parent.top
        anchors.topMargin: 32
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(640, parent.width - 48)
        spacing: 18

        Text {
            text: "Meditate"
            color: AppTheme.textPrimary
            font.family: AppTheme.fontFamily
            font.pixelSize: 26
            font.weight: Font.DemiBold
        }
        Rectangle {
            objectName: "startMeditationCard"
            width: parent.width
            height: 112
            radius: 20
            color: AppTheme.cardColor
            border.color: AppTheme.cardBorderColor
            Rectangle {
                id: lotus
                anchors.left: parent.left
                anchors.leftMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                width: 56
                height: 56
                radius: 28
                color: AppTheme.accentColor
                Text {
                    anchors.centerIn: parent
                    text: "\uf5bb"
                    color: "white"
                    font.family: AppTheme.iconFontFamily
                    font.styleName: "Solid"
                    font.pixelSize: 24
                }
            }
            Column {
                anchors.left: lotus.right
                anchors.leftMargin: 16
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Text {
                    text: "Start a new meditation"
                    color: AppTheme.textPrimary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                }
                Text {
                    width: parent.width
                    text: "Written from your journal, spoken for you"
                    color: AppTheme.textSecondary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    wrapMode: Text.WordWrap
                }
            }
            TapHandler { onTapped: med.openDialog() }
        }
        Text {
            text: "Past meditations"
            color: AppTheme.textPrimary
            font.family: AppTheme.fontFamily
            font.pixelSize: 16
            font.weight: Font.DemiBold
        }
        Text {
            objectName: "meditationHistoryEmpty"
            visible: med.history.length === 0
            text: "Your meditations will be listed here."
            color: AppTheme.textSecondary
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
        }
        Repeater {
            model: med.history
            delegate: Text {
                required property var modelData
                objectName: "meditationHistoryItem"
                text: modelData.title
                color: AppTheme.textPrimary
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
            }
        }
    }

    Column {
        objectName: "meditationLoadingView"
        visible: med.loading || med.awaitingStream
        anchors.centerIn: parent
        spacing: 10
        Text {
            objectName: "meditationLoading"
            anchors.horizontalCenter: parent.horizontalCenter
            text: med.loading ? med.loadingMessage : med.sessionTitle
            color: AppTheme.textPrimary
            font.family: AppTheme.fontFamily
            font.pixelSize: 18
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: med.awaitingStream
            text: "Downloading audio..."
            color: AppTheme.textSecondary
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
        }
    }

    Rectangle {
        objectName: "meditationMessage"
        visible: med.message.length > 0
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(560, parent.width - 32)
        height: messageColumn.implicitHeight + 24
        radius: 12
        color: "#C0392B"
        Column {
            id: messageColumn
            anchors.verticalCenter: parent.verticalCenter
            x: 16
            width: parent.width - 32
            spacing: 2
            Text {
                objectName: "meditationMessageTitle"
                visible: text.length > 0
                text: med.messageTitle
                color: "white"
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "meditationMessageText"
                width: parent.width
                text: med.message
                color: "white"
                wrapMode: Text.WordWrap
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
            }
        }
        TapHandler { onTapped: med.dismissMessage() }
    }

    MeditationDurationDialog {
        objectName: "durationDialog"
        anchors.fill: parent
        visible: med.dialogOpen
        controller: med
    }
}
