pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The inspiration profiles: one row per link with its platform's mark, and the add
// button that asks for a link in a sheet.
Column {
    id: section
    objectName: "avatarProfilesSection"
    required property AvatarEditorController editor
    readonly property bool off: editor.listSaving || editor.isSaving
    spacing: 10

    Text { objectName: "avatarProfilesTitle"; text: "Inspiration Profiles"; font.family: AppTheme.fontFamily; font.pixelSize: 12; font.weight: Font.DemiBold; font.letterSpacing: 0.8; color: AppTheme.textSecondary }
    Text {
        width: parent.width
        wrapMode: Text.WordWrap
        text: "Add social media profiles to guide writing tone. AI will match their tone when writing text posts for you."
        font.family: AppTheme.fontFamily
        font.pixelSize: 12
        color: AppTheme.textHint
    }
    Repeater {
        model: section.editor.profileRows
        delegate: Rectangle {
            id: row
            required property var modelData
            readonly property color mark: modelData.color !== "" ? modelData.color : AppTheme.textSecondary
            objectName: "avatarProfileRow"
            width: section.width
            height: 54
            radius: 12
            color: AppTheme.cardColor
            border.width: 1
            border.color: Qt.rgba(row.mark.r, row.mark.g, row.mark.b, 0.45)
            Text {
                id: icon
                anchors { left: parent.left; leftMargin: 14; verticalCenter: parent.verticalCenter }
                width: 20
                horizontalAlignment: Text.AlignHCenter
                text: row.modelData.icon
                font.family: AppTheme.iconFontFamily
                font.styleName: "Solid"
                font.pixelSize: 16
                color: row.mark
            }
            Column {
                anchors { left: icon.right; leftMargin: 12; right: remove.left; rightMargin: 10; verticalCenter: parent.verticalCenter }
                Text { objectName: "avatarProfileLink"; width: parent.width; text: row.modelData.link; elide: Text.ElideRight; font.family: AppTheme.fontFamily; font.pixelSize: 14; color: AppTheme.textPrimary }
                Text { objectName: "avatarProfilePlatform"; text: row.modelData.label; font.family: AppTheme.fontFamily; font.pixelSize: 11; color: row.mark }
            }
            Text {
                id: remove
                objectName: "avatarProfileRemove"
                anchors { right: parent.right; rightMargin: 14; verticalCenter: parent.verticalCenter }
                text: "\uf00d"
                font.family: AppTheme.iconFontFamily
                font.styleName: "Solid"
                font.pixelSize: 14
                color: AppTheme.iconColor
                opacity: section.off ? 0.4 : 1
                MouseArea { anchors.fill: parent; anchors.margins: -6; enabled: !section.off; onClicked: section.editor.removeInspirationProfile(row.modelData.link) }
            }
        }
    }
    Rectangle {
        objectName: "avatarEditorAddProfile"
        width: parent.width
        height: 46
        radius: 12
        color: "transparent"
        border.width: 1
        border.color: AppTheme.accentColor
        opacity: section.off ? 0.6 : 1
        Row {
            anchors.centerIn: parent
            spacing: 8
            QmSpinner { anchors.verticalCenter: parent.verticalCenter; visible: section.editor.listSaving; width: 16; height: 16; strokeWidth: 2; color: AppTheme.accentColor }
            Text { anchors.verticalCenter: parent.verticalCenter; visible: !section.editor.listSaving; text: "\uf0c1"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.pixelSize: 14; color: AppTheme.accentColor }
            Text { anchors.verticalCenter: parent.verticalCenter; text: "Add inspiration profile"; font.family: AppTheme.fontFamily; font.pixelSize: 14; font.weight: Font.DemiBold; color: AppTheme.accentColor }
        }
        MouseArea { anchors.fill: parent; enabled: !section.off; cursorShape: Qt.PointingHandCursor; onClicked: profileSheet.open() }
    }
    InspirationProfileSheet {
        id: profileSheet
        onSubmitted: link => section.editor.addInspirationProfile(link)
    }
}
