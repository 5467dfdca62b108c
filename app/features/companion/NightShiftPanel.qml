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
    readonly property color accent: AppTheme.accentColor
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
        color: AppTheme.cardColor
        border.width: 1
        border.color: AppTheme.cardBorderColor
        clip: true

        Item {
            id: header
            objectName: "nightPanelHeader"
            width: parent.width
            height: 40
            Text {
                id: moon
                anchors { left: parent.left; leftMargin: 14; verticalCenter: parent.verticalCenter }
                text: "\uf186"
                font.family: AppTheme.iconFontFamily
                font.styleName: "Solid"
                font.pixelSize: 13
                color: panel.accent
            }
            Text {
                objectName: "nightPanelTitle"
                anchors { left: moon.right; leftMargin: 8; right: chevron.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                text: nights.title
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: AppTheme.fontFamily
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: AppTheme.textPrimary
            }
            Text {
                id: chevron
                objectName: "nightPanelChevron"
                anchors { right: parent.right; rightMargin: 14; verticalCenter: parent.verticalCenter }
                text: nights.collapsed ? "\uf078" : "\uf077"
                font.family: AppTheme.iconFontFamily
                font.styleName: "Solid"
                font.pixelSize: 11
                color: AppTheme.textSecondary
            }
            MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: nights.toggleCollapsed() }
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
                    Text {
                        objectName: "nightLiveText"
                        width: parent.width - 20
                        text: "Working on it now · " + nights.liveLine
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 13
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
                    Rectangle { width: parent.width; height: 1; color: AppTheme.dividerColor }
                    Item {
                        objectName: "nightEarlierHeader"
                        width: parent.width
                        height: 28
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Earlier nights"
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                            color: AppTheme.textSecondary
                        }
                        Text {
                            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                            text: nights.showEarlier ? "\uf077" : "\uf078"
                            font.family: AppTheme.iconFontFamily
                            font.styleName: "Solid"
                            font.pixelSize: 10
                            color: AppTheme.textSecondary
                        }
                        MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: nights.toggleEarlier() }
                    }
                    Repeater {
                        model: nights.showEarlier ? nights.earlier : []
                        delegate: Column {
                            id: earlierNight
                            required property var modelData
                            objectName: "nightEarlierRow"
                            width: parent.width
                            spacing: 6
                            Item {
                                width: parent.width
                                height: 26
                                Row {
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: 8
                                    Text {
                                        objectName: "nightEarlierDay"
                                        text: earlierNight.modelData.dayLabel
                                        font.family: AppTheme.fontFamily
                                        font.pixelSize: 13
                                        color: AppTheme.textPrimary
                                    }
                                    Text {
                                        objectName: "nightEarlierCount"
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: earlierNight.modelData.countText
                                        font.family: AppTheme.fontFamily
                                        font.pixelSize: 11
                                        color: "#8A8F98"
                                    }
                                }
                                Text {
                                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                                    text: earlierNight.modelData.unfolded ? "\uf077" : "\uf078"
                                    font.family: AppTheme.iconFontFamily
                                    font.styleName: "Solid"
                                    font.pixelSize: 10
                                    color: AppTheme.textSecondary
                                }
                                MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: nights.toggleNight(earlierNight.modelData.date) }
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
