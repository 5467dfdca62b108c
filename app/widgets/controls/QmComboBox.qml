pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// A drop-down in the program's own look: its list opens as a rounded card on the
// theme's card colour with a soft shadow, rows in the program's font, the row under
// the pointer tinted and the chosen row in the accent colour with a check mark. Every
// drop-down of the program is one of these, so no list opens as a bare system menu.
// The box itself (background, content item, indicator) stays the caller's.
ComboBox {
    id: box
    // The list's row height and corner radius.
    property real rowHeight: Math.max(36, box.font.pixelSize * 2.4)
    property real popupRadius: 12

    font.family: AppTheme.fontFamily
    // A screen reader opens (and closes) the list by the box's press, as a click does;
    // each row is then a button it presses to choose.
    Accessible.onPressAction: box.popup.visible ? box.popup.close() : box.popup.open()

    delegate: ItemDelegate {
        id: row
        required property int index
        required property var modelData
        objectName: "comboRow_" + index
        readonly property bool chosen: box.currentIndex === index
        readonly property string label: {
            const data = row.modelData
            if (box.textRole && data !== null && data !== undefined && typeof data === "object")
                return String(data[box.textRole] !== undefined ? data[box.textRole] : "")
            return String(data === undefined || data === null ? "" : data)
        }
        // A row reads as its label, the chosen one as selected.
        text: row.label
        Accessible.name: row.label
        Accessible.selectable: true
        Accessible.selected: row.chosen
        // Pressed by a screen reader, a row is chosen as by a click (the box takes it).
        Accessible.onPressAction: row.clicked()
        width: ListView.view ? ListView.view.width : box.width
        height: box.rowHeight
        padding: 0
        hoverEnabled: true
        highlighted: box.highlightedIndex === index
        background: Rectangle {
            x: 4
            width: row.width - 8
            height: row.height
            radius: 8
            color: row.highlighted || row.hovered ? Qt.rgba(AppTheme.accentColor.r, AppTheme.accentColor.g,
                                                            AppTheme.accentColor.b, AppTheme.isLightMode ? 0.10 : 0.18)
                                                  : "transparent"
        }
        contentItem: Item {
            Text {
                objectName: "comboRowText"
                anchors { left: parent.left; right: parent.right; leftMargin: 14; rightMargin: row.chosen ? 36 : 14; verticalCenter: parent.verticalCenter }
                text: row.label
                elide: Text.ElideRight
                color: row.chosen ? AppTheme.accentColor : AppTheme.textPrimary
                font.family: box.font.family
                font.pixelSize: box.font.pixelSize
                font.weight: row.chosen ? Font.DemiBold : Font.Normal
            }
            Text {
                anchors { right: parent.right; rightMargin: 14; verticalCenter: parent.verticalCenter }
                visible: row.chosen
                text: "\uf00c"
                color: AppTheme.accentColor
                font.family: AppTheme.iconFontFamily
                font.styleName: "Solid"
                font.pixelSize: Math.round(box.font.pixelSize * 0.85)
            }
        }
    }

    popup: Popup {
        objectName: "comboPopup"
        y: box.height + 4
        width: Math.max(box.width, 160)
        implicitHeight: Math.min(contentItem.implicitHeight + topPadding + bottomPadding, 320)
        padding: 4
        contentItem: ListView {
            objectName: "comboList"
            clip: true
            implicitHeight: contentHeight
            // The delegate model's type is not exposed to the linter.
            model: box.popup.visible ? box.delegateModel : null // qmllint disable type
            currentIndex: box.highlightedIndex
            boundsBehavior: Flickable.StopAtBounds
            ScrollIndicator.vertical: ScrollIndicator {}
        }
        background: Rectangle {
            objectName: "comboPopupCard"
            radius: box.popupRadius
            color: AppTheme.cardColor
            border.width: 1
            border.color: AppTheme.cardBorderColor
            SoftShadow {
                anchors.fill: parent
                z: -1
                radius: box.popupRadius
            }
        }
        enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 120 } }
    }
}
