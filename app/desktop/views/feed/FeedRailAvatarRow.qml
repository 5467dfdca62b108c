import QtQuick
import Quillmere

// An avatar to follow in the rail: its picture, name, second line and "View"; the
// row and "View" both open the avatar's profile.
QmHoverable {
    id: row
    property var avatar: ({})
    property FeedRailController rails: null
    radius: 8
    height: 50
    accessibleName: row.rails ? row.rails.avatarName(row.avatar) : ""
    accessibleDescription: row.rails ? row.rails.avatarSubtitle(row.avatar) : ""
    function openProfile() {
        Navigator.push("ProfileScreen", { userId: String(row.avatar.userId || ""), avatarId: String(row.avatar.id || "") }, true)
    }
    onTapped: row.openProfile()
    Rectangle {
        id: pic
        x: 4; anchors.verticalCenter: parent.verticalCenter
        width: 38; height: 38; radius: 19
        color: QmDt.elevatedBg; border.width: 1; border.color: QmDt.border
        QmRoundImage { id: face; anchors.fill: parent; anchors.margins: 1; source: row.avatar.imageUrl || "" }
        QmFaIcon { anchors.centerIn: parent; text: "\uf007"; size: 14; visible: face.status !== Image.Ready }
    }
    Column {
        anchors { left: pic.right; leftMargin: 10; right: view.left; rightMargin: 6; verticalCenter: parent.verticalCenter }
        QmDtText { width: parent.width; text: row.rails.avatarName(row.avatar); font.weight: Font.DemiBold; elide: Text.ElideRight }
        QmDtText { width: parent.width; textStyle: "caption"; text: row.rails.avatarSubtitle(row.avatar); elide: Text.ElideRight }
    }
    QmGhostButton {
        id: view
        objectName: "feedRailView"
        anchors { right: parent.right; rightMargin: 4; verticalCenter: parent.verticalCenter }
        label: "View"
        accessibleName: "View " + row.accessibleName
        onTapped: row.openProfile()
    }
}
