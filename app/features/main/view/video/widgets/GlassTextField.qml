import QtQuick
import QtQuick.Controls
import Quillmere

// A frosted text field: an outer rounded box on the sheet background with a faint
// border, an inner rounded box on the input background, and a borderless text
// area. It shows at least minLines lines and grows with its text up to maxLines
// (0: no limit); with maxLines 1 it takes one line and Return does not break it.
Item {
    id: root
    property alias text: area.text
    property string hintText: ""
    // What a screen reader calls the field (its hint unless told).
    property string accessibleName: hintText
    property int minLines: 1
    property int maxLines: 0
    property bool autofocus: false
    property int textAlignVertical: TextEdit.AlignTop
    // Inner spacing: a number for every side or {left, top, right, bottom}.
    property var contentPadding: undefined
    // The names of the text area and the hint, for a view that looks them up.
    property string areaName: "glassFieldArea"
    property string hintName: "glassFieldHint"
    readonly property alias textArea: area
    readonly property bool singleLine: maxLines === 1
    signal edited(string text)

    readonly property real padLeft: pad("left")
    readonly property real padTop: pad("top")
    readonly property real padRight: pad("right")
    readonly property real padBottom: pad("bottom")
    function pad(side) {
        const p = root.contentPadding
        if (p === undefined || p === null)
            return QmScale.w(14)
        if (typeof p === "number")
            return p
        return p[side] !== undefined ? p[side] : QmScale.w(14)
    }

    readonly property real lineHeight: Math.ceil(metrics.height)
    readonly property real shownLines: {
        const lines = Math.max(root.minLines, area.lineCount)
        return root.maxLines > 0 ? Math.min(lines, root.maxLines) : lines
    }
    implicitWidth: 240
    implicitHeight: root.shownLines * root.lineHeight + root.padTop + root.padBottom + 2

    FontMetrics {
        id: metrics
        font: area.font
    }

    Rectangle {
        objectName: "glassFieldOuter"
        anchors.fill: parent
        radius: QmScale.r(12)
        color: AppTheme.sheetBackground
        border.width: 1
        border.color: Qt.rgba(AppTheme.cardBorderColor.r, AppTheme.cardBorderColor.g, AppTheme.cardBorderColor.b,
                              AppTheme.cardBorderColor.a * 0.3)

        Rectangle {
            objectName: "glassFieldInner"
            anchors.fill: parent
            anchors.margins: 1
            radius: QmScale.r(12)
            color: AppTheme.inputBackground
        }
    }

    // The keys in the field draw a ring round it.
    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        radius: QmScale.r(12)
        color: "transparent"
        border.width: 2
        border.color: AppTheme.textPrimary
        visible: area.activeFocus
    }

    Flickable {
        id: flick
        anchors.fill: parent
        anchors.margins: 1
        clip: true
        contentWidth: width
        contentHeight: area.implicitHeight
        boundsBehavior: Flickable.DragAndOvershootBounds
        interactive: contentHeight > height

        TextArea {
            id: area
            objectName: root.areaName
            width: flick.width
            height: Math.max(implicitHeight, flick.height)
            leftPadding: root.padLeft
            rightPadding: root.padRight
            topPadding: root.padTop
            bottomPadding: root.padBottom
            background: null
            wrapMode: root.singleLine ? TextEdit.NoWrap : TextEdit.Wrap
            verticalAlignment: root.textAlignVertical
            font.family: AppTheme.fontFamily
            font.pixelSize: QmScale.sp(15)
            color: AppTheme.textPrimary
            selectionColor: AppTheme.accentColor
            // The hint is a size smaller than the text, so the field draws it itself.
            placeholderText: root.hintText
            placeholderTextColor: "transparent"
            focus: root.autofocus
            Accessible.name: root.accessibleName
            // Tab and Shift+Tab leave the field for the next or last control, as in any
            // field; Ctrl+Tab types a tab. (Shift+Tab comes as Backtab from most keyboards,
            // as Tab with Shift from some.)
            Keys.onTabPressed: event => {
                if (event.modifiers & Qt.ControlModifier)
                    area.insert(area.cursorPosition, "\t")
                else if (event.modifiers & Qt.ShiftModifier)
                    (area.nextItemInFocusChain(false) as Item).forceActiveFocus(Qt.BacktabFocusReason)
                else
                    (area.nextItemInFocusChain(true) as Item).forceActiveFocus(Qt.TabFocusReason)
            }
            Keys.onBacktabPressed: (area.nextItemInFocusChain(false) as Item).forceActiveFocus(Qt.BacktabFocusReason)
            Keys.onReturnPressed: event => { event.accepted = root.singleLine }
            Keys.onEnterPressed: event => { event.accepted = root.singleLine }
            onTextChanged: root.edited(text)
            Component.onCompleted: if (root.autofocus) forceActiveFocus()

            Text {
                objectName: root.hintName
                visible: area.length === 0 && area.preeditText === ""
                x: area.leftPadding
                y: root.textAlignVertical === TextEdit.AlignTop ? area.topPadding
                                 : area.topPadding + (area.height - area.topPadding - area.bottomPadding - height) / 2
                width: area.width - area.leftPadding - area.rightPadding
                text: root.hintText
                textFormat: Text.PlainText
                wrapMode: root.singleLine ? Text.NoWrap : Text.Wrap
                elide: root.singleLine ? Text.ElideRight : Text.ElideNone
                font.family: AppTheme.fontFamily
                font.pixelSize: QmScale.sp(14)
                color: AppTheme.isLightMode ? "#78787F" : "#9B9B9B"
            }
        }
    }
}
