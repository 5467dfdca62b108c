pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The selected asset: its preview, the open and cloud buttons, its name, facts and
// tags, play for sounds, and show in folder, copy path and remove.
Rectangle {
    id: pane
    objectName: "mediaDetailPane"
    required property MediaLibraryPage library
    readonly property var d: pane.library.detail

    color: QmDt.panelBg
    border.width: 1
    border.color: QmDt.border
    radius: 12

    Flickable {
        anchors.fill: parent
        anchors.margins: 14
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: QmDesktopScrollBar {}

        Column {
            id: column
            width: parent.width
            spacing: 10

            Item {
                width: parent.width
                height: 30
                QmDtText { lineHeight: 1; anchors.verticalCenter: parent.verticalCenter; textStyle: "title"; text: "Details" }
                QmIconButton {
                    objectName: "mediaDetailClose"
                    anchors.right: parent.right
                    icon: "\uf00d"
                    tooltip: "Close"
                    onTapped: pane.library.closeDetail()
                }
            }
            MediaAssetPreview {
                width: parent.width
                height: width / 1.6
                radius: 10
                assetId: pane.d.id || ""
                icon: pane.d.icon || ""
                audio: pane.d.audio || false
                thumb: pane.d.thumb || ""
                playing: pane.d.playing || false
                onPlayToggled: pane.library.togglePlay(pane.d.id)
                MouseArea {
                    anchors.fill: parent
                    z: -1
                    onClicked: pane.library.openPreview(pane.d.id)
                }
                Rectangle {
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: 8
                    width: 24
                    height: 24
                    radius: 12
                    color: Qt.rgba(0, 0, 0, 0.55)
                    QmFaIcon { anchors.centerIn: parent; size: 11; color: "white"; text: pane.d.badge || "" }
                }
            }
            QmGhostButton {
                objectName: "mediaDetailOpen"
                width: parent.width
                icon: pane.d.openIcon || ""
                label: pane.d.openLabel || ""
                onTapped: pane.library.openPreview(pane.d.id)
            }
            QmGhostButton {
                objectName: "mediaDetailCloud"
                width: parent.width
                icon: pane.d.cloudIcon || ""
                label: pane.d.cloudLabel || ""
                hasAction: pane.d.cloudEnabled || false
                busy: pane.d.cloudBusy || false
                active: pane.d.inCloud || false
                onTapped: pane.library.addToCloud()
            }
            QmGhostButton {
                objectName: "mediaDetailShare"
                visible: pane.d.inCloud || false
                width: parent.width
                icon: pane.d.shareIcon || ""
                label: pane.d.shareLabel || ""
                hasAction: pane.d.shareEnabled || false
                busy: pane.d.shareBusy || false
                onTapped: pane.library.toggleShare()
            }
            QmDtText {
                visible: pane.d.inCloud || false
                width: parent.width
                textStyle: "caption"
                wrapMode: Text.Wrap
                maximumLineCount: 3
                text: pane.d.shareCaption || ""
            }
            QmDtText {
                objectName: "mediaDetailName"
                width: parent.width
                textStyle: "bodyStrong"
                font.weight: Font.Bold
                wrapMode: Text.Wrap
                maximumLineCount: 3
                text: pane.d.name || ""
            }
            QmDtText { textStyle: "caption"; text: pane.d.kind || "" }
            Repeater {
                model: pane.d.facts || []
                delegate: Item {
                    id: factRow
                    required property var modelData
                    width: column.width
                    height: 20
                    QmDtText { textStyle: "label"; text: factRow.modelData.label }
                    QmDtText {
                        objectName: "mediaFact_" + factRow.modelData.label
                        anchors.right: parent.right
                        textStyle: "body"
                        text: factRow.modelData.value
                    }
                }
            }
            Item {
                width: parent.width
                height: 28
                QmDtText { lineHeight: 1; anchors.verticalCenter: parent.verticalCenter; textStyle: "overline"; text: "TAGS" }
                MediaTextButton {
                    objectName: "mediaDetailEditTags"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    height: 26
                    label: pane.library.tagEditing ? "Done" : "Edit"
                    onTapped: pane.library.toggleTagEditing()
                }
            }
            Flow {
                width: parent.width
                spacing: 6
                QmDtText {
                    visible: (pane.d.tags || []).length === 0 && !pane.library.tagEditing
                    textStyle: "caption"
                    text: "No tags"
                }
                Repeater {
                    model: pane.d.tags || []
                    delegate: Rectangle {
                        id: chip
                        required property string modelData
                        height: 24
                        width: tagText.implicitWidth + 18 + (remove.visible ? remove.width : 0)
                        radius: 12
                        color: QmDt.elevatedBg
                        border.width: 1
                        border.color: QmDt.border
                        QmDtText { id: tagText; lineHeight: 1; x: 9; anchors.verticalCenter: parent.verticalCenter; textStyle: "caption"; text: chip.modelData }
                        QmIconButton {
                            id: remove
                            visible: pane.library.tagEditing
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            size: 22
                            iconSize: 10
                            icon: "\uf00d"
                            hasAction: !pane.library.savingTags
                            onTapped: pane.library.removeTag(chip.modelData)
                        }
                    }
                }
            }
            QmTextField {
                objectName: "mediaDetailTagField"
                visible: pane.library.tagEditing
                width: parent.width
                enabled: !pane.library.savingTags
                icon: "\uf02b"
                hint: "Add a tag, then Enter"
                text: pane.library.tagField
                onEdited: text => pane.library.tagField = text
                onSubmitted: pane.library.addTag()
            }
            QmDtText {
                visible: pane.library.tagEditing
                width: parent.width
                textStyle: "caption"
                wrapMode: Text.Wrap
                maximumLineCount: 3
                text: "Removing a tag keeps it removed — future automatic tagging will not bring it back."
            }
            ProgressBar { visible: pane.library.savingTags; width: parent.width; indeterminate: true }
            QmButton {
                objectName: "mediaDetailPlay"
                visible: pane.d.audio || false
                width: parent.width
                icon: pane.d.playing ? "\uf04d" : "\uf04b"
                label: pane.d.playing ? "Stop" : "Play"
                onTapped: pane.library.togglePlay(pane.d.id)
            }
            QmGhostButton {
                objectName: "mediaDetailReveal"
                width: parent.width
                icon: "\uf07b"
                label: "Show in folder"
                onTapped: pane.library.reveal()
            }
            QmGhostButton {
                objectName: "mediaDetailCopy"
                width: parent.width
                icon: "\uf0c5"
                label: "Copy file path"
                onTapped: pane.library.copyPath()
            }
            QmGhostButton {
                objectName: "mediaDetailRemove"
                width: parent.width
                icon: "\uf1f8"
                label: "Remove…"
                danger: true
                onTapped: pane.library.remove()
            }
        }
    }
}
