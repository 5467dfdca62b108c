import QtQuick
import QtQuick.Controls
import Quillmere

// The journal-style multi-line text field: a rounded card holding a borderless
// text area of three to five visible lines. The screen owns the text (bind or read
// `text`) and the focus (`field`).
Rectangle {
    id: root
    property alias text: area.text
    readonly property alias field: area
    property string hint: "Share your thoughts..."

    readonly property real lineHeightPx: area.font.pixelSize * 1.4
    implicitWidth: QmScale.w(300)
    implicitHeight: QmScale.h(200)
    height: QmScale.h(200)
    color: AppTheme.cardColor
    border.width: 1
    border.color: AppTheme.dividerColor
    radius: QmScale.r(16)

    Flickable {
        id: flick
        objectName: "customTextFieldScroller"
        x: QmScale.w(20)
        width: parent.width - QmScale.w(40)
        // Three to five visible lines, centred in the box.
        height: Math.min(parent.height - QmScale.h(20),
                         Math.max(3 * root.lineHeightPx, Math.min(5 * root.lineHeightPx, area.implicitHeight)))
        anchors.verticalCenter: parent.verticalCenter
        contentWidth: width
        contentHeight: area.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        function ensureVisible(r) {
            const keep = QmScale.h(20)
            if (contentY >= r.y)
                contentY = Math.max(0, r.y)
            else if (contentY + height <= r.y + r.height)
                contentY = Math.min(contentHeight - height, r.y + r.height - height + keep)
        }

        TextArea.flickable: TextArea {
            id: area
            objectName: "customTextFieldInput"
            background: null
            padding: 0
            wrapMode: TextEdit.Wrap
            verticalAlignment: TextEdit.AlignVCenter
            selectByMouse: true
            persistentSelection: true
            font.family: AppTheme.fontFamily
            font.pixelSize: QmScale.sp(16)
            font.weight: Font.Normal
            color: AppTheme.textPrimary
            selectionColor: AppColors.selectionColor
            selectedTextColor: "#FFFFFFFF"
            placeholderText: root.hint
            placeholderTextColor: AppTheme.textHint
            onCursorRectangleChanged: flick.ensureVisible(cursorRectangle)
        }
    }
}
