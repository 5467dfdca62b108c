import QtQuick
import Quillmere

// A rounded filled button of the avatar pages: a violet gradient when enabled, grey
// when not, and a spinner in place of the label while busy (or, with `spinnerInIconPlace`,
// in place of the glyph, the label staying).
Rectangle {
    id: button
    property string label: ""
    property bool busy: false
    property bool danger: false
    // A Font Awesome glyph before the label.
    property string glyph: ""
    property bool spinnerInIconPlace: false
    readonly property bool spinsInRow: busy && spinnerInIconPlace && glyph !== ""
    signal clicked()

    implicitWidth: Math.max(140, content.implicitWidth + 40)
    implicitHeight: 44
    radius: 22
    opacity: enabled ? 1 : 0.55
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: !button.enabled ? "#9CA3AF" : (button.danger ? "#DC2626" : "#8B5CF6") }
        GradientStop { position: 1; color: !button.enabled ? "#9CA3AF" : (button.danger ? "#EF4444" : "#6366F1") }
    }
    Row {
        id: content
        anchors.centerIn: parent
        visible: !button.busy || button.spinsInRow
        spacing: 8
        QmSpinner {
            objectName: "pillIconSpinner"
            anchors.verticalCenter: parent.verticalCenter
            visible: button.spinsInRow
            width: 14
            height: 14
            strokeWidth: 2
            color: "white"
        }
        Text {
            objectName: "pillGlyph"
            anchors.verticalCenter: parent.verticalCenter
            visible: button.glyph !== "" && !button.spinsInRow
            text: button.glyph
            font.family: AppTheme.iconFontFamily
            font.styleName: "Solid"
            font.pixelSize: 14
            color: "white"
        }
        Text {
            id: caption
            objectName: "pillLabel"
            anchors.verticalCenter: parent.verticalCenter
            text: button.label
            font.family: AppTheme.fontFamily
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: "white"
        }
    }
    QmSpinner {
        anchors.centerIn: parent
        visible: button.busy && !button.spinsInRow
        width: 20
        height: 20
        strokeWidth: 3
        color: "white"
    }
    QmTapArea {
        name: button.label
        anchors.fill: parent
        enabled: button.enabled && !button.busy
        onTapped: button.clicked()
    }
}
