pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// A filled, outlined text field of a review sheet: the divider colour at rest, a
// thicker accent border when focused; lines 1.5 times the font size high, italic when
// asked, the cursor in the accent colour; at least `minLines` and at most `maxLines`
// lines. With at most one line Enter does not start a new line (`singleLine`).
Rectangle {
    id: field

    property alias text: input.text
    property alias input: input
    property int minLines: 1
    property int maxLines: 3
    property bool italic: false
    property string placeholder: ""
    // A colour of its own for the border (a platform's detail field); none: the divider,
    // then the accent when focused.
    property color tint: "transparent"
    readonly property bool singleLine: SheetKit.singleLine(maxLines)
    readonly property real lineHeight: input.font.pixelSize * 1.5
    signal edited(string text)

    implicitHeight: Math.max(minLines, Math.min(maxLines, Math.ceil(input.contentHeight / lineHeight))) * lineHeight + 20
    radius: 12
    color: SheetKit.fieldFill
    border.width: input.activeFocus ? 2 : 1
    border.color: field.tint.a > 0 ? SheetKit.withAlpha(field.tint, input.activeFocus ? 0.6 : 0.3)
                : input.activeFocus ? SheetKit.withAlpha(SheetKit.accent, 0.75) : SheetKit.divider
    clip: true

    TextEdit {
        id: input
        objectName: field.objectName + "_input"
        x: 12
        y: 10
        width: field.width - 24
        height: field.height - 20
        wrapMode: TextEdit.Wrap
        textFormat: TextEdit.PlainText
        font.family: AppTheme.fontFamily
        font.pixelSize: 14
        font.italic: field.italic
        color: AppTheme.textPrimary
        selectByMouse: true
        cursorDelegate: Rectangle {
            objectName: field.objectName + "_cursor"
            width: 2
            color: SheetKit.accent
        }
        property string lastText: ""
        Keys.onReturnPressed: (event) => { event.accepted = field.singleLine }
        Keys.onEnterPressed: (event) => { event.accepted = field.singleLine }
        // Setting the line spacing changes formats only, which the field also reports.
        onTextChanged: {
            if (text === lastText)
                return
            lastText = text
            field.edited(text)
        }
        SheetLineSpacing {
            objectName: field.objectName + "_spacing"
            document: input.textDocument
            lineHeight: field.lineHeight
        }
    }
    Text {
        visible: input.text.length === 0
        x: 12
        y: 10
        text: field.placeholder
        color: AppTheme.textHint
        font: input.font
    }
}
