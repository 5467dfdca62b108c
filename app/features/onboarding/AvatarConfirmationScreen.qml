import QtQuick
import Quillmere

// The last step of the first run: the avatar while it is created, then ready with
// its name and description; "Enter Quillmere" completes the onboarding and opens the
// workspace on the agent, to meet the companion just made. A failed creation offers "Try Again" and "Start Over". Drawn over the
// background picture with a dark veil in both themes; no back control.
Item {
    id: screen
    objectName: "avatarConfirmationScreen"
    property var page: ({})
    readonly property FirstTimeFlowController flow: FirstRun.controller()

    AvatarConfirmation {
        id: confirmation
        onStartOverRequested: Navigator.offAll("FirstTimeUserFlow")
        onJournalRequested: Navigator.offAllHome({ "destination": "agent" })
    }
    Component.onCompleted: confirmation.open()
    Component.onDestruction: confirmation.close()

    AppBackgroundImage {}
    Rectangle { anchors.fill: parent; color: Qt.rgba(0.02, 0.02, 0.08, 0.72) }

    Column {
        objectName: "confirmationWaiting"
        visible: !confirmation.failed
        anchors.centerIn: parent
        width: Math.min(parent.width - QmScale.w(48), QmScale.w(460))
        spacing: QmScale.h(20)

        Rectangle {
            objectName: "statusBadge"
            anchors.horizontalCenter: parent.horizontalCenter
            width: badgeRow.implicitWidth + QmScale.w(28)
            height: QmScale.h(36)
            radius: height / 2
            color: Qt.rgba(1, 1, 1, 0.1)
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.18)
            Row {
                id: badgeRow
                anchors.centerIn: parent
                spacing: QmScale.w(8)
                QmIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    size: QmScale.sp(16)
                    color: confirmation.ready ? "#FF4ADE80" : "#FFC4B5FD"
                    markup: confirmation.ready ? AuthIcons.checkCircle : AuthIcons.sparkles
                }
                Text {
                    objectName: "statusText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: confirmation.ready ? "Avatar Created!" : confirmation.loadingMessage
                    color: "white"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: QmScale.sp(14)
                    font.weight: Font.DemiBold
                }
            }
        }

        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: QmScale.w(180)
            height: width
            Rectangle {
                id: glow
                anchors.centerIn: parent
                visible: !confirmation.ready
                width: parent.width * 1.18
                height: width
                radius: width / 2
                color: "transparent"
                border.width: 10
                border.color: Qt.rgba(0.55, 0.36, 0.96, 0.35)
                SequentialAnimation on scale {
                    running: confirmation.pulsing
                    loops: Animation.Infinite
                    NumberAnimation { from: 0.8; to: 1.0; duration: 1500; easing.type: Easing.InOutQuad }
                    NumberAnimation { from: 1.0; to: 0.8; duration: 1500; easing.type: Easing.InOutQuad }
                }
            }
            Rectangle {
                id: circle
                anchors.fill: parent
                radius: width / 2
                color: "#FF1E1B4B"
                border.width: 3
                border.color: AppTheme.accentColor
            }
            // Cut round by a painted path, which every scene graph draws (a mask effect
            // draws nothing on the software one).
            QmRoundImage {
                id: avatarImage
                objectName: "avatarImage"
                anchors.fill: parent
                anchors.margins: 3
                source: confirmation.ready ? confirmation.imageUrl : ""
            }
            Column {
                anchors.centerIn: parent
                visible: !confirmation.ready
                spacing: QmScale.h(8)
                QmSpinner { anchors.horizontalCenter: parent.horizontalCenter; color: "white" }
                Text {
                    text: "Generating..."
                    color: "white"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: QmScale.sp(13)
                }
            }
            QmIcon {
                anchors.centerIn: parent
                visible: confirmation.ready && avatarImage.status !== Image.Ready && avatarImage.status !== Image.Loading
                size: QmScale.sp(64)
                color: "white"
                markup: AuthIcons.user
            }
            QmSpinner {
                anchors.centerIn: parent
                visible: confirmation.ready && avatarImage.status === Image.Loading
                color: "white"
            }
        }

        Text {
            objectName: "avatarTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            text: confirmation.generating ? "Creating your avatar..."
                                          : (confirmation.name.length > 0 ? confirmation.name : "Your Avatar")
            color: "white"
            font.family: AppTheme.fontFamily
            font.pixelSize: QmScale.sp(26)
            font.weight: Font.Bold
        }

        Rectangle {
            objectName: "avatarCard"
            width: parent.width
            height: cardColumn.implicitHeight + QmScale.h(32)
            radius: QmScale.r(18)
            color: Qt.rgba(1, 1, 1, 0.08)
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.14)
            Column {
                id: cardColumn
                x: QmScale.w(18)
                y: QmScale.h(16)
                width: parent.width - QmScale.w(36)
                spacing: QmScale.h(8)
                Row {
                    visible: confirmation.generating
                    spacing: QmScale.w(8)
                    QmIcon { size: QmScale.sp(16); color: "#FFC4B5FD"; markup: AuthIcons.sparkles }
                    Text {
                        text: "Crafting Your Identity"
                        color: "white"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: QmScale.sp(15)
                        font.weight: Font.Bold
                    }
                }
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: confirmation.generating
                          ? "Generating your unique avatar with AI...\nThis may take a moment."
                          : (confirmation.description.length > 0 ? confirmation.description
                                                                 : "A unique cosmic entity ready to explore the infinite possibilities of the Quillmere.")
                    color: Qt.rgba(1, 1, 1, 0.78)
                    font.family: AppTheme.fontFamily
                    font.pixelSize: QmScale.sp(14)
                }
                Rectangle {
                    visible: confirmation.generating
                    width: parent.width
                    height: 4
                    radius: 2
                    color: Qt.rgba(1, 1, 1, 0.12)
                    clip: true
                    Rectangle {
                        id: bar
                        width: parent.width * 0.35
                        height: parent.height
                        radius: 2
                        color: "#FF8B5CF6"
                        NumberAnimation on x {
                            running: confirmation.generating
                            loops: Animation.Infinite
                            from: -bar.width
                            to: bar.parent.width
                            duration: 1400
                        }
                    }
                }
            }
        }

        GradientButton {
            objectName: "enterQuillmere"
            width: parent.width
            label: "Enter Quillmere"
            trailingIcon: AuthIcons.forward
            active: confirmation.ready && !confirmation.entering
            busy: confirmation.entering
            onClicked: confirmation.enter()
        }
    }

    Column {
        objectName: "confirmationFailed"
        visible: confirmation.failed
        anchors.centerIn: parent
        width: Math.min(parent.width - QmScale.w(48), QmScale.w(420))
        spacing: QmScale.h(16)
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: QmScale.w(84); height: width; radius: width / 2
            color: Qt.rgba(0.98, 0.57, 0.24, 0.2)
            QmIcon { anchors.centerIn: parent; size: QmScale.sp(40); color: "#FFFB923C"; markup: AuthIcons.cloudOff }
        }
        Text {
            objectName: "failedTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Connection Issue"
            color: "white"
            font.family: AppTheme.fontFamily
            font.pixelSize: QmScale.sp(24)
            font.weight: Font.Bold
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "Could not create your avatar right now. No worries - you can try again later from your profile settings."
            color: Qt.rgba(1, 1, 1, 0.75)
            font.family: AppTheme.fontFamily
            font.pixelSize: QmScale.sp(14)
        }
        GradientButton {
            objectName: "tryAgain"
            width: parent.width
            label: "Try Again"
            onClicked: confirmation.tryAgain()
        }
        LinkText {
            objectName: "startOver"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Start Over"
            color: "white"
            strong: false
            font.underline: true
            onActivated: confirmation.startOver()
        }
    }
}
