import QtQuick
import Quillmere

// A text that runs beside a figure for its first nine lines and continues at full
// width below it. In a narrow area (the text beside the figure would be under 96
// pixels) the figure is shown at full width above the whole text.
//
// figure: a component sized to figure width x nine lines; extra: optional content
// between the part beside the figure and the rest; footer: shown last, and may read
// `restCut` (true when the rest was cut by restMaxLines).
Column {
    id: root

    property string text
    property font font: Qt.font({ family: AppTheme.fontFamily, pixelSize: QmScale.sp(14) })
    property color color: AppTheme.textPrimary
    property real gap: 12
    property real minFigureWidth: 80
    property real maxFigureWidth: 200
    // The most lines of the text below the figure; 0 shows it all.
    property int restMaxLines: 0
    property Component figure
    property Component extra
    property Component footer

    readonly property bool besideFigure: layout.besideFigure
    readonly property bool restCut: layout.besideFigure && layout.rest.length > 0 && layout.restOverflows

    spacing: 0

    WrapAroundLayout {
        id: layout
        text: root.text
        font: root.font
        availableWidth: root.width
        gap: root.gap
        minFigureWidth: root.minFigureWidth
        maxFigureWidth: root.maxFigureWidth
        restMaxLines: root.restMaxLines
    }

    // Beside form: figure and head in a row.
    Row {
        objectName: "wrapAroundRow"
        visible: layout.besideFigure
        spacing: root.gap
        Loader {
            objectName: "wrapAroundFigure"
            active: layout.besideFigure && root.figure !== null
            width: layout.figureWidth
            height: layout.figureHeight
            sourceComponent: root.figure
        }
        Text {
            objectName: "wrapAroundHead"
            width: Math.max(0, root.width - layout.figureWidth - root.gap)
            text: layout.head
            font: root.font
            color: root.color
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
    }

    // Stacked form: the figure at full width, then the gap.
    Loader {
        objectName: "wrapAroundStackedFigure"
        visible: !layout.besideFigure
        active: !layout.besideFigure && root.figure !== null
        width: root.width
        height: layout.figureHeight
        sourceComponent: root.figure
    }
    Item {
        visible: !layout.besideFigure
        width: 1
        height: root.gap
    }

    Loader {
        objectName: "wrapAroundExtra"
        active: root.extra !== null
        visible: active
        width: root.width
        sourceComponent: root.extra
    }

    Text {
        objectName: "wrapAroundRest"
        visible: text.length > 0
        width: root.width
        text: layout.besideFigure ? layout.rest : root.text
        font: root.font
        color: root.color
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        maximumLineCount: layout.besideFigure && root.restMaxLines > 0 ? root.restMaxLines : 2147483647
        elide: layout.besideFigure && root.restMaxLines > 0 ? Text.ElideRight : Text.ElideNone
    }

    Loader {
        objectName: "wrapAroundFooter"
        active: root.footer !== null
        visible: active
        width: root.width
        sourceComponent: root.footer
    }
}
