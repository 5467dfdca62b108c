import QtQuick
import Quillmere

// An earlier occurrence of a post draft: one muted line that points at the full card
// further down.
Item {
    id: stub
    objectName: "postDraftStub"

    property var platforms: []

    implicitWidth: 320
    implicitHeight: 24

    PostDraftStubModel {
        id: stubModel
        platforms: stub.platforms
    }
    Row {
        width: stub.width
        spacing: 6
        Text {
            id: icon
            anchors.verticalCenter: parent.verticalCenter
            objectName: "postDraftStubIcon"
            text: "\uf044" // pen-to-square: a note being edited
            font.family: AppTheme.iconFontFamily
            font.styleName: "Solid"
            font.pixelSize: 12
            color: AppTheme.textHint
        }
        Text {
            objectName: "postDraftStubText"
            anchors.verticalCenter: parent.verticalCenter
            width: stub.width - icon.width - 6
            text: stubModel.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: AppTheme.fontFamily
            font.pixelSize: 12
            color: AppTheme.textHint
        }
    }
}
