import QtQuick
import Quillmere

// Asks how an AI picture of the avatar should look; empty for the usual look.
AvatarSheet {
    id: sheet
    objectName: "avatarLookSheet"
    // Over the editor as it is, undimmed.
    scrim: false
    property bool hasPicture: false
    signal submitted(string look)

    function submit() {
        sheet.submitted(lookField.text)
        sheet.close()
    }
    onOpened: { lookField.text = ""; lookField.forceActiveFocus() }

    Text {
        objectName: "avatarLookTitle"
        text: sheet.hasPicture ? "Regenerate with AI" : "Generate AI Image"
        font.family: AppTheme.fontFamily
        font.pixelSize: 18
        font.weight: Font.Bold
        color: AppTheme.textPrimary
    }
    Text {
        width: parent.width
        wrapMode: Text.WordWrap
        text: sheet.hasPicture ? "It keeps the person in your current picture. Leave this empty for the usual look." : "Leave this empty for the usual look."
        font.family: AppTheme.fontFamily
        font.pixelSize: 13
        color: AppTheme.textSecondary
    }
    AvatarTextField {
        id: lookField
        objectName: "avatarLookField"
        width: parent.width
        height: Math.min(Math.max(implicitHeight, 48), 96)
        hint: "Describe the look you want, e.g. Ghibli style, 3D cartoon, watercolor"
        onTextChanged: if (length > 300) { const cut = text.substring(0, 300); text = cut; cursorPosition = cut.length }
        Keys.onReturnPressed: sheet.submit()
    }
    AvatarPillButton {
        objectName: "avatarLookGenerate"
        width: parent.width
        // The wand with sparkles.
        glyph: "\ue2ca"
        label: "Generate"
        onClicked: sheet.submit()
    }
}
