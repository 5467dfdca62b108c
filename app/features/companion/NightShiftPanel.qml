pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// "While you slept" above the companion's conversation: the newest night in full,
// up to six earlier nights folded, and while a night shift runs, what it is doing.
// Nothing at all while there is no night and no shift running.
Item {
    id: panel
    objectName: "nightShiftPanel"

    readonly property NightShiftPanelModel model: nights
    readonly property color secondary: AppTheme.isLightMode ? "#5A6472" : "#9BA6B4"
    readonly property color accent: QmDt.accent
    readonly property real windowHeight: Window.window ? Window.window.height : 720

    NightShiftPanelModel { id: nights }

    visible: nights.shown
    implicitHeight: visible ? frame.height : 0

    Rectangle {
        id: frame
        objectName: "nightPanelFrame"
        width: Math.min(panel.width, 820)
        anchors.horizontalCenter: parent.horizontalCenter
        height: header.height + (nights.collapsed ? 0 : Math.min(bodyColumn.implicitHeight + 12, nights.bodyMaxHeight(panel.windowHeight)))
        radius: 12
        color: QmDt.panelBg
        border.width: 1
        border.color: QmDt.border
        clip: true

        // The header flips the panel open or shut.
        QmHoverable {
            id: header
            objectName: "nightPanelHeader"
            width: parent.width
            height: 40
            radius: 12
            accessibleName: nights.title
            onTapped: nights.toggleCollapsed()
            QmFaIcon {
                id: moon
                objectName: "nightPanelMoon"
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                text: "\uf186"
                size: 13
                color: panel.accent
            }
            QmDtText {
                objectName: "nightPanelTitle"
                lineHeight: 1
                x: moon.x + moon.width + 8
                width: chevron.x - 8 - x
                anchors.verticalCenter: parent.verticalCenter
                textStyle: "bodyStrong"
                font.pixelSize: 14
                text: nights.title
            }
            QmFaIcon {
                id: chevron
                objectName: "nightPanelChevron"
                x: header.width - 14 - width
                anchors.verticalCenter: parent.verticalCenter
                text: nights.collapsed ? "\uf078" : "\uf077"
                size: 11
                color: QmDt.textSecondary
            }
        }

        Flickable {
            id: bodyFlick
            objectName: "nightPanelBody"
            visible: !nights.collapsed
            anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom }
            contentHeight: bodyColumn.implicitHeight + 12
            clip: true
            ScrollBar.vertical: ScrollBar { policy: bodyFlick.contentHeight > bodyFlick.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }

            Column {
                id: bodyColumn
                x: 14
                width: bodyFlick.width - 28
                spacing: 10

                Row {
                    objectName: "nightLiveRow"
                    visible: nights.liveLine.length > 0
                    width: parent.width
                    spacing: 8
                    QmSpinner { width: 12; height: 12; strokeWidth: 1.6; color: panel.accent; anchors.verticalCenter: parent.verticalCenter }
                    QmDtText {
                        objectName: "nightLiveText"
                        width: parent.width - 20
                        textStyle: "body"
                        text: "Working on it now · " + nights.liveLine
                        color: panel.secondary
                    }
                }

                NightPanelNight {
                    objectName: "nightNewest"
                    visible: nights.hasNewest
                    width: parent.width
                    night: nights.newest
                    secondary: panel.secondary
                    accent: panel.accent
                    onFeedbackTapped: (index, value) => nights.feedback(nights.newest.date, index, value)
                    onLinkTapped: (url) => nights.openUrl(url)
                    onCopyTapped: (text) => nights.copy(text)
                }

                Column {
                    objectName: "nightEarlier"
                    visible: nights.hasEarlier
                    width: parent.width
                    spacing: 6
                    QmDivider { width: parent.width }
                    QmHoverable {
                        objectName: "nightEarlierHeader"
                        width: parent.width
                        height: 28
                        accessibleName: "Earlier nights"
                        onTapped: nights.toggleEarlier()
                        QmDtText {
                            objectName: "nightEarlierTitle"
                            lineHeight: 1
                            anchors.verticalCenter: parent.verticalCenter
                            textStyle: "label"
                            text: "Earlier nights"
                        }
                        QmFaIcon {
                            x: parent.width - width
                            anchors.verticalCenter: parent.verticalCenter
                            text: nights.showEarlier ? "\uf077" : "\uf078"
                            size: 10
                            color: QmDt.textSecondary
                        }
                    }
                    Repeater {
                        model: nights.showEarlier ? nights.earlier : []
                        delegate: Column {
                            id: earlierNight
                            required property var modelData
                            objectName: "nightEarlierRow"
                            width: parent.width
                            spacing: 6
                            QmHoverable {
                                width: parent.width
                                height: 26
                                accessibleName: earlierNight.modelData.dayLabel
                                onTapped: nights.toggleNight(earlierNight.modelData.date)
                                Row {
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: 8
                                    QmDtText {
                                        objectName: "nightEarlierDay"
                                        lineHeight: 1
                                        anchors.verticalCenter: parent.verticalCenter
                                        textStyle: "body"
                                        text: earlierNight.modelData.dayLabel
                                    }
                                    QmDtText {
                                        objectName: "nightEarlierCount"
                                        lineHeight: 1
                                        anchors.verticalCenter: parent.verticalCenter
                                        textStyle: "caption"
                                        text: earlierNight.modelData.countText
                                    }
                                }
                                QmFaIcon {
                                    x: parent.width - width
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: earlierNight.modelData.unfolded ? "\uf077" : "\uf078"
                                    size: 10
                                    color: QmDt.textSecondary
                                }
                            }
                            NightPanelNight {
                                visible: earlierNight.modelData.unfolded
                                width: parent.width
                                night: earlierNight.modelData
                                earlier: true
                                secondary: panel.secondary
                                accent: panel.accent
                                onFeedbackTapped: (index, value) => nights.feedback(earlierNight.modelData.date, index, value)
                                onLinkTapped: (url) => nights.openUrl(url)
                                onCopyTapped: (text) => nights.copy(text)
                            }
                        }
                    }
                }
            }
        }
    }
}
