pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// Posts, Music and Videos; the selected one underlined in the button colour. Each tab
// takes Tab with a ring; Left and Right go to the tab beside and open it.
Rectangle {
    id: bar
    objectName: "profileTabBar"
    property int currentTab: 0
    readonly property bool light: AppTheme.isLightMode
    signal selected(int index)
    // The tab at index is to take the keys.
    signal keysTo(int index)
    // The tab at index, opened, with the keys on it.
    function step(index) {
        if (index < 0 || index >= tabs.count)
            return
        bar.selected(index)
        bar.keysTo(index)
    }

    height: 48
    color: AppTheme.solidBackgroundColor
    Row {
        anchors.fill: parent
        Repeater {
            id: tabs
            model: ["Posts", "Music", "Videos"]
            delegate: Item {
                id: tab
                required property string modelData
                required property int index
                objectName: "profileTab_" + modelData
                width: bar.width / 3
                height: bar.height
                Text {
                    anchors.centerIn: parent
                    text: tab.modelData
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    font.weight: bar.currentTab === tab.index ? Font.DemiBold : Font.Normal
                    color: bar.currentTab === tab.index ? (bar.light ? "#1A1A2E" : "white") : (bar.light ? "#78787F" : "#9B9B9B")
                }
                Rectangle {
                    visible: bar.currentTab === tab.index
                    anchors.bottom: parent.bottom
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: parent.width * 0.6
                    height: 2
                    color: AppColors.buttonColor
                }
                Connections {
                    target: bar
                    function onKeysTo(index) {
                        if (index === tab.index)
                            tabTap.forceActiveFocus(Qt.TabFocusReason)
                    }
                }
                QmTapArea {
                    id: tabTap
                    objectName: "profileTabTap"
                    name: tab.modelData
                    role: Accessible.PageTab
                    checked: bar.currentTab === tab.index
                    anchors.fill: parent
                    onTapped: bar.selected(tab.index)
                    Keys.onLeftPressed: bar.step(tab.index - 1)
                    Keys.onRightPressed: bar.step(tab.index + 1)
                }
            }
        }
    }
    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: AppTheme.dividerColor }
}
