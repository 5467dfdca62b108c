pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// One picture of a draft, for the AI: the picture itself, its tag ("No Tag",
// "Reference", "Final") and a description the AI reads. A tag and each change of the
// text are written to the draft at once; "Done" writes the text and closes.
Popup {
    id: sheet
    objectName: "imageDetailSheet"
    required property PostDraft post
    required property int index
    readonly property var picture: post && index >= 0 && index < post.images.length ? post.images[index] : null
    readonly property real screenHeight: parent ? parent.height : 800
    readonly property var tags: [
        { key: "none", label: "No Tag", value: 0, ink: "#9E9E9E", fill: "#339E9E9E", edge: "#999E9E9E" },
        { key: "context", label: "Reference", value: 1, ink: "#14B8A6", fill: "#3314B8A6", edge: "#9914B8A6" },
        { key: "final", label: "Final", value: 2, ink: "#F59E0B", fill: "#33F59E0B", edge: "#99F59E0B" }
    ]

    parent: Overlay.overlay
    width: parent ? parent.width : 400
    height: screenHeight * 0.85
    y: screenHeight - height
    modal: true
    padding: 20
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    // Opened, the sheet takes the keys onto its first control (Tab and Shift+Tab go
    // round its own controls: a popup holds them), Escape closes it, and closed it
    // gives the keys back to what held them when it opened, while that is shown.
    focus: true
    property Item keysBefore: null
    onAboutToShow: keysBefore = sheet.parent && sheet.parent.Window.window ? sheet.parent.Window.window.activeFocusItem : null
    onOpened: {
        const first = sheet.contentItem.nextItemInFocusChain(true)
        if (first)
            first.forceActiveFocus(Qt.TabFocusReason)
    }
    onClosed: {
        const back = keysBefore
        keysBefore = null
        if (back && back.visible && back.enabled)
            back.forceActiveFocus(Qt.TabFocusReason)
    }
    Component.onCompleted: if (picture) open()
    background: Rectangle {
        color: AppTheme.scaffoldBackground
        radius: 20
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 20; color: parent.color }
    }

    Column {
        width: sheet.availableWidth
        spacing: 14
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 40; height: 4; radius: 2
            color: AppTheme.dividerColor
        }
        Item {
            width: parent.width
            height: Math.min(sheet.screenHeight * 0.4, shown.status === Image.Ready ? shown.paintedHeight : 200)
            Image {
                id: shown
                objectName: "imageDetailPicture"
                anchors.fill: parent
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                source: {
                    if (!sheet.picture)
                        return ""
                    const url = String(sheet.picture.imageUrl)
                    return sheet.picture.isLocal && !url.startsWith("file:") ? "file://" + url : url
                }
            }
            BusyIndicator {
                anchors.centerIn: parent
                visible: shown.status === Image.Loading
                running: visible
            }
            QmFaIcon {
                objectName: "imageDetailBroken"
                anchors.centerIn: parent
                visible: shown.status === Image.Error
                text: "\uf03e"
                size: 32
                color: AppTheme.textSecondary
            }
        }
        Text {
            text: "Tag this image"
            color: AppTheme.textPrimary
            font.family: AppTheme.fontFamily
            font.pixelSize: 15
            font.bold: true
        }
        Row {
            width: parent.width
            spacing: 8
            Repeater {
                model: sheet.tags
                delegate: Rectangle {
                    id: chip
                    required property var modelData
                    readonly property bool chosen: sheet.picture !== null && sheet.picture.tag === chip.modelData.key
                    objectName: "imageTag_" + chip.modelData.key
                    width: (parent.width - 16) / 3
                    height: 38
                    radius: 19
                    color: chosen ? chip.modelData.fill : "transparent"
                    border.width: 1
                    border.color: chosen ? chip.modelData.edge : AppTheme.dividerColor
                    Text {
                        anchors.centerIn: parent
                        text: chip.modelData.label
                        color: chip.chosen ? chip.modelData.ink : AppTheme.textSecondary
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 13
                        font.bold: chip.chosen
                    }
                    // A click, Enter or Space tags the picture; a screen reader meets one
                    // of three radio buttons.
                    QmTapArea {
                        objectName: "imageTagTap_" + chip.modelData.key
                        anchors.fill: parent
                        role: Accessible.RadioButton
                        name: chip.modelData.label
                        checked: chip.chosen
                        ringRadius: chip.radius
                        onTapped: sheet.post.setImageTag(sheet.index, chip.modelData.value)
                    }
                }
            }
        }
        Text {
            text: "Description (for AI context)"
            color: AppTheme.textPrimary
            font.family: AppTheme.fontFamily
            font.pixelSize: 15
            font.bold: true
        }
        GlassTextField {
            id: description
            objectName: "imageDetailDescription"
            width: parent.width
            minLines: 1
            maxLines: 2
            hintText: "Describe what AI should know..."
            accessibleName: "Description (for AI context)"
            Component.onCompleted: text = sheet.picture ? sheet.picture.description : ""
            onEdited: (text) => sheet.post.setImageDescription(sheet.index, text)
        }
        Rectangle {
            objectName: "imageDetailDone"
            width: parent.width
            height: 46
            radius: 14
            color: AppTheme.accentColor
            Text {
                anchors.centerIn: parent
                text: "Done"
                color: "white"
                font.family: AppTheme.fontFamily
                font.pixelSize: 15
                font.bold: true
            }
            QmTapArea {
                objectName: "imageDetailDoneTap"
                anchors.fill: parent
                name: "Done"
                ringRadius: 14
                onTapped: {
                    sheet.post.setImageDescription(sheet.index, description.text)
                    sheet.close()
                }
            }
        }
    }
}
