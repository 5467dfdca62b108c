import QtQuick
import QtQuick.Controls
import Quillmere

// The badge of a person whose identity is confirmed. When tappable, a tap opens the
// page that explains the mark.
Item {
    id: root
    enum MarkSize { Tiny, Small, Medium }

    property int markSize: VerifiedMark.MarkSize.Small
    // Overrides markSize when above 0.
    property real pixelSize: 0
    property bool tappable: false
    readonly property string label: "Verified: a real person"
    readonly property real side: pixelSize > 0 ? pixelSize
                                               : QmScale.sp(markSize === VerifiedMark.MarkSize.Tiny ? 26
                                                          : markSize === VerifiedMark.MarkSize.Medium ? 36 : 28)

    function openExplainer() { return VerifiedExplainer.open() }

    implicitWidth: side
    implicitHeight: side
    width: side
    height: side

    Accessible.name: label
    Accessible.role: tappable ? Accessible.Button : Accessible.Graphic

    VerifiedBadge {
        objectName: "verifiedBadge"
        anchors.fill: parent
        size: root.side
        color: AppTheme.accentColor
    }

    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered
    ToolTip.text: label

    MouseArea {
        objectName: "verifiedMarkArea"
        anchors.fill: parent
        enabled: root.tappable
        cursorShape: root.tappable ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: root.openExplainer()
    }
}
