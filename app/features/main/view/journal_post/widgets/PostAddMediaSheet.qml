pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import Quillmere

// "Add Media to Post n": a picture from the gallery, the avatar's picture, a video
// (a file or an address), an AI picture, and, when the draft has pictures, the switch
// that sends its reference pictures with AI picture requests. Each row closes the
// sheet first.
Popup {
    id: sheet
    objectName: "addMediaSheet"
    required property JournalPostCreatorController creator
    required property PostDraft post
    required property int index

    readonly property int references: {
        let n = 0
        const images = sheet.post ? sheet.post.images : []
        for (let i = 0; i < images.length; ++i)
            if (images[i].tag === "context")
                n += 1
        return n
    }

    parent: Overlay.overlay
    width: parent ? parent.width : 400
    // As tall as its rows, bound here: left to itself the sheet kept the height of its
    // first rows when the reference row came in, and that row fell below the window.
    height: Math.min(implicitHeight, parent ? parent.height : implicitHeight)
    y: (parent ? parent.height : 600) - height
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
    background: Rectangle {
        color: AppTheme.sheetBackground
        radius: 20
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 20; color: parent.color }
    }

    // The reference row is offered when the draft had pictures as the sheet opened.
    property bool hadPictures: false
    Component.onCompleted: { hadPictures = post !== null && post.images.length > 0; open() }

    Column {
        width: sheet.availableWidth
        spacing: 10
        Rectangle {
            objectName: "addMediaHandle"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 40
            height: 4
            radius: 2
            color: AppTheme.dividerColor
        }
        Row {
            spacing: 8
            QmFaIcon { anchors.verticalCenter: parent.verticalCenter; text: "\uf030"; size: 17; color: AppTheme.accentColor }
            Text {
                objectName: "addMediaTitle"
                text: "Add Media to Post " + (sheet.index + 1)
                color: AppTheme.textPrimary
                font.family: AppTheme.fontFamily
                font.pixelSize: 17
                font.bold: true
            }
        }
        GlassOption {
            objectName: "addMediaImage"
            width: parent.width
            icon: "\uf03e"
            title: "Upload Image"
            subtitle: "Pick an image from your gallery"
            onTap: { sheet.close(); imagePicker.open() }
        }
        GlassOption {
            objectName: "addMediaAvatar"
            width: parent.width
            icon: "\uf007"
            title: "Add My Avatar"
            subtitle: "Use your current avatar image"
            onTap: { sheet.close(); sheet.creator.addAvatarImageToPost(sheet.index) }
        }
        GlassOption {
            objectName: "addMediaVideo"
            width: parent.width
            icon: "\uf03d"
            title: "Add Video"
            subtitle: "Upload video or paste URL"
            onTap: { sheet.close(); videoDialog.open() }
        }
        GlassOption {
            objectName: "addMediaAi"
            width: parent.width
            icon: "\ue2ca"
            title: "Generate AI Image"
            subtitle: "AI creates an image for this post"
            onTap: { sheet.close(); sheet.creator.generateAiImage(sheet.index) }
        }
        GlassCheckbox {
            objectName: "addMediaReferences"
            visible: sheet.hadPictures
            width: parent.width
            // Nothing to send until a picture is tagged as reference.
            enabled: sheet.references > 0
            opacity: enabled ? 1 : 0.5
            title: "Use reference images (" + sheet.references + " tagged)"
            subtitle: sheet.references > 0 ? "AI uses " + sheet.references + " tagged image(s) as reference"
                                           : "Tap images to tag as Reference first"
            value: sheet.post ? sheet.post.useReferenceImages : false
            onChanged: (v) => { if (sheet.post) sheet.post.setUseReferenceImages(v) }
        }
    }

    FileDialog {
        id: imagePicker
        title: "Upload Image"
        nameFilters: ["Pictures (*.png *.jpg *.jpeg *.webp *.gif *.bmp)"]
        onAccepted: sheet.creator.addGalleryImage(sheet.index, String(selectedFile))
    }
    FileDialog {
        id: videoPicker
        title: "Upload Video"
        nameFilters: ["Videos (*.mp4 *.mov *.m4v *.webm *.mkv *.avi)"]
        onAccepted: sheet.creator.addGalleryVideo(sheet.index, String(selectedFile))
    }
    Dialog {
        id: videoDialog
        objectName: "addVideoDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        width: Math.min(380, (parent ? parent.width : 380) - 32)
        padding: 20
        background: Rectangle { radius: 16; color: AppTheme.sheetBackground; border.color: AppTheme.cardBorderColor }
        // Opened, the dialog takes the keys into the address (Tab goes round its own
        // controls); closed, it gives them back to what held them when it opened.
        focus: true
        property Item keysBefore: null
        onAboutToShow: keysBefore = videoDialog.parent && videoDialog.parent.Window.window ? videoDialog.parent.Window.window.activeFocusItem : null
        onOpened: address.textArea.forceActiveFocus(Qt.TabFocusReason)
        onClosed: {
            address.text = ""
            const back = keysBefore
            keysBefore = null
            if (back && back.visible && back.enabled)
                back.forceActiveFocus(Qt.TabFocusReason)
        }
        Column {
            width: videoDialog.availableWidth
            spacing: 10
            Text { text: "Add Video"; color: AppTheme.textPrimary; font.family: AppTheme.fontFamily; font.pixelSize: 17; font.bold: true }
            Text {
                width: parent.width
                wrapMode: Text.WordWrap
                text: "Paste a video URL or upload a video file."
                color: AppTheme.textSecondary
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
            }
            GlassTextField {
                id: address
                objectName: "addVideoAddress"
                width: parent.width
                minLines: 1
                maxLines: 1
                hintText: "https://.../video.mp4"
                accessibleName: "Video address"
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                Button {
                    objectName: "addVideoCancel"
                    text: "Cancel"
                    flat: true
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    onClicked: videoDialog.close()
                }
                Button {
                    objectName: "addVideoUpload"
                    text: "Upload"
                    flat: true
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    onClicked: { videoDialog.close(); videoPicker.open() }
                }
                Button {
                    objectName: "addVideoUrl"
                    text: "Add URL"
                    highlighted: true
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    // The style draws no focus frame on a highlighted button.
                    Rectangle {
                        objectName: "focusRing"
                        anchors.fill: parent
                        anchors.margins: -3
                        radius: 4
                        color: "transparent"
                        border.width: 2
                        border.color: AppTheme.textPrimary
                        visible: parent.visualFocus
                    }
                    onClicked: {
                        const text = address.text.trim()
                        videoDialog.close()
                        sheet.creator.addVideoUrlToPost(sheet.index, text)
                    }
                }
            }
        }
    }
}
