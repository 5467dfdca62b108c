import QtQuick
import QtQuick.Layouts
import Quillmere

// The run's status in the run sheet: a spinner or the status icon and its words in the
// tone colour, the detail in a quiet box, "Watch the cut" when the detail names a cut,
// and a thin progress bar while the run is part way.
Rectangle {
    id: box
    required property var status
    required property color tint
    required property bool busy
    signal watchCut(string path)

    objectName: "run_sheet_status"
    implicitHeight: column.implicitHeight + 22
    radius: 10
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.12)

    ColumnLayout {
        id: column
        x: 12
        y: 11
        width: box.width - 24
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            spacing: 9
            QmSpinner {
                objectName: "run_sheet_status_spinner"
                visible: box.status.spinning === true
                running: visible
                Layout.preferredWidth: 14
                Layout.preferredHeight: 14
                strokeWidth: 2
                progress: box.status.progress !== undefined ? box.status.progress : -1
                color: box.tint
            }
            RunSheetGlyph {
                objectName: "run_sheet_status_icon"
                visible: box.status.spinning !== true
                text: box.status.icon || ""
                size: 15
                color: box.tint
            }
            Text {
                objectName: "run_sheet_status_text"
                Layout.fillWidth: true
                text: box.status.text || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: box.tint
                font.family: AppTheme.fontFamily
                font.pointSize: 12.5 * 72 / 96 // 12.5 px
                font.weight: Font.DemiBold
            }
        }
        RunSheetQuiet {
            objectName: "run_sheet_status_detail"
            visible: (box.status.detail || "") !== ""
            Layout.fillWidth: true
            Layout.topMargin: 8
            text: box.status.detail || ""
        }
        RunSheetCutButton {
            objectName: "run_sheet_status_cut"
            visible: (box.status.cut || "") !== ""
            Layout.topMargin: 8
            tint: box.tint
            usable: !box.busy
            onPressed: box.watchCut(box.status.cut)
        }
        Rectangle {
            objectName: "run_sheet_progress"
            visible: box.status.bar === true
            Layout.fillWidth: true
            Layout.topMargin: 9
            implicitHeight: 3
            radius: 1.5
            color: Qt.rgba(box.tint.r, box.tint.g, box.tint.b, 0.18)
            Rectangle {
                objectName: "run_sheet_progress_fill"
                height: parent.height
                radius: 1.5
                width: parent.width * Math.max(0, Math.min(1, box.status.progress || 0))
                color: box.tint
            }
        }
    }
}
