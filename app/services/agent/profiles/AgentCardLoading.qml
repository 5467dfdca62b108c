import QtQuick
import Quillmere

// A list of an agent settings card is loading: a small circular indicator with a
// thin stroke, centred in the width, in the muted colour.
Item {
    id: root
    objectName: "agent_card_loading"
    implicitWidth: 200
    implicitHeight: 48

    QmSpinner {
        objectName: "agent_card_loading_indicator"
        anchors.centerIn: parent
        width: 20
        height: 20
        strokeWidth: 2
        color: AppTheme.textHint
        running: root.visible
    }
}
