import QtQuick
import QtQuick.Controls
import Quillmere

// The workspace's Media Library page: the person's own media on this computer, served
// by the local service. While booting a spinner; the service-down and no-library
// states; else the header, the index progress, the error bar, the search bar and the
// results grid. All state is the page model's.
Item {
    id: screen
    objectName: "mediaLibraryScreen"
    property var page: ({})
    readonly property MediaLibraryPage library: pageModel
    // The preview on show, handed to the overlay once it is built.
    property MediaAssetPreviewModel shownPreview: null

    MediaLibraryPage { id: pageModel }

    // "Add media": the import dialog; an import started there refreshes the page.
    function addMedia() {
        importLoader.active = true
    }
    Loader {
        id: importLoader
        objectName: "mediaImportLoader"
        anchors.fill: parent
        active: false
        source: "MediaImportDialog.qml"
        z: 20
    }
    Connections {
        target: importLoader.item
        ignoreUnknownSignals: true
        function onFinished(imported) {
            importLoader.active = false
            if (imported)
                pageModel.imported()
        }
    }
    Component.onCompleted: pageModel.boot()

    Rectangle { anchors.fill: parent; color: QmDt.contentBg }

    QmLoading {
        objectName: "mediaLibraryBooting"
        anchors.centerIn: parent
        visible: pageModel.state === "booting"
        size: 22
    }

    QmEmptyState {
        objectName: "mediaLibraryServiceDown"
        anchors.centerIn: parent
        visible: pageModel.state === "serviceDown"
        icon: "\uf011"
        title: "Local library service is not running"
        message: pageModel.serviceDownText
        QmButton {
            objectName: "mediaLibraryTryAgain"
            label: "Try again"
            icon: "\uf2f9"
            onTapped: pageModel.tryAgain()
        }
    }

    QmEmptyState {
        objectName: "mediaLibraryNoLibrary"
        anchors.centerIn: parent
        visible: pageModel.state === "noLibrary"
        icon: "\uf302"
        title: "No media library on this computer yet"
        message: "Your library is a folder on this machine holding reusable media — sound effects, music, footage, photos, templates. Nothing is uploaded. Pick a folder, then add media to it.\n\nPut it on your largest drive: a real library gets big."
        QmButton {
            objectName: "mediaLibraryAddFirst"
            label: "Add media"
            icon: "\uf067"
            onTapped: screen.addMedia()
        }
    }

    Item {
        id: ready
        objectName: "mediaLibraryReady"
        anchors.fill: parent
        visible: pageModel.state === "ready"

        Column {
            id: top
            x: 24
            y: 20
            width: ready.width - 48
            spacing: 12

            MediaLibraryHeader {
                width: parent.width
                library: pageModel
                onIndexRequested: indexSheet.open()
                onAddRequested: screen.addMedia()
            }
            MediaLibraryIndexBar {
                width: parent.width
                visible: pageModel.indexing
                library: pageModel
            }
            MediaLibraryErrorBar {
                width: parent.width
                visible: pageModel.errorText.length > 0
                text: pageModel.errorText
                onDismissed: pageModel.dismissError()
            }
            MediaLibrarySearchBar {
                width: parent.width
                library: pageModel
            }
        }

        MediaLibraryResults {
            id: results
            objectName: "mediaLibraryResults"
            x: 24
            y: top.y + top.height + 14
            width: ready.width - 48 - (detail.visible ? detail.width + 16 : 0)
            height: ready.height - y - 12
            library: pageModel
        }
        MediaAssetDetailPane {
            id: detail
            visible: pageModel.selectedId.length > 0
            x: ready.width - 24 - width
            y: results.y
            width: 320
            height: results.height
            library: pageModel
        }
    }

    // The preview brings the media engine with it, whose first start is slow: it is
    // built the first time a preview opens, not with the page.
    Loader {
        id: overlayLoader
        objectName: "mediaPreviewLoader"
        anchors.fill: parent
        z: 10
        active: false
        source: "MediaAssetPreviewOverlay.qml"
    }
    Binding {
        target: overlayLoader.item
        property: "preview"
        value: screen.shownPreview
        when: overlayLoader.status === Loader.Ready
    }
    MediaLibraryConfirm {
        id: confirm
        anchors.centerIn: parent
        onConfirmed: yes => pageModel.answerConfirm(yes)
        onRemoveChosen: choice => pageModel.answerRemove(choice)
    }
    Connections {
        target: pageModel
        function onPreviewOpened(preview) {
            // Through null, so that the overlay takes it even when it closed the same one.
            screen.shownPreview = null
            screen.shownPreview = preview
            overlayLoader.active = true
        }
        function onConfirmRequested(title, body, label) { confirm.ask(title, body, label) }
        function onRemoveRequested(title) { confirm.askRemoval(title) }
    }

    MediaLibraryIndexSheet {
        id: indexSheet
        library: pageModel
        anchors.centerIn: parent
    }
}
