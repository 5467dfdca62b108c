import QtQuick
import Quillmere

// The current avatar: its face, "Current profile" over the name, "+N" others and an
// up-and-down chevron. Tapping it (or Return, Enter or Space) runs `tapped`.
Item {
    id: row
    property var avatar: ({ id: "", name: "", imageUrl: "", description: "" })
    property int otherCount: 0
    signal tapped()

    implicitWidth: 260
    implicitHeight: Math.max(QmScale.w(32), texts.implicitHeight) + 8

    Row {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12

        AvatarFace {
            objectName: "currentAvatarFace"
            anchors.verticalCenter: parent.verticalCenter
            size: QmScale.w(32)
            name: row.avatar.name || ""
            imageUrl: row.avatar.imageUrl || ""
            highlighted: true
        }
        Column {
            id: texts
            anchors.verticalCenter: parent.verticalCenter
            width: content.width - QmScale.w(32) - tail.width - 2 * content.spacing
            Text {
                objectName: "currentAvatarCaption"
                text: "Current profile"
                font.family: AppTheme.fontFamily
                font.pixelSize: QmScale.sp(11)
                font.weight: Font.Medium
                font.letterSpacing: 0.3
                color: AppTheme.textSecondary
            }
            Text {
                objectName: "currentAvatarName"
                width: parent.width
                text: row.avatar.name || ""
                font.family: AppTheme.fontFamily
                font.pixelSize: QmScale.sp(14.5)
                font.weight: Font.Bold
                color: AppTheme.textPrimary
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
        Row {
            id: tail
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Text {
                objectName: "currentAvatarOthers"
                anchors.verticalCenter: parent.verticalCenter
                text: "+" + row.otherCount
                font.family: AppTheme.fontFamily
                font.pixelSize: QmScale.sp(12)
                font.weight: Font.DemiBold
                color: AppTheme.textSecondary
            }
            QmIcon {
                anchors.verticalCenter: parent.verticalCenter
                size: 18
                color: AppTheme.textSecondary
                markup: QmMenuIcons.chevronsUpDown
            }
        }
    }
    // A click, Return, Enter or Space opens the picker; a screen reader hears which
    // profile is current.
    QmTapArea {
        objectName: "currentAvatarRowTap"
        anchors.fill: parent
        name: "Switch profile, current: " + (row.avatar.name || "")
        description: row.otherCount === 1 ? "1 other profile" : row.otherCount + " other profiles"
        onTapped: row.tapped()
    }
}
