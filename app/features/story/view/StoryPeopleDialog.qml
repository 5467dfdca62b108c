import QtQuick
import QtQuick.Controls
import Quillmere

// The question asked before a story that names real people from the person's life
// goes public: the names, what publishing means, "Keep private" (or "Edit them out")
// and "Publish anyway" (or "Save anyway"). Closing it any other way answers no.
Popup {
    id: dialog
    objectName: "storyPeopleDialog"

    property StoryPeopleQuestion question: null
    readonly property bool asking: question !== null && question.asking

    onAskingChanged: asking ? open() : close()
    onClosed: if (question && question.asking) question.dismiss()

    modal: true
    dim: true
    parent: Overlay.overlay
    width: parent ? Math.min(parent.width - 48, 420) : 420
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    padding: 22
    background: Rectangle {
        color: AppTheme.sheetBackground
        radius: 18
        border.width: 1
        border.color: AppTheme.cardBorderColor
    }

    Column {
        width: parent.width
        spacing: 14
        Text {
            objectName: "storyPeopleTitle"
            width: parent.width
            wrapMode: Text.Wrap
            text: dialog.question ? dialog.question.title : ""
            font.family: AppTheme.fontFamily
            font.pixelSize: 18
            font.weight: Font.Bold
            color: AppTheme.textPrimary
        }
        Text {
            objectName: "storyPeopleText"
            width: parent.width
            wrapMode: Text.Wrap
            text: dialog.question ? dialog.question.text : ""
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
            lineHeight: 1.35
            color: AppTheme.textSecondary
        }
        Row {
            anchors.right: parent.right
            spacing: 10
            Rectangle {
                objectName: "storyPeopleKeep"
                width: keepText.implicitWidth + 28
                height: 40
                radius: 20
                color: "transparent"
                Text {
                    id: keepText
                    anchors.centerIn: parent
                    text: dialog.question ? dialog.question.keepLabel : ""
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: AppTheme.accentColor
                }
                QmTapArea {
                    anchors.fill: parent
                    name: dialog.question ? dialog.question.keepLabel : ""
                    onTapped: if (dialog.question) dialog.question.answer(false)
                }
            }
            Rectangle {
                objectName: "storyPeopleGo"
                width: goText.implicitWidth + 32
                height: 40
                radius: 20
                color: AppTheme.accentColor
                Text {
                    id: goText
                    anchors.centerIn: parent
                    text: dialog.question ? dialog.question.goLabel : ""
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    font.weight: Font.Bold
                    color: "white"
                }
                QmTapArea {
                    anchors.fill: parent
                    ringRadius: parent.radius
                    ringColor: "white"
                    name: dialog.question ? dialog.question.goLabel : ""
                    onTapped: if (dialog.question) dialog.question.answer(true)
                }
            }
        }
    }
}
