pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The search field (280 ms after typing, Enter at once, a clear button), the sort menu,
// the kind chips, and once answered how the search ran and how many were found.
Column {
    id: bar
    required property MediaLibraryPage library
    spacing: 10

    Row {
        width: parent.width
        spacing: 10
        QmTextField {
            id: field
            objectName: "mediaLibrarySearch"
            width: parent.width - sortButton.width - (clear.visible ? clear.width + 10 : 0) - 10
            hint: bar.library.hint
            text: bar.library.query
            onEdited: text => bar.library.query = text
            onSubmitted: bar.library.searchNow()
        }
        QmIconButton {
            id: clear
            objectName: "mediaLibraryClear"
            visible: bar.library.query.length > 0
            anchors.verticalCenter: parent.verticalCenter
            icon: "\uf00d"
            tooltip: "Clear"
            onTapped: bar.library.clearQuery()
        }
        QmGhostButton {
            id: sortButton
            objectName: "mediaLibrarySort"
            icon: "\uf0dc"
            label: {
                const all = bar.library.sorts
                for (let i = 0; i < all.length; ++i)
                    if (all[i].value === bar.library.sort)
                        return all[i].label
                return ""
            }
            onTapped: sortMenu.popup(sortButton, 0, sortButton.height + 4)
            Menu {
                id: sortMenu
                Repeater {
                    model: bar.library.sorts
                    delegate: MenuItem {
                        id: sortItem
                        required property var modelData
                        text: sortItem.modelData.label
                        onTriggered: bar.library.setSort(sortItem.modelData.value)
                    }
                }
            }
        }
    }

    Flow {
        width: parent.width
        spacing: 8
        Repeater {
            model: bar.library.chips
            delegate: QmGhostButton {
                id: kindChip
                required property var modelData
                objectName: "mediaLibraryChip_" + kindChip.modelData.kind
                height: 28
                icon: kindChip.modelData.icon
                label: kindChip.modelData.label
                active: bar.library.kind === kindChip.modelData.kind
                onTapped: bar.library.setKind(kindChip.modelData.kind)
            }
        }
        Rectangle {
            objectName: "mediaLibraryModePill"
            visible: bar.library.modePill.length > 0
            height: 22
            width: modeText.implicitWidth + 16
            radius: 11
            y: 3
            color: bar.library.modeByDescription ? QmDt.accentSubtle : QmDt.panelBg
            border.width: 1
            border.color: bar.library.modeByDescription ? QmDt.accent : QmDt.border
            QmDtText {
                id: modeText
                lineHeight: 1
                anchors.centerIn: parent
                textStyle: "caption"
                color: bar.library.modeByDescription ? QmDt.accent : QmDt.textSecondary
                text: bar.library.modePill
            }
        }
        QmDtText {
            objectName: "mediaLibraryFound"
            lineHeight: 1
            visible: bar.library.answered
            height: 28
            verticalAlignment: Text.AlignVCenter
            textStyle: "label"
            text: bar.library.foundLine
        }
    }
    QmDtText {
        objectName: "mediaLibraryNote"
        visible: bar.library.note.length > 0
        width: parent.width
        wrapMode: Text.Wrap
        maximumLineCount: 2
        textStyle: "caption"
        color: "#e2a03f"
        text: bar.library.note
    }
}
