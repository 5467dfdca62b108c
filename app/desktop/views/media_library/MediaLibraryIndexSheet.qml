pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// "Make media searchable by description": one row per kind of media with how much of
// it is indexed and its "Index" button (a check once all is).
Popup {
    id: sheet
    objectName: "mediaLibraryIndexSheet"
    required property MediaLibraryPage library

    modal: true
    // The page behind is dimmed as under the program's other modal sheets (the style's
    // own veil is barely seen on the desktop's grounds).
    Overlay.modal: Rectangle { objectName: "mediaIndexScrim"; color: Qt.rgba(0, 0, 0, 0.45) }
    width: 480
    padding: 22
    background: Rectangle {
        radius: 12
        color: QmDt.elevatedBg
        border.width: 1
        border.color: QmDt.border
    }

    Column {
        width: parent.width
        spacing: 14
        QmDtText { textStyle: "title"; text: "Make media searchable by description" }
        QmDtText {
            width: parent.width
            textStyle: "body"
            wrapMode: Text.Wrap
            maximumLineCount: 5
            text: "This reads your media once and builds an index, so you can search by describing something instead of remembering its filename. It runs on this computer and can be stopped and resumed at any time."
        }
        Repeater {
            model: sheet.library.modalities
            delegate: Item {
                id: row
                required property var modelData
                width: parent.width
                height: 44
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: row.width - 90
                    QmDtText { textStyle: "bodyStrong"; text: row.modelData.label }
                    QmDtText { objectName: "mediaIndexLine_" + row.modelData.modality; textStyle: "caption"; text: row.modelData.line }
                }
                QmButton {
                    objectName: "mediaIndexStart_" + row.modelData.modality
                    visible: !row.modelData.done
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    label: "Index"
                    onTapped: {
                        sheet.close()
                        sheet.library.startIndexing(row.modelData.modality)
                    }
                }
                QmFaIcon {
                    visible: row.modelData.done
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    color: "#30a46c"
                    text: "\uf058"
                }
            }
        }
        QmDtText {
            width: parent.width
            textStyle: "caption"
            wrapMode: Text.Wrap
            maximumLineCount: 3
            text: "Video is not indexed this way on purpose — a single frame misrepresents a clip. Footage is found by name, tags and date."
        }
        QmGhostButton {
            objectName: "mediaIndexClose"
            anchors.right: parent.right
            label: "Close"
            onTapped: sheet.close()
        }
    }
}
