pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import Quillmere

// The sheet that redoes one slide of a carousel draft: exactly what the image model got
// for it (prompt, title text, caption pill, references), editable, with references of
// the person's own; "Regenerate this slide" sends it and closes the sheet once accepted.
Item {
    id: sheet
    property Item owner: null
    property var viewer: null
    property bool opened: false

    // The share of the window's height the sheet takes: 72 % when it opens, dragged by
    // its handle between 45 % and 95 %.
    property real share: 0.72

    function open() {
        sheetState.open()
        share = 0.72
        opened = true
    }
    function close() { opened = false }

    parent: owner
    anchors.fill: parent
    visible: opened
    z: 10

    CarouselPromptSheetState {
        id: sheetState
        viewer: sheet.viewer
        onLoadedFields: {
            promptField.text = sheetState.prompt
            headlineField.text = sheetState.headline
            stickerField.text = sheetState.sticker
        }
        onAccepted: sheet.close()
    }
    FileDialog {
        id: picker
        fileMode: FileDialog.OpenFiles
        nameFilters: ["Pictures (*.png *.jpg *.jpeg *.webp)"]
        onAccepted: sheetState.addPicked(picker.selectedFiles)
    }

    Rectangle { anchors.fill: parent; color: Qt.rgba(0, 0, 0, 0.4); MouseArea { anchors.fill: parent; onClicked: sheet.close() } }
    Rectangle {
        objectName: "carousel_prompt_sheet"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: parent.height * sheet.share
        radius: QmScale.w(20)
        color: Qt.rgba(0.10, 0.10, 0.13, 0.96)
        MouseArea { anchors.fill: parent }
        // Only the top corners are rounded.
        Rectangle { anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom; height: parent.radius; color: parent.color }
        // The handle's strip moves the sheet.
        MouseArea {
            objectName: "carousel_prompt_drag"
            z: 1
            anchors.left: parent.left
            anchors.right: parent.right
            height: QmScale.w(28)
            property real startY: 0
            property real startShare: 0
            cursorShape: Qt.SizeVerCursor
            onPressed: mouse => { startY = mapToItem(sheet, mouse.x, mouse.y).y; startShare = sheet.share }
            onPositionChanged: mouse => {
                const y = mapToItem(sheet, mouse.x, mouse.y).y
                sheet.share = Math.max(0.45, Math.min(0.95, startShare - (y - startY) / Math.max(1, sheet.height)))
            }
        }
        BusyIndicator {
            objectName: "carousel_prompt_loading"
            anchors.centerIn: parent
            visible: !sheetState.loaded
            running: visible
            palette.dark: "#FFFFFF"
            palette.text: "#FFFFFF"
        }
        Flickable {
            anchors.fill: parent
            anchors.margins: QmScale.w(20)
            visible: sheetState.loaded
            contentHeight: body.height
            clip: true
            Column {
                id: body
                width: parent.width
                spacing: QmScale.w(10)
                Rectangle { anchors.horizontalCenter: parent.horizontalCenter; width: QmScale.w(40); height: QmScale.w(4); radius: 2; color: Qt.rgba(1, 1, 1, 0.3) }
                Text {
                    objectName: "carousel_prompt_heading"
                    text: sheetState.heading
                    color: "#FFFFFF"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: QmScale.sp(17)
                    font.bold: true
                }
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: "This is exactly what the image model received. Edit anything, keep what works, and regenerate — identity and style stay consistent automatically."
                    color: Qt.rgba(1, 1, 1, 0.7)
                    font.family: AppTheme.fontFamily
                    font.pixelSize: QmScale.sp(12)
                }
                Text { text: "ATTACHED REFERENCES"; color: Qt.rgba(1, 1, 1, 0.6); font.family: AppTheme.fontFamily; font.pixelSize: QmScale.sp(10); font.weight: Font.DemiBold }
                Row {
                    spacing: QmScale.w(8)
                    Rectangle {
                        objectName: "carousel_prompt_add"
                        width: QmScale.w(72)
                        height: width
                        radius: QmScale.w(10)
                        color: Qt.rgba(1, 1, 1, 0.08)
                        border.color: Qt.rgba(1, 1, 1, 0.2)
                        // An add-photo mark: a picture with a plus, over "Add".
                        Column {
                            anchors.centerIn: parent
                            visible: !sheetState.uploading
                            spacing: QmScale.w(4)
                            Item {
                                anchors.horizontalCenter: parent.horizontalCenter
                                width: QmScale.w(26)
                                height: QmScale.w(22)
                                QmFaIcon { anchors.centerIn: parent; text: "\uf03e"; size: QmScale.sp(18); color: "#FFFFFF" }
                                Rectangle {
                                    anchors.right: parent.right
                                    anchors.top: parent.top
                                    width: QmScale.w(11)
                                    height: width
                                    radius: width / 2
                                    color: "#FFFFFF"
                                    QmFaIcon { anchors.centerIn: parent; text: "\uf067"; size: QmScale.sp(7); color: "#1A1A21" }
                                }
                            }
                            Text {
                                objectName: "carousel_prompt_add_text"
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: "Add"
                                color: "#FFFFFF"
                                font.family: AppTheme.fontFamily
                                font.pixelSize: QmScale.sp(11)
                                font.weight: Font.DemiBold
                            }
                        }
                        BusyIndicator { objectName: "carousel_prompt_add_busy"; anchors.centerIn: parent; visible: sheetState.uploading; running: visible; width: QmScale.w(22); height: width; palette.dark: "#FFFFFF"; palette.text: "#FFFFFF" }
                        MouseArea { anchors.fill: parent; enabled: !sheetState.uploading; onClicked: picker.open() }
                    }
                    Repeater {
                        model: sheetState.references
                        delegate: Column {
                            id: reference
                            required property int index
                            required property var modelData
                            objectName: "carousel_reference_" + index
                            spacing: QmScale.w(4)
                            Rectangle {
                                width: QmScale.w(72)
                                height: width
                                radius: QmScale.w(10)
                                color: Qt.rgba(1, 1, 1, 0.08)
                                clip: true
                                QuietImage {
                                    anchors.fill: parent
                                    address: MediaAddress.resolve(reference.modelData.url)
                                    decodeWidth: MediaAddress.decodeWidth(Screen.devicePixelRatio, QmScale.w(72))
                                    fillMode: Image.PreserveAspectCrop
                                }
                                Rectangle {
                                    objectName: "carousel_reference_remove_" + reference.index
                                    visible: reference.modelData.removable
                                    anchors.top: parent.top
                                    anchors.right: parent.right
                                    anchors.margins: QmScale.w(3)
                                    width: QmScale.w(18)
                                    height: width
                                    radius: width / 2
                                    color: Qt.rgba(0, 0, 0, 0.6)
                                    Text { anchors.centerIn: parent; text: "\u2715"; color: "#FFFFFF"; font.pixelSize: QmScale.sp(9) }
                                    MouseArea { anchors.fill: parent; onClicked: sheetState.removeNew(reference.index) }
                                }
                            }
                            Text {
                                objectName: "carousel_reference_label_" + reference.index
                                text: reference.modelData.label
                                color: Qt.rgba(1, 1, 1, 0.7)
                                font.family: AppTheme.fontFamily
                                font.pixelSize: QmScale.sp(10)
                            }
                        }
                    }
                }
                CarouselPromptField { id: promptField; objectName: "carousel_field_prompt"; width: parent.width; label: "Image prompt"; minLines: 4; maxLines: 7 }
                CarouselPromptField { id: headlineField; objectName: "carousel_field_headline"; width: parent.width; label: "Title text on the image" }
                CarouselPromptField { id: stickerField; objectName: "carousel_field_sticker"; width: parent.width; label: "Caption pill (empty = none)"; maxLines: 2 }
                Rectangle {
                    objectName: "carousel_prompt_error"
                    visible: sheetState.error.length > 0
                    width: parent.width
                    height: errorText.implicitHeight + QmScale.w(16)
                    radius: QmScale.w(10)
                    color: Qt.rgba(0.9, 0.2, 0.2, 0.18)
                    Text {
                        id: errorText
                        x: QmScale.w(10)
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - QmScale.w(20)
                        wrapMode: Text.Wrap
                        text: sheetState.error
                        color: "#FF8A8A"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: QmScale.sp(12)
                    }
                }
                QmCardButton {
                    objectName: "carousel_prompt_submit"
                    width: parent.width
                    primary: true
                    label: "Regenerate this slide"
                    busy: sheetState.submitting
                    spinnerOnly: true
                    action: function() { sheetState.submit(promptField.text, headlineField.text, stickerField.text) }
                }
                Text {
                    text: "Only this slide is redone — the rest stay untouched."
                    color: Qt.rgba(1, 1, 1, 0.55)
                    font.family: AppTheme.fontFamily
                    font.pixelSize: QmScale.sp(11)
                }
            }
        }
    }
}
