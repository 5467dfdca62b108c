pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The social accounts the avatar posts to, read-only, and its WhatsApp row.
Column {
    id: section
    objectName: "avatarSocialSection"
    required property AvatarEditorController editor
    spacing: 10

    Row {
        spacing: 8
        Text { anchors.verticalCenter: parent.verticalCenter; text: "\uf1e0"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 14; color: AppTheme.accentColor }
        Text { anchors.verticalCenter: parent.verticalCenter; text: "Social Connections"; font.family: AppTheme.fontFamily; font.pixelSize: 15; font.weight: Font.DemiBold; color: AppTheme.textPrimary }
    }
    Text {
        objectName: "avatarSocialNote"
        width: parent.width
        wrapMode: Text.WordWrap
        text: "Posts go out from the desktop app: Settings → Connections → Posting browser."
        font.family: AppTheme.fontFamily
        font.pixelSize: 12
        color: AppTheme.textHint
    }

    component ConnectionRow: Rectangle {
        id: line
        property string platform: ""
        property string title: ""
        property string detail: ""
        width: section.width
        height: 48
        radius: 12
        color: AppTheme.cardColor
        border.width: 1
        border.color: AppTheme.cardBorderColor
        PlatformLogo { id: logo; anchors { left: parent.left; leftMargin: 14; verticalCenter: parent.verticalCenter } platform: line.platform }
        Text {
            id: name
            anchors { left: logo.right; leftMargin: 10; verticalCenter: parent.verticalCenter }
            text: line.title
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: AppTheme.textPrimary
        }
        Text {
            objectName: "avatarSocialLabel"
            anchors { left: name.right; leftMargin: 12; right: parent.right; rightMargin: 14; verticalCenter: parent.verticalCenter }
            horizontalAlignment: Text.AlignRight
            elide: Text.ElideRight
            text: line.detail
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
            color: AppTheme.textSecondary
        }
    }

    Repeater {
        model: section.editor.socialRows
        delegate: ConnectionRow {
            required property var modelData
            objectName: "avatarSocialRow_" + modelData.platform
            platform: modelData.platform
            title: modelData.name
            detail: modelData.label
        }
    }

    WhatsAppAvatarRow {
        visible: section.editor.avatarId !== ""
        width: section.width
        avatarId: section.editor.avatarId
        avatarName: section.editor.storedName
    }
}
