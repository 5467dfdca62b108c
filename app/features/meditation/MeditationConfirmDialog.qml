import QtQuick
import Quillmere

// A yes-or-no question over a dim barrier; a tap on the barrier answers no, and so does
// Escape. The keys start on the no (the answer that keeps things as they are) and Tab
// goes between the two answers; Space or Enter gives the one with the ring.
QmModalScope {
    id: dialog
    firstKey: noArea
    onDismissed: dialog.answered(false)
    property string title
    property string question
    property string noText
    property string yesText
    property string prefix
    signal answered(bool yes)

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.6)
        MouseArea { anchors.fill: parent; onClicked: dialog.answered(false) }
    }
    Rectangle {
        anchors.centerIn: parent
        width: Math.min(380, parent.width - 32)
        height: body.implicitHeight + 40
        radius: 20
        color: AppTheme.sheetBackground
        border.color: AppTheme.cardBorderColor
        MouseArea { anchors.fill: parent }
        Column {
            id: body
            anchors.top: parent.top
            anchors.topMargin: 20
            anchors.horizontalCenter: parent.horizontalCenter
            width: parent.width - 40
            spacing: 14
            Text {
                objectName: dialog.prefix + "Title"
                text: dialog.title
                color: AppTheme.textPrimary
                font.family: AppTheme.fontFamily
                font.pixelSize: 19
                font.weight: Font.DemiBold
            }
            Text {
                objectName: dialog.prefix + "Question"
                width: parent.width
                text: dialog.question
                wrapMode: Text.WordWrap
                color: AppTheme.textSecondary
                font.family: AppTheme.fontFamily
                font.pixelSize: 15
            }
            Row {
                anchors.right: parent.right
                spacing: 10
                Rectangle {
                    objectName: dialog.prefix + "No"
                    width: noLabel.implicitWidth + 32
                    height: 40
                    radius: 20
                    color: AppTheme.inputBackground
                    Text {
                        id: noLabel
                        anchors.centerIn: parent
                        text: dialog.noText
                        color: AppTheme.textPrimary
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 15
                    }
                    QmTapArea {
                        id: noArea
                        objectName: dialog.prefix + "NoTap"
                        anchors.fill: parent
                        name: dialog.noText
                        ringRadius: parent.radius
                        onTapped: dialog.answered(false)
                    }
                }
                Rectangle {
                    objectName: dialog.prefix + "Yes"
                    width: yesLabel.implicitWidth + 32
                    height: 40
                    radius: 20
                    color: AppTheme.accentColor
                    Text {
                        id: yesLabel
                        anchors.centerIn: parent
                        text: dialog.yesText
                        color: "white"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                    }
                    QmTapArea {
                        objectName: dialog.prefix + "YesTap"
                        anchors.fill: parent
                        name: dialog.yesText
                        ringRadius: parent.radius
                        onTapped: dialog.answered(true)
                    }
                }
            }
        }
    }
}
