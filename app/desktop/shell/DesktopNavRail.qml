import QtQuick
import QtQuick.Controls
import Quillmere

// The navigation rail: 232 wide expanded, 64 collapsed (always collapsed below 820);
// the brand header toggles it; four groups of destinations, then Settings and the
// account chip.
Rectangle {
    id: rail
    objectName: "navRail"
    readonly property bool expanded: ShellController.railIsExpanded
    implicitWidth: expanded ? 232 : 64
    width: implicitWidth
    color: QmDt.railBg
    clip: true
    Behavior on implicitWidth { NumberAnimation { duration: 160; easing.type: Easing.OutCubic } }

    Rectangle { anchors.right: parent.right; width: 1; height: parent.height; color: QmDt.border }

    Column {
        id: top
        anchors { left: parent.left; right: parent.right; rightMargin: 1; top: parent.top; topMargin: 8 }
        spacing: 0

        // The header: brand mark and name; a tap toggles the rail unless the window is narrow.
        QmHoverable {
            id: header
            objectName: "railHeader"
            x: 8
            width: parent.width - 16
            height: 40
            radius: 8
            enabled: !ShellController.narrowWindow
            tooltip: ShellController.narrowWindow ? "Widen the window to expand the sidebar"
                     : rail.expanded ? "Collapse sidebar  (Ctrl+B)" : "Expand sidebar  (Ctrl+B)"
            onTapped: ShellController.toggleRail()
            Row {
                anchors.verticalCenter: parent.verticalCenter
                x: rail.expanded ? 7 : (parent.width - 26) / 2
                spacing: 10
                Item {
                    width: 26
                    height: 26
                    // The logo as drawn here, 52 pixels square (the full one's decode
                    // cost the start a few milliseconds for the same pixels), read by
                    // Qt Quick's image reader thread: the program's first picture file
                    // makes Qt look through every image format it has (loading each
                    // format's library), which the window's thread does not wait for.
                    Image {
                        id: logo
                        objectName: "railLogo"
                        anchors.fill: parent
                        source: "qrc:/qt/qml/Quillmere/assets/images/logo-52.png"
                        asynchronous: true
                        fillMode: Image.PreserveAspectFit
                        sourceSize.width: 52
                        sourceSize.height: 52
                        smooth: true
                    }
                    // Drawn only when the logo cannot be read: while it is on its way the
                    // place stays empty rather than flashing the stand-in.
                    Rectangle {
                        objectName: "railLogoStandIn"
                        visible: logo.status === Image.Error
                        anchors.fill: parent
                        radius: 8
                        color: "transparent"
                        QmDiagonalFill {
                            anchors.fill: parent
                            radius: parent.radius
                            from: QmDt.accent
                            to: Qt.tint(QmDt.accent, Qt.rgba(1, 1, 1, 0.35))
                        }
                        QmFaIcon { anchors.centerIn: parent; text: "\uf2a1"; size: 14; color: QmDt.onAccent }
                    }
                }
                QmDtText {
                    objectName: "railBrandName"
                    lineHeight: 1
                    visible: rail.expanded
                    anchors.verticalCenter: parent.verticalCenter
                    textStyle: "title"
                    font.pixelSize: 14
                    text: "Quillmere"
                }
            }
        }
        Item { width: 1; height: 4 }
    }

    Flickable {
        id: groupsView
        objectName: "railGroups"
        anchors { left: parent.left; right: parent.right; rightMargin: 1; top: top.bottom; bottom: footer.top }
        contentHeight: groupsColumn.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: QmDesktopScrollBar {}
        Column {
            id: groupsColumn
            width: groupsView.width
            Repeater {
                model: ShellController.navGroups
                delegate: Column {
                    id: group
                    required property var modelData
                    width: parent ? parent.width : 0
                    Item {
                        width: parent.width
                        height: ShellController.railIsExpanded ? 30 : 12
                        QmDtText {
                            visible: ShellController.railIsExpanded
                            anchors { left: parent.left; leftMargin: 18; bottom: parent.bottom; bottomMargin: 6 }
                            textStyle: "overline"
                            text: group.modelData.title.toUpperCase()
                        }
                    }
                    Repeater {
                        model: group.modelData.items
                        delegate: DesktopRailItem {
                            id: entry
                            required property var modelData
                            item: entry.modelData
                            expanded: ShellController.railIsExpanded
                        }
                    }
                }
            }
        }
    }

    Column {
        id: footer
        anchors { left: parent.left; right: parent.right; rightMargin: 1; bottom: parent.bottom; bottomMargin: 6 }
        QmDivider { width: parent.width; indent: rail.expanded ? 10 : 6 }
        Item { width: 1; height: 4 }
        DesktopRailItem { item: ShellController.settingsItem; expanded: rail.expanded; width: parent.width }
        QmHoverable {
            id: chip
            objectName: "accountChip"
            readonly property var info: ShellController.profileItem
            readonly property string shownName: account.name !== "" ? account.name : "Profile"
            x: 8
            width: parent.width - 16
            height: 42
            radius: 8
            selected: ShellController.currentPlace === info.dest
            tooltip: rail.expanded ? "" : shownName
            accessibleName: shownName
            onTapped: ShellController.goTo(info.dest)
            // The current avatar's name and picture, followed while the chip is shown.
            DesktopAccountChip { id: account; active: chip.visible }
            Row {
                anchors.verticalCenter: parent.verticalCenter
                x: rail.expanded ? 8 : (parent.width - 26) / 2
                spacing: 10
                Rectangle {
                    id: chipFace
                    width: 26; height: 26; radius: 13
                    color: QmDt.panelBg
                    border.width: 1
                    border.color: QmDt.borderStrong
                    QmFaIcon {
                        anchors.centerIn: parent
                        visible: !avatarPicture.visible
                        text: "\uf007"; size: 12; color: QmDt.textTertiary
                    }
                    // The software scene graph draws no disc of a texture's own: there
                    // the picture is painted through a round path instead.
                    readonly property bool painted: GraphicsInfo.api === GraphicsInfo.Software
                    // The picture, kept in the tree unseen so that its texture follows
                    // the source; the round picture draws it. It is read and drawn off
                    // the window's thread (an SVG brings its image plugin with it).
                    Image {
                        id: avatarSource
                        objectName: "accountChipPictureSource"
                        anchors.fill: parent
                        anchors.margins: 1
                        source: chipFace.painted ? "" : account.imageUrl
                        asynchronous: true
                        fillMode: Image.PreserveAspectCrop
                        sourceSize.width: 52
                        sourceSize.height: 52
                        smooth: true
                        opacity: 0
                    }
                    // Drawn to the middle of the ring, which goes over its edge.
                    Item {
                        id: avatarPicture
                        objectName: "accountChipPicture"
                        anchors.fill: parent
                        anchors.margins: 0.5
                        visible: account.imageUrl !== ""
                                 && (chipFace.painted ? avatarPainted.status : avatarSource.status) === Image.Ready
                        RoundPicture {
                            anchors.fill: parent
                            visible: !chipFace.painted
                            picture: avatarSource
                        }
                        QmRoundImage {
                            id: avatarPainted
                            objectName: "accountChipPaintedPicture"
                            anchors.fill: parent
                            source: chipFace.painted ? account.imageUrl : ""
                            sourceWidth: 52
                            sourceHeight: 52
                        }
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: width / 2
                        visible: avatarPicture.visible
                        color: "transparent"
                        border.width: 1
                        border.color: QmDt.borderStrong
                    }
                }
                QmDtText {
                    objectName: "accountChipName"
                    lineHeight: 1
                    visible: rail.expanded
                    anchors.verticalCenter: parent.verticalCenter
                    width: chip.width - 60
                    text: chip.shownName
                    font.weight: 600
                }
            }
        }
    }
}
