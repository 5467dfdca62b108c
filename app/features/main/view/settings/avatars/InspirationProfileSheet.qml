import QtQuick
import QtQuick.Controls
import Quillmere

// Takes one link to a social media profile; the editor checks and stores it.
AvatarSheet {
    id: sheet
    objectName: "inspirationProfileSheet"
    signal submitted(string link)
    onOpened: { linkField.text = ""; linkField.forceActiveFocus() }
    function submit() { const link = linkField.text.trim(); sheet.close(); sheet.submitted(link) }

    Text {
        text: "Add Inspiration Profile"
        font.family: AppTheme.fontFamily
        font.pixelSize: 18
        font.weight: Font.Bold
        color: AppTheme.textPrimary
    }
    Text {
        width: parent.width
        wrapMode: Text.WordWrap
        text: "Paste a link to a social media profile whose tone and style you want to match."
        font.family: AppTheme.fontFamily
        font.pixelSize: 13
        color: AppTheme.textSecondary
    }
    AvatarTextField {
        id: linkField
        objectName: "inspirationProfileField"
        width: parent.width
        wrapMode: TextArea.NoWrap
        inputMethodHints: Qt.ImhUrlCharactersOnly
        hint: "https://www.instagram.com/username"
        Keys.onReturnPressed: sheet.submit()
    }
    AvatarPillButton { objectName: "inspirationProfileAdd"; width: parent.width; label: "Add Profile"; onClicked: sheet.submit() }
}
