import QtQuick
import Quillmere

// qmllint disable unqualified
// The Loader's components read this file's root by its id: Qt 6.4's Loader refuses
// bound components, so the tools cannot see those ids from inside them.

// A fenced code block of an answer, dark in both themes: a header bar with the info
// word and a copy control, then the code as written (never through the inline
// renderer), scrolling sideways; a diff fence shows the diff view of its first 60
// lines instead.
Rectangle {
    id: root

    property string code
    property string meta
    property bool isDiff: false
    property real baseLineHeight: 1.5

    implicitHeight: column.implicitHeight + 2
    color: "#1A1A2E"
    radius: 8
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.08)

    CodeCopyState {
        id: copyState
    }

    Column {
        id: column
        x: 1
        y: 1
        width: root.width - 2

        Rectangle {
            id: header
            width: parent.width
            height: headerRow.implicitHeight + 12
            color: Qt.rgba(1, 1, 1, 0.04)
            radius: 8

            Text {
                objectName: "code_meta"
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                visible: root.meta.length > 0
                text: root.meta
                font.family: "monospace"
                font.pixelSize: QmScale.sp(11)
                color: Qt.rgba(1, 1, 1, 0.35)
                renderType: Text.NativeRendering
            }
            Row {
                id: headerRow
                objectName: "code_copy"
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                readonly property color ink: copyState.copied ? "#4CAF50" : Qt.rgba(1, 1, 1, 0.35)
                Text {
                    text: copyState.copied ? "\uf00c" : "\uf0c5"
                    font.family: AppTheme.iconFontFamily
                    font.pixelSize: QmScale.sp(14)
                    color: headerRow.ink
                    renderType: Text.NativeRendering
                }
                Text {
                    objectName: "code_copy_label"
                    text: copyState.copied ? "Copied" : "Copy"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: QmScale.sp(11)
                    color: headerRow.ink
                    renderType: Text.NativeRendering
                }
                TapHandler {
                    onTapped: copyState.copy(root.code)
                }
                HoverHandler {
                    cursorShape: Qt.PointingHandCursor
                }
            }
        }

        Loader {
            id: body
            width: parent.width
            sourceComponent: root.isDiff ? diffBody : codeBody
        }
    }

    Component {
        id: diffBody
        Item {
            height: diff.height + 12
            AgentDiffView {
                id: diff
                objectName: "code_diff"
                x: 6
                y: 6
                width: parent.width - 12
                text: root.code
                maxLines: 60
                darkSurface: true
            }
        }
    }

    Component {
        id: codeBody
        Item {
            height: codeFlick.height + 24
            Flickable {
                id: codeFlick
                x: 12
                y: 12
                width: parent.width - 24
                height: codeText.implicitHeight
                contentWidth: codeText.implicitWidth
                contentHeight: codeText.implicitHeight
                flickableDirection: Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                clip: true

                TextEdit {
                    id: codeText
                    objectName: "code_text"
                    text: root.code
                    textFormat: TextEdit.PlainText
                    renderType: TextEdit.NativeRendering
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.NoWrap
                    font.family: "monospace"
                    font.pixelSize: QmScale.sp(13)
                    color: "#E0E0E0"
                    selectionColor: Qt.rgba(1, 1, 1, 0.25)
                }
            }
        }
    }
}
