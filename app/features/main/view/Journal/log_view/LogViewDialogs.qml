pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The sheets and dialogs of Messages, made the first time one is needed: the actions
// sheet with its confirmation, and the dialog that offers to switch avatar.
Item {
    id: dialogs
    anchors.fill: parent

    required property LogViewController list

    // The actions sheet and its confirmation have both closed, the keys given back to
    // the page.
    signal sheetsClosed()

    function showChatCardActions(key, title) { actions.show(key, title) }
    function showAvatarMismatchDialog(info) { mismatch.info = info; mismatch.switching = false; mismatch.open() }
    function closeMismatch() { mismatch.close() }

    // The actions sheet and its confirmation.
    Popup {
        id: actions
        objectName: "logViewActions"
        property string key: ""
        property string title: ""
        function show(k, t) { key = k; title = t; confirming = false; open() }
        // The confirmation follows this sheet: the keys go to it, not back to the page.
        property bool confirming: false
        modal: true
        focus: true
        // The keys start on the sheet's one action (its focus); Escape closes it.
        onClosed: if (!confirming) dialogs.sheetsClosed()
        dim: true
        width: Math.min(dialogs.width, 520)
        x: (dialogs.width - width) / 2
        y: dialogs.height - height
        padding: 20
        background: Rectangle { color: AppTheme.sheetBackground; radius: 20 }
        contentItem: Column {
            spacing: 14
            Rectangle { anchors.horizontalCenter: parent.horizontalCenter; width: 40; height: 4; radius: 2; color: AppTheme.dividerColor }
            Text { text: actions.title.length > 0 ? actions.title : "Conversation"; font.family: AppTheme.fontFamily; font.pixelSize: 16; font.weight: Font.DemiBold; color: AppTheme.textPrimary }
            QmTapArea {
                objectName: "logViewDeleteAction"
                focus: true
                width: actions.availableWidth
                height: 48
                name: "Delete chat"
                description: "Removes this conversation for you"
                onTapped: { actions.confirming = true; actions.close(); confirm.key = actions.key; confirm.open() }
                Row {
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 14
                    Text { anchors.verticalCenter: parent.verticalCenter; text: "\uf1f8"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.weight: Font.Black; font.pixelSize: 18; color: "#E53935" }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        Text { text: "Delete chat"; font.family: AppTheme.fontFamily; font.pixelSize: 15; color: "#E53935" }
                        Text { text: "Removes this conversation for you"; font.family: AppTheme.fontFamily; font.pixelSize: 12; color: AppTheme.textSecondary }
                    }
                }
            }
        }
    }
    Dialog {
        id: confirm
        objectName: "logViewDeleteConfirm"
        property string key: ""
        modal: true
        focus: true
        onClosed: dialogs.sheetsClosed()
        anchors.centerIn: parent
        width: Math.min(dialogs.width - 48, 380)
        padding: 20
        background: Rectangle { color: AppTheme.sheetBackground; radius: 16 }
        contentItem: Column {
            spacing: 12
            Text { text: "Delete chat?"; font.family: AppTheme.fontFamily; font.pixelSize: 17; font.weight: Font.DemiBold; color: AppTheme.textPrimary }
            Text { width: confirm.availableWidth; wrapMode: Text.WordWrap; text: "This will permanently delete this conversation."; font.family: AppTheme.fontFamily; font.pixelSize: 14; color: AppTheme.textSecondary }
            Row {
                anchors.right: parent.right
                spacing: 8
                // The keys start on Cancel, the choice that loses nothing.
                Button { objectName: "logViewDeleteCancel"; focus: true; text: "Cancel"; flat: true; onClicked: confirm.close() }
                Button { objectName: "logViewDeleteYes"; text: "Delete"; flat: true; palette.buttonText: "#E53935"; onClicked: { confirm.close(); dialogs.list.deleteRow(confirm.key) } }
            }
        }
    }

    // Another of the person's avatars started this conversation.
    Dialog {
        id: mismatch
        objectName: "logViewMismatch"
        property var info: ({})
        property bool switching: false
        modal: true
        closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
        onAboutToShow: dialogs.list.setMismatchShown(true)
        onAboutToHide: dialogs.list.setMismatchShown(false)
        anchors.centerIn: parent
        width: Math.min(dialogs.width - 48, 400)
        padding: 20
        background: Rectangle { color: AppTheme.sheetBackground; radius: 16 }
        contentItem: Column {
            spacing: 12
            Row {
                spacing: 8
                Text { objectName: "logViewMismatchIcon"; anchors.verticalCenter: parent.verticalCenter; text: "\uf362"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.weight: Font.Black; font.pixelSize: 16; color: AppTheme.accentColor }
                Text { text: "Switch Avatar"; font.family: AppTheme.fontFamily; font.pixelSize: 17; font.weight: Font.DemiBold; color: AppTheme.textPrimary }
            }
            // The conversation avatar's picture; a person on dark purple when it fails.
            Rectangle {
                objectName: "logViewMismatchPicture"
                visible: (mismatch.info.avatarImageUrl || "") !== ""
                anchors.horizontalCenter: parent.horizontalCenter
                width: 64
                height: 64
                radius: 32
                color: "#3B2466"
                // The person stands under the picture and shows while it is missing.
                Text {
                    anchors.centerIn: parent
                    text: "\uf007"
                    font.family: AppTheme.iconFontFamily
                    font.styleName: "Solid"
                    font.weight: Font.Black
                    font.pixelSize: 26
                    color: "white"
                }
                QmRoundImage {
                    anchors.fill: parent
                    source: mismatch.info.avatarImageUrl || ""
                }
            }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: mismatch.info.avatarName || ""; font.family: AppTheme.fontFamily; font.pixelSize: 15; color: AppTheme.textPrimary }
            Text {
                width: mismatch.availableWidth
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                text: "This conversation with \"" + (mismatch.info.otherName || "") + "\" was started as \"" + (mismatch.info.avatarName || "") + "\"."
                font.family: AppTheme.fontFamily; font.pixelSize: 14; color: AppTheme.textSecondary
            }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Switch to continue chatting?"; font.family: AppTheme.fontFamily; font.pixelSize: 14; color: AppTheme.textSecondary }
            Row {
                anchors.right: parent.right
                spacing: 8
                Button { text: "Cancel"; flat: true; enabled: !mismatch.switching; onClicked: mismatch.close() }
                Button {
                    objectName: "logViewSwitch"
                    text: "Switch & Open Chat"
                    enabled: !mismatch.switching
                    // While the switch runs a small spinner stands in for the label.
                    contentItem: Text {
                        text: "Switch & Open Chat"
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g, AppTheme.accentColor.b,
                                       mismatch.switching ? 0 : 1)
                        BusyIndicator {
                            objectName: "logViewSwitching"
                            anchors.centerIn: parent
                            width: 20
                            height: 20
                            visible: mismatch.switching
                            running: visible
                        }
                    }
                    onClicked: { mismatch.switching = true; dialogs.list.switchAndOpen(mismatch.info.key) }
                }
            }
        }
    }
}
