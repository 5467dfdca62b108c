pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The avatar picker: a bottom sheet over a transparent backdrop listing the person's
// avatars (with a search field when there are more than six), switching on a tap and
// leading to the list of avatars. `finished` carries true after a switch, false for
// "Manage profiles" and undefined when the sheet was dismissed.
Popup {
    id: sheet
    objectName: "avatarPickerSheet"
    signal finished(var result)

    property var result: undefined
    readonly property real maxHeight: (parent ? parent.height : 600) * 0.7

    // Opens the sheet over the window of the place it was declared in.
    function openFrom(place) {
        result = undefined
        open()
    }
    function closeWith(value) {
        result = value
        close()
    }

    parent: Overlay.overlay
    modal: true
    // The keys move into the sheet with it: Tab walks its rows, Escape closes it.
    focus: true
    dim: false
    padding: 0
    width: parent ? parent.width : 400
    height: Math.min(maxHeight, column.implicitHeight)
    x: 0
    y: parent ? parent.height - height : 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    onOpened: picker.active = true
    onClosed: {
        picker.active = false
        const value = result
        result = undefined
        finished(value)
    }

    AvatarPickerController {
        id: picker
        onSwitched: sheet.closeWith(true)
    }

    background: Item {
        Rectangle {
            anchors.fill: parent
            anchors.bottomMargin: -20
            radius: 20
            color: AppTheme.sheetBackground
            border.width: 1
            border.color: AppTheme.dividerColor
        }
    }

    // The content, clipped to the sheet. It is the sheet's child rather than its
    // contentItem: Qt Quick Controls defers making a contentItem, which it cannot do
    // for one that holds ids.
    Item {
        anchors.fill: parent
        clip: true
        Column {
            id: column
            width: parent.width
            topPadding: 10
            bottomPadding: 12

            Rectangle {
                objectName: "avatarPickerHandle"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 36
                height: 4
                radius: 2
                color: AppTheme.dividerColor
            }
            Item { width: 1; height: 12 }
            Item {
                width: parent.width
                height: header.implicitHeight + 8
                Text {
                    id: header
                    objectName: "avatarPickerTitle"
                    x: 20
                    text: "Current profile"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: QmScale.sp(16)
                    font.weight: Font.Bold
                    color: AppTheme.textPrimary
                }
                Text {
                    objectName: "avatarPickerTotal"
                    anchors.right: parent.right
                    anchors.rightMargin: 20
                    anchors.verticalCenter: header.verticalCenter
                    text: String(picker.totalCount)
                    font.family: AppTheme.fontFamily
                    font.pixelSize: QmScale.sp(13)
                    font.weight: Font.DemiBold
                    color: AppTheme.textSecondary
                }
            }
            Item {
                width: parent.width
                height: picker.showSearch ? 56 : 0
                visible: picker.showSearch
                TextField {
                    id: search
                    objectName: "avatarPickerSearch"
                    x: 16
                    y: 4
                    width: parent.width - 32
                    height: 44
                    text: picker.query
                    onTextEdited: picker.query = text
                    placeholderText: "Search profiles"
                    placeholderTextColor: AppTheme.textHint
                    color: AppTheme.textPrimary
                    font.family: AppTheme.fontFamily
                    font.pixelSize: QmScale.sp(14)
                    leftPadding: 40
                    inputMethodHints: Qt.ImhNoPredictiveText
                    EnterKey.type: Qt.EnterKeySearch
                    background: Rectangle {
                        radius: 12
                        color: AppTheme.cardColor
                        border.width: 1
                        border.color: search.activeFocus ? AppTheme.accentColor : AppTheme.dividerColor
                    }
                    QmIcon {
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        size: 18
                        color: AppTheme.textHint
                        markup: QmMenuIcons.search
                    }
                }
            }
            Text {
                objectName: "avatarPickerEmpty"
                visible: picker.visibleAvatars.length === 0
                x: 20
                width: parent.width - 40
                topPadding: 12
                bottomPadding: 12
                text: picker.emptyText
                wrapMode: Text.Wrap
                font.family: AppTheme.fontFamily
                font.pixelSize: QmScale.sp(14)
                color: AppTheme.textSecondary
            }
            ListView {
                id: list
                objectName: "avatarPickerList"
                visible: count > 0
                width: parent.width
                interactive: contentHeight > height
                clip: true
                // Sized to the rows, within what the sheet leaves free.
                height: Math.max(0, Math.min(contentHeight, sheet.maxHeight - 170))
                model: picker.visibleAvatars
                delegate: AvatarPickerRow {
                    required property var modelData
                    width: list.width
                    avatar: modelData
                    current: modelData.id === picker.currentId
                    switching: modelData.id === picker.switchingId
                    onTapped: picker.pick(modelData.id)
                }
            }
            Rectangle { width: parent.width; height: 1; color: AppTheme.dividerColor }
            Item {
                objectName: "avatarPickerManage"
                width: parent.width
                height: 48
                Row {
                    x: 20
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 12
                    QmIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        size: 18
                        color: AppTheme.textSecondary
                        markup: QmMenuIcons.tune
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Manage profiles"
                        font.family: AppTheme.fontFamily
                        font.pixelSize: QmScale.sp(14)
                        font.weight: Font.DemiBold
                        color: AppTheme.textPrimary
                    }
                }
                QmTapArea {
                    objectName: "avatarPickerManageTap"
                    anchors.fill: parent
                    name: "Manage profiles"
                    ringRadius: 0
                    onTapped: {
                        sheet.closeWith(false)
                        NavigationRequests.request("avatars")
                    }
                }
            }
        }
    }
}
