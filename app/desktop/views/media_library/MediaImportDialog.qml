pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import Quillmere

// Adding media to the library: pick a source, the scan, what to bring in and how, the
// import, and how it ended. Closing answers whether an import was started here.
Item {
    id: root
    objectName: "mediaImportDialog"
    readonly property MediaImportDialogModel importing: imp
    signal finished(bool imported)

    MediaImportDialogModel {
        id: imp
        onClosed: result => {
            dialog.close()
            root.finished(result)
        }
    }
    Component.onCompleted: {
        dialog.open()
        imp.open()
    }

    Popup {
    id: dialog
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    closePolicy: Popup.NoAutoClose
    // The page behind is dimmed as under the program's other modal sheets (the style's
    // own veil is barely seen on the desktop's grounds).
    Overlay.modal: Rectangle { objectName: "mediaImportScrim"; color: Qt.rgba(0, 0, 0, 0.45) }
    width: Math.min(720, parent ? parent.width - 40 : 720)
    height: Math.min(660, parent ? parent.height - 40 : 660)
    padding: 0
    background: Rectangle { radius: 12; color: QmDt.panelBg; border.width: 1; border.color: QmDt.border }

    Item {
        anchors.fill: parent
        // Header.
        Item {
            id: header
            width: parent.width
            height: 56
            Row {
                x: 20
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                QmFaIcon { anchors.verticalCenter: parent.verticalCenter; color: QmDt.accent; text: "\uf574" }
                QmDtText { objectName: "mediaImportTitle"; textStyle: "title"; text: imp.title }
            }
            QmIconButton {
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                icon: "\uf00d"
                tooltip: "Close"
                hasAction: imp.step !== "importing"
                onTapped: imp.close(false)
            }
        }
        Rectangle {
            id: errorBand
            objectName: "mediaImportError"
            y: header.height
            width: parent.width
            visible: imp.message.length > 0
            height: visible ? errorText.implicitHeight + 16 : 0
            color: Qt.rgba(0xe5 / 255, 0x48 / 255, 0x4d / 255, 0.12)
            QmDtText {
                id: errorText
                x: 20
                y: 8
                width: parent.width - 40
                textStyle: "body"
                color: "#e5484d"
                wrapMode: Text.Wrap
                maximumLineCount: 3
                text: imp.message
            }
        }

        Flickable {
            id: body
            y: errorBand.y + errorBand.height
            width: parent.width
            height: parent.height - y - footer.height
            contentHeight: steps.implicitHeight + 24
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: QmDesktopScrollBar {}

            Column {
                id: steps
                x: 20
                y: 12
                width: body.width - 40
                spacing: 12

                // Pick a source.
                Column {
                    visible: imp.step === "pickSource"
                    width: parent.width
                    spacing: 10
                    QmDtText {
                        width: parent.width
                        textStyle: "body"
                        wrapMode: Text.Wrap
                        maximumLineCount: 3
                        text: "Your library is a folder on this computer. Media you add is copied into it, catalogued, and stays on your machine — nothing is uploaded."
                    }
                    QmDtText { textStyle: "overline"; color: QmDt.textTertiary; text: "CHOOSE A FOLDER" }
                    MediaImportSourceRow {
                        objectName: "mediaImportBrowse"
                        width: parent.width
                        title: "Browse…"
                        detail: "Pick any folder, including an external drive"
                        onPicked: picker.open()
                    }
                    QmDtText { visible: imp.places.length > 0; textStyle: "overline"; color: QmDt.textTertiary; text: "COMMON PLACES" }
                    Repeater {
                        model: imp.places
                        delegate: MediaImportSourceRow {
                            id: placeRow
                            required property var modelData
                            width: steps.width
                            title: placeRow.modelData.label
                            detail: placeRow.modelData.path
                            onPicked: imp.startScan(placeRow.modelData.path)
                        }
                    }
                    QmDtText { visible: imp.drives.length > 0; textStyle: "overline"; color: QmDt.textTertiary; text: "DRIVES" }
                    Flow {
                        visible: imp.drives.length > 0
                        width: parent.width
                        spacing: 8
                        Repeater {
                            model: imp.drives
                            delegate: QmGhostButton {
                                id: driveButton
                                required property var modelData
                                icon: "\uf0a0"
                                label: driveButton.modelData.label
                                onTapped: imp.startScan(driveButton.modelData.path)
                            }
                        }
                    }
                    QmDtText {
                        visible: imp.drives.length > 0
                        width: parent.width
                        textStyle: "caption"
                        wrapMode: Text.Wrap
                        maximumLineCount: 3
                        text: "Scanning a whole drive is fine — it only counts what is there, and takes seconds to minutes. Nothing is copied until you choose."
                    }
                }

                // Scanning.
                Column {
                    visible: imp.step === "scanning"
                    width: parent.width
                    spacing: 10
                    MediaThinBar { objectName: "mediaImportScanBar"; width: parent.width; accessibleName: "Scanning the folder" }
                    QmDtText { objectName: "mediaImportFound"; textStyle: "bodyStrong"; text: imp.foundLine }
                    QmDtText { width: parent.width; textStyle: "caption"; wrapMode: Text.Wrap; maximumLineCount: 2; text: imp.phase }
                    QmDtText { textStyle: "body"; text: "Nothing is being copied yet." }
                }

                // Choose.
                Column {
                    visible: imp.step === "choose"
                    width: parent.width
                    spacing: 10
                    Rectangle {
                        width: parent.width
                        height: 58
                        radius: 10
                        color: QmDt.elevatedBg
                        border.width: 1
                        border.color: QmDt.border
                        QmFaIcon { x: 14; anchors.verticalCenter: parent.verticalCenter; text: "\uf07b"; color: QmDt.accent }
                        Column {
                            x: 40
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - 40 - change.width - 20
                            QmDtText { width: parent.width; textStyle: "bodyStrong"; text: imp.sourcePath }
                            QmDtText { objectName: "mediaImportScanLine"; textStyle: "caption"; text: imp.scanLine }
                        }
                        MediaTextButton {
                            id: change
                            objectName: "mediaImportChange"
                            anchors.right: parent.right
                            anchors.rightMargin: 10
                            anchors.verticalCenter: parent.verticalCenter
                            label: "Change"
                            onTapped: imp.toPickSource()
                        }
                    }
                    Column {
                        visible: imp.nothingUsable
                        width: parent.width
                        spacing: 4
                        QmDtText { textStyle: "bodyStrong"; text: "No media we can use was found in that folder." }
                        QmDtText { objectName: "mediaImportNothing"; width: parent.width; textStyle: "body"; wrapMode: Text.Wrap; maximumLineCount: 3; text: imp.nothingLine }
                    }
                    Column {
                        visible: !imp.nothingUsable
                        width: parent.width
                        spacing: 8
                        QmDtText { textStyle: "overline"; color: QmDt.textTertiary; text: "TYPES TO IMPORT" }
                        Repeater {
                            model: imp.typeRows
                            delegate: Item {
                                id: typeRow
                                required property var modelData
                                width: steps.width
                                height: typeColumn.implicitHeight + 10
                                MouseArea { anchors.fill: parent; onClicked: imp.toggleGroup(typeRow.modelData.group) }
                                MediaImportTick {
                                    id: typeBox
                                    y: 1
                                    accessibleName: typeRow.modelData.label
                                    checked: typeRow.modelData.selected
                                    onToggled: imp.setGroup(typeRow.modelData.group, checked)
                                }
                                Column {
                                    id: typeColumn
                                    x: typeBox.width + 6
                                    y: 6
                                    width: typeRow.width - x
                                    spacing: 2
                                    Row {
                                        spacing: 8
                                        QmDtText { textStyle: "bodyStrong"; text: typeRow.modelData.label }
                                        Rectangle {
                                            height: 18
                                            width: pillText.implicitWidth + 12
                                            radius: 9
                                            color: typeRow.modelData.byMeaning ? QmDt.accentSubtle : QmDt.elevatedBg
                                            QmDtText {
                                                id: pillText
                                                lineHeight: 1
                                                anchors.centerIn: parent
                                                textStyle: "caption"
                                                color: typeRow.modelData.byMeaning ? QmDt.accent : QmDt.textSecondary
                                                text: typeRow.modelData.pill
                                            }
                                        }
                                    }
                                    QmDtText { textStyle: "caption"; text: typeRow.modelData.caption }
                                    QmDtText {
                                        visible: typeRow.modelData.note.length > 0
                                        width: parent.width
                                        textStyle: "caption"
                                        wrapMode: Text.Wrap
                                        maximumLineCount: 3
                                        text: typeRow.modelData.note
                                    }
                                }
                            }
                        }
                        QmDtText { visible: imp.notFoundLine.length > 0; width: parent.width; textStyle: "caption"; wrapMode: Text.Wrap; maximumLineCount: 2; text: imp.notFoundLine }
                        MediaImportCheckRow {
                            visible: imp.sequenceLabel.length > 0
                            width: parent.width
                            label: imp.sequenceLabel
                            description: "Normally skipped: a 480-frame render is one output, not 480 reusable stills, and importing them buries everything else."
                            checked: imp.includeSequences
                            onFlipped: on => imp.includeSequences = on
                        }
                        QmDtText { visible: imp.notReady.length > 0; textStyle: "overline"; color: QmDt.textTertiary; text: "NOT READY YET" }
                        Repeater {
                            model: imp.notReady
                            delegate: Item {
                                id: soonRow
                                objectName: "mediaImportNotReadyRow"
                                required property var modelData
                                width: steps.width
                                height: soonTexts.implicitHeight + 8
                                QmFaIcon { x: 4; y: 7; text: "\uf017"; color: QmDt.textTertiary; size: 13 }
                                Column {
                                    id: soonTexts
                                    x: 28
                                    y: 4
                                    width: soonRow.width - x
                                    spacing: 2
                                    QmDtText { objectName: "mediaImportNotReadyLabel"; width: parent.width; textStyle: "body"; color: QmDt.textSecondary; text: soonRow.modelData.label }
                                    QmDtText {
                                        visible: soonRow.modelData.note.length > 0
                                        width: parent.width
                                        textStyle: "caption"
                                        wrapMode: Text.Wrap
                                        maximumLineCount: 3
                                        text: soonRow.modelData.note
                                    }
                                }
                            }
                        }
                        MediaImportCheckRow {
                            visible: imp.offers3d
                            width: parent.width
                            label: "Import 3D files anyway"
                            description: "They will be catalogued and findable by name, but textures are not bundled yet, so a model may open with materials missing."
                            checked: imp.include3d
                            onFlipped: on => imp.include3d = on
                        }
                        QmDtText { textStyle: "overline"; color: QmDt.textTertiary; text: "OPTIONS" }
                        Row {
                            width: parent.width
                            spacing: 10
                            Column {
                                width: (parent.width - 10) / 2
                                spacing: 4
                                QmDtText { objectName: "mediaImportCollectionLabel"; textStyle: "label"; text: "Collection name (optional)" }
                                QmTextField {
                                    objectName: "mediaImportCollection"
                                    width: parent.width
                                    icon: "\uf07b"
                                    hint: "e.g. Wedding — Aug 2025"
                                    accessibleName: "Collection name (optional)"
                                    text: imp.collection
                                    onEdited: text => imp.collection = text
                                }
                            }
                            Column {
                                width: (parent.width - 10) / 2
                                spacing: 4
                                QmDtText { objectName: "mediaImportTagsLabel"; textStyle: "label"; text: "Extra tags (optional)" }
                                QmTextField {
                                    objectName: "mediaImportTags"
                                    width: parent.width
                                    icon: "\uf02c"
                                    hint: "wedding, family"
                                    accessibleName: "Extra tags (optional)"
                                    text: imp.extraTags
                                    onEdited: text => imp.extraTags = text
                                }
                            }
                        }
                        QmDtText {
                            width: parent.width
                            textStyle: "caption"
                            wrapMode: Text.Wrap
                            maximumLineCount: 3
                            text: "Tags help when folder and file names do not say what something is — \"02 mangal sanam\" does not read as \"wedding\" later."
                        }
                        MediaImportCheckRow {
                            width: parent.width
                            label: "Move instead of copy"
                            labelColor: imp.move ? QmDt.warning : QmDt.textPrimary
                            description: "Off by default. Files are copied and verified before the original is removed, but copying is the safe choice."
                            checked: imp.move
                            onFlipped: on => imp.move = on
                        }
                        Rectangle {
                            width: parent.width
                            height: safeNote.implicitHeight + 20
                            radius: 8
                            color: QmDt.accentSubtle
                            QmDtText {
                                id: safeNote
                                x: 12
                                y: 10
                                width: parent.width - 24
                                textStyle: "caption"
                                wrapMode: Text.Wrap
                                maximumLineCount: 3
                                text: "Re-importing is safe. Assets are identified by their content, so the same file under a different name or on another drive becomes one asset, not a duplicate."
                            }
                        }
                    }
                }

                // Importing.
                Column {
                    visible: imp.step === "importing"
                    width: parent.width
                    spacing: 10
                    MediaThinBar {
                        objectName: "mediaImportProgress"
                        width: parent.width
                        accessibleName: "Import progress"
                        value: imp.importProgress
                    }
                    QmDtText { objectName: "mediaImportProgressLine"; textStyle: "bodyStrong"; text: imp.importLine }
                    QmDtText { textStyle: "caption"; text: imp.importPhase }
                    QmDtText {
                        width: parent.width
                        textStyle: "body"
                        wrapMode: Text.Wrap
                        maximumLineCount: 3
                        text: "You can close this window — the import keeps going. Once it finishes, index your new media to make it searchable by description."
                    }
                }

                // Done.
                Column {
                    visible: imp.step === "done"
                    width: parent.width
                    spacing: 10
                    Row {
                        spacing: 10
                        QmFaIcon { objectName: "mediaImportDoneIcon"; text: imp.message.length > 0 ? "\uf06a" : "\uf058"; color: imp.message.length > 0 ? "#e5484d" : "#30a46c"; size: 20 }
                        QmDtText { objectName: "mediaImportDoneTitle"; textStyle: "bodyStrong"; text: imp.doneTitle }
                    }
                    Rectangle {
                        visible: imp.logText.length > 0
                        width: parent.width
                        height: logLabel.implicitHeight + 20
                        radius: 8
                        color: QmDt.elevatedBg
                        border.width: 1
                        border.color: QmDt.border
                        QmDtText {
                            id: logLabel
                            x: 10
                            y: 10
                            width: parent.width - 20
                            textStyle: "mono"
                            wrapMode: Text.Wrap
                            maximumLineCount: 8
                            text: imp.logText
                        }
                    }
                    QmDtText {
                        width: parent.width
                        textStyle: "body"
                        wrapMode: Text.Wrap
                        maximumLineCount: 3
                        text: "Next: index the new media so you can find it by describing it. Everything is already findable by name, tag and date."
                    }
                }
            }
        }

        // Footer.
        Item {
            id: footer
            anchors.bottom: parent.bottom
            width: parent.width
            height: 60
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                QmDtText {
                    lineHeight: 1
                    visible: imp.step === "choose" && imp.selectionLine.length > 0
                    anchors.verticalCenter: parent.verticalCenter
                    textStyle: "caption"
                    text: imp.selectionLine
                }
                MediaTextButton { objectName: "mediaImportCancel"; visible: imp.step === "pickSource"; label: "Cancel"; onTapped: imp.close(false) }
                MediaTextButton { objectName: "mediaImportStop"; visible: imp.step === "scanning"; label: "Stop"; onTapped: imp.toPickSource() }
                MediaTextButton { objectName: "mediaImportBack"; visible: imp.step === "choose"; label: "Back"; onTapped: imp.toPickSource() }
                QmButton {
                    objectName: "mediaImportStart"
                    visible: imp.step === "choose"
                    label: imp.startLabel
                    hasAction: imp.canStart
                    onTapped: imp.startImport()
                }
                MediaTextButton { objectName: "mediaImportStopImport"; visible: imp.step === "importing"; label: "Stop import"; onTapped: imp.stopImport() }
                QmButton { visible: imp.step === "importing"; label: "Run in background"; onTapped: imp.close(true) }
                QmButton { visible: imp.step === "done"; label: "Done"; onTapped: imp.close(true) }
            }
        }
    }

    FolderDialog {
        id: picker
        title: "Choose a folder to import from"
        onAccepted: imp.startScan(decodeURIComponent(String(selectedFolder).replace(/^file:\/\//, "")))
    }
}
}
