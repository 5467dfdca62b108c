import QtQuick
import Quillmere

// The one muted line an older turn shows for a script whose card is further down.
Row {
    id: stub
    property string title: ""
    objectName: "script_stub"
    spacing: QmScale.w(6)
    QmFaIcon { text: "\uf03d"; size: QmScale.sp(11); color: QmTone.cardSubtext; anchors.verticalCenter: parent.verticalCenter }
    Text {
        objectName: "script_stub_text"
        width: Math.min(implicitWidth, (stub.parent ? stub.parent.width : implicitWidth) - QmScale.w(24))
        text: ScriptCards.titleOf(stub.title) + " \u00B7 updated below"
        elide: Text.ElideRight
        color: QmTone.cardSubtext
        font.family: AppTheme.fontFamily
        font.pixelSize: QmScale.sp(12)
    }
}
