import QtQuick
import QtQuick.Controls
import Quillmere

// Why a track's status pill reads as it does, under the pill while it is pointed at;
// host is the row, tip the words.
Item {
    id: holder
    property var host: null
    property string tip: ""
    anchors.fill: parent
    ToolTip {
        visible: holder.tip.length > 0
        delay: 400
        text: holder.tip
        y: holder.height + 4
        padding: 6
        contentItem: QmDtText { objectName: holder.host ? "musicPillTip_" + holder.host.index : ""; textStyle: "caption"; text: holder.tip; color: QmDt.textPrimary; maximumLineCount: 3 }
        background: Rectangle { color: QmDt.elevatedBg; border.color: QmDt.borderStrong; border.width: 1; radius: 6 }
    }
}
