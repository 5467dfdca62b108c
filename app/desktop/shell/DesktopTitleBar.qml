import QtQuick
import QtQuick.Layouts
import Quillmere

// The title bar: a drag area with the breadcrumb (drag moves the window, a double
// click maximises or restores), the keyring notice's chip, the device presence bar, the search affordance
// (Ctrl K), the collapse-to-corner button and the caption buttons. The bar is made after
// the page (DesktopShell), so Tab reaches its buttons last: the search, the collapse and
// then minimise, maximise and close, each with its ring.
Rectangle {
    id: bar
    objectName: "titleBar"
    implicitHeight: 38
    height: 38
    color: QmDt.railBg

    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: QmDt.border }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 10
        spacing: 0

        Item {
            id: dragArea
            objectName: "titleDragArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton
                property point pressAt
                property bool dragging: false
                onPressed: (mouse) => { pressAt = Qt.point(mouse.x, mouse.y); dragging = false }
                onPositionChanged: (mouse) => {
                    if (!dragging && pressed && (Math.abs(mouse.x - pressAt.x) > 3 || Math.abs(mouse.y - pressAt.y) > 3)) {
                        dragging = true
                        DesktopWindow.startDragging()
                    }
                }
                onDoubleClicked: DesktopWindow.toggleMaximize()
            }
            Row {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                spacing: 6
                QmDtText { objectName: "breadcrumbRoot"; lineHeight: 1; textStyle: "caption"; text: "Quillmere"; anchors.verticalCenter: parent.verticalCenter }
                // Before the workspace is up no destination is shown: the crumb is the name alone.
                QmFaIcon { visible: ShellController.workspaceShown; text: "\uf054"; size: 8; color: QmDt.textTertiary; anchors.verticalCenter: parent.verticalCenter }
                QmDtText {
                    objectName: "breadcrumbLabel"
                    lineHeight: 1
                    visible: ShellController.workspaceShown
                    anchors.verticalCenter: parent.verticalCenter
                    textStyle: "caption"
                    font.weight: 600
                    color: QmDt.textSecondary
                    text: ShellController.destinationLabel
                    width: Math.min(implicitWidth, Math.max(0, dragArea.width - 100))
                }
            }
        }
        // The keys kept in the encrypted file for want of a keyring: told here, where it
        // covers nothing, until the person says OK (not over sign-in and the first run).
        // The chip and the notice it opens are made only while there is this to tell: a
        // start with a keyring makes neither.
        Loader {
            active: SecureStoreNotice.shown && ShellController.workspaceShown
            visible: active
            Layout.alignment: Qt.AlignVCenter
            Layout.rightMargin: 8
            Layout.maximumWidth: Math.max(60, bar.width * 0.3)
            Layout.preferredWidth: implicitWidth
            sourceComponent: SecureStoreNoticeChip {}
        }
        SlotLoader {
            objectName: "presenceBarSlot"
            slotName: "presenceBar"
            Layout.alignment: Qt.AlignVCenter
            Layout.rightMargin: filled ? 8 : 0
        }
        QmHoverable {
            id: search
            objectName: "searchAffordance"
            visible: ShellController.workspaceShown
            accessibleName: "Search"
            accessibleDescription: "Ctrl K"
            Layout.alignment: Qt.AlignVCenter
            width: searchRow.implicitWidth + 20
            height: 24
            radius: 6
            onTapped: ShellController.showPalette()
            Rectangle { anchors.fill: parent; radius: 6; color: QmDt.inputBg; border.width: 1; border.color: QmDt.border; z: -1 }
            Row {
                id: searchRow
                anchors.centerIn: parent
                spacing: 6
                QmFaIcon { text: "\uf002"; size: 11; color: QmDt.textTertiary; anchors.verticalCenter: parent.verticalCenter }
                QmDtText { lineHeight: 1; textStyle: "caption"; text: "Search"; anchors.verticalCenter: parent.verticalCenter }
                Item { width: 4; height: 1 }
                QmDtText { lineHeight: 1; textStyle: "caption"; text: "Ctrl K"; font.weight: 600; anchors.verticalCenter: parent.verticalCenter }
            }
        }
        Item { width: 4; height: 1 }
        QmIconButton {
            objectName: "collapseToCorner"
            Layout.alignment: Qt.AlignVCenter
            // The layout sizes an item by its implicit size, which a hoverable takes from
            // its glyph: the button's own square is asked for.
            Layout.preferredWidth: size
            Layout.preferredHeight: size
            icon: "\uf422"
            tooltip: "Collapse to the corner"
            size: 26
            iconSize: 12
            onTapped: DesktopWindow.requestMode(DesktopSlots.restingMode())
        }
        Item { width: 4; height: 1 }
        Row {
            Layout.alignment: Qt.AlignTop
            DesktopCaptionButton {
                objectName: "captionMinimize"
                label: "Minimize"
                icon: "\uf068"
                onTapped: DesktopWindow.minimizeWindow()
            }
            DesktopCaptionButton {
                objectName: "captionMaximize"
                label: DesktopWindow.isMaximized ? "Restore" : "Maximize"
                icon: DesktopWindow.isMaximized ? "\uf24d" : "\uf0c8"
                iconSize: DesktopWindow.isMaximized ? 10 : 11
                onTapped: DesktopWindow.toggleMaximize()
            }
            DesktopCaptionButton {
                objectName: "captionClose"
                label: "Close"
                icon: "\uf00d"
                closeStyle: true
                onTapped: DesktopWindow.closeWindow()
            }
        }
    }
}
