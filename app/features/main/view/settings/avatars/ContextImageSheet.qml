import QtQuick
import QtQuick.Controls
import Quillmere

// Adds a context image (a picture, its name and description) or, given an image,
// changes its name and description. The editor checks the fields; the sheet closes
// once it accepted them.
AvatarSheet {
    id: sheet
    objectName: "contextImageSheet"
    required property AvatarEditorController editor
    // Empty to add; the image's address to edit it.
    property string editUrl: ""
    property string picked: ""
    // True while the file picker is open: the picture area shows a spinner and takes no tap.
    property bool picking: false
    readonly property bool editing: editUrl !== ""

    function openToAdd() { editUrl = ""; picked = ""; nameField.text = ""; aboutField.text = ""; open() }
    function openToEdit(image) { editUrl = image.url; picked = ""; nameField.text = image.name || ""; aboutField.text = image.description || ""; open() }
    function accept() {
        const done = sheet.editing ? sheet.editor.editContextImage(sheet.editUrl, nameField.text, aboutField.text)
                                   : sheet.editor.addContextImage(sheet.picked, nameField.text, aboutField.text)
        if (done)
            sheet.close()
    }

    Text {
        objectName: "contextImageSheetTitle"
        text: sheet.editing ? "Edit Context Image" : "Add Context Image"
        font.family: AppTheme.fontFamily
        font.pixelSize: 18
        font.weight: Font.Bold
        color: AppTheme.textPrimary
    }
    Text {
        visible: !sheet.editing
        width: parent.width
        wrapMode: Text.WordWrap
        text: "Add an image with name and description to help AI understand your avatar's context."
        font.family: AppTheme.fontFamily
        font.pixelSize: 13
        color: AppTheme.textSecondary
    }
    Rectangle {
        objectName: "contextImageSheetPicture"
        width: sheet.editing ? 120 : parent.width
        height: sheet.editing ? 120 : 150
        radius: 12
        clip: true
        color: sheet.editing ? "#2A2A2A" : AppTheme.inputBackground
        border.width: sheet.picked !== "" ? 2 : 1
        border.color: sheet.picked !== "" ? AppTheme.accentColor : AppTheme.cardBorderColor
        Image {
            id: shown
            anchors.fill: parent
            anchors.margins: 2
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            source: sheet.editing ? sheet.editUrl : (sheet.picked !== "" ? "file://" + sheet.picked : "")
        }
        QmSpinner {
            objectName: "contextImageSheetPictureSpinner"
            anchors.centerIn: parent
            visible: sheet.editing ? shown.status === Image.Loading : (sheet.picking && sheet.picked === "")
            width: 24
            height: 24
            strokeWidth: 2
            color: sheet.editing ? "white" : AppTheme.accentColor
        }
        Column {
            anchors.centerIn: parent
            visible: !sheet.editing && sheet.picked === "" && !sheet.picking
            spacing: 6
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "\uf03e"; font.family: AppTheme.iconFontFamily; font.styleName: "Regular"; font.pixelSize: 26; color: AppTheme.mutedIconColor }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Tap to select image"; font.family: AppTheme.fontFamily; font.pixelSize: 13; color: AppTheme.textHint }
        }
        MouseArea {
            anchors.fill: parent
            enabled: !sheet.editing && !sheet.picking
            cursorShape: Qt.PointingHandCursor
            onClicked: {
                sheet.picking = true
                ImagePopup.chooseImage(sheet.contentItem, "picture", path => {
                    if (path)
                        sheet.picked = path
                    sheet.picking = false
                })
            }
        }
    }
    Text { text: "Name"; font.family: AppTheme.fontFamily; font.pixelSize: 13; font.weight: Font.DemiBold; color: AppTheme.textSecondary }
    AvatarTextField { id: nameField; objectName: "contextImageSheetName"; width: parent.width; wrapMode: TextArea.NoWrap; hint: "e.g., AI Agent Zozar" }
    Text { text: "Description"; font.family: AppTheme.fontFamily; font.pixelSize: 13; font.weight: Font.DemiBold; color: AppTheme.textSecondary }
    // Grows with its text up to three lines; a longer description scrolls inside.
    ScrollView {
        objectName: "contextImageSheetDescriptionBox"
        width: parent.width
        height: Math.min(aboutField.implicitHeight,
                         Math.ceil(aboutMetrics.lineSpacing * 3) + aboutField.topPadding + aboutField.bottomPadding)
        FontMetrics { id: aboutMetrics; font: aboutField.font }
        AvatarTextField {
            id: aboutField
            objectName: "contextImageSheetDescription"
            hint: "Describe who/what this is and how it relates to your avatar..."
        }
    }
    Row {
        width: parent.width
        spacing: 12
        Rectangle {
            objectName: "contextImageSheetCancel"
            width: (parent.width - 12) / 2
            height: 44
            radius: 22
            color: "transparent"
            border.width: 1
            border.color: AppTheme.cardBorderColor
            Text { anchors.centerIn: parent; text: "Cancel"; font.family: AppTheme.fontFamily; font.pixelSize: 15; font.weight: Font.DemiBold; color: AppTheme.textPrimary }
            MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: sheet.close() }
        }
        AvatarPillButton {
            objectName: "contextImageSheetAccept"
            width: (parent.width - 12) / 2
            label: sheet.editing ? "Save Changes" : "Add Image"
            onClicked: sheet.accept()
        }
    }
}
