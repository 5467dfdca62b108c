import QtQuick
import Quillmere

// The set-up of an avatar's posting account on one platform, over the social post
// sheet: the account (and, by platform, the usual subreddit or a page or channel name),
// how to find it, and Cancel and Save.
Rectangle {
    id: dialog

    property SocialPostAccountSetup setup: null
    readonly property bool ready: setup !== null

    objectName: "review_account_setup"
    color: Qt.rgba(0, 0, 0, 0.5)
    visible: ready

    MouseArea {
        anchors.fill: parent
        onClicked: {}
    }

    Rectangle {
        id: panel
        anchors.centerIn: parent
        width: Math.min(dialog.width - 32, 440)
        height: Math.min(content.implicitHeight + 36, dialog.height - 48)
        radius: 18
        color: AppTheme.sheetBackground
        border.width: 1
        border.color: SheetKit.divider
        clip: true

        Flickable {
            anchors.fill: parent
            anchors.margins: 18
            contentHeight: content.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            Column {
                id: content
                width: parent.width
                spacing: 12

                Text {
                    objectName: "review_account_title"
                    width: parent.width
                    text: dialog.ready ? dialog.setup.title : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                    color: AppTheme.textPrimary
                }
                SheetSectionLabel { text: dialog.ready ? dialog.setup.accountLabel : "" }
                SheetField {
                    objectName: "review_account_field"
                    width: parent.width
                    minLines: 1
                    maxLines: 1
                    placeholder: dialog.ready ? dialog.setup.accountPlaceholder : ""
                    text: dialog.ready ? dialog.setup.account : ""
                    onEdited: (value) => { if (dialog.ready) dialog.setup.account = value }
                }
                SheetSectionLabel {
                    visible: dialog.ready && dialog.setup.showSubreddit
                    text: "Usual subreddit"
                }
                SheetField {
                    objectName: "review_account_subreddit"
                    visible: dialog.ready && dialog.setup.showSubreddit
                    width: parent.width
                    minLines: 1
                    maxLines: 1
                    placeholder: "QuillmereAI"
                    text: dialog.ready ? dialog.setup.subreddit : ""
                    onEdited: (value) => { if (dialog.ready) dialog.setup.subreddit = value }
                }
                SheetSectionLabel {
                    visible: dialog.ready && dialog.setup.showName
                    text: dialog.ready ? dialog.setup.nameLabel : ""
                }
                SheetField {
                    objectName: "review_account_name"
                    visible: dialog.ready && dialog.setup.showName
                    width: parent.width
                    minLines: 1
                    maxLines: 1
                    placeholder: dialog.ready ? dialog.setup.namePlaceholder : ""
                    text: dialog.ready ? dialog.setup.name : ""
                    onEdited: (value) => { if (dialog.ready) dialog.setup.name = value }
                }
                Text {
                    objectName: "review_account_help"
                    width: parent.width
                    text: dialog.ready ? dialog.setup.helpLine : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 12
                    color: AppTheme.textSecondary
                }
                Text {
                    objectName: "review_account_error"
                    width: parent.width
                    visible: text.length > 0
                    text: dialog.ready ? dialog.setup.error : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 12
                    color: AppTheme.warningColor
                }
                Item {
                    width: parent.width
                    height: 32
                    Row {
                        anchors.right: parent.right
                        spacing: 12
                        SocialPostTextButton {
                            objectName: "review_account_cancel"
                            label: "Cancel"
                            enabledState: dialog.ready && !dialog.setup.saving
                            onClicked: dialog.setup.cancel()
                        }
                        SocialPostTextButton {
                            objectName: "review_account_save"
                            label: dialog.ready && dialog.setup.saving ? "Saving…" : "Save"
                            tint: SheetKit.accent
                            enabledState: dialog.ready && !dialog.setup.saving
                            onClicked: dialog.setup.save()
                        }
                    }
                }
            }
        }
    }
}
