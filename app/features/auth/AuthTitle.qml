import QtQuick
import Quillmere

// The product name in the display style of the sign-in screens, with the tagline
// under it in italics.
Column {
    id: title
    property string heading: Tr.t("quill_mere")
    property bool showTagline: true
    spacing: QmScale.h(6)

    Text {
        objectName: "authTitle"
        width: title.width
        horizontalAlignment: Text.AlignHCenter
        text: title.heading
        color: AppTheme.textPrimary
        font.family: AppTheme.fontFamily
        font.pixelSize: QmScale.sp(34)
        font.weight: Font.ExtraBold
        font.letterSpacing: 2.5
    }
    Text {
        objectName: "authTagline"
        width: title.width
        visible: title.showTagline
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: Tr.t("auth_tagline")
        color: AppTheme.textSecondary
        font.family: AppTheme.fontFamily
        font.pixelSize: QmScale.sp(15)
        font.italic: true
    }
}
