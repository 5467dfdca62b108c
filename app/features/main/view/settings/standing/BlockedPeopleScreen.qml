pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The people the person has blocked, each with "Unblock".
Item {
    id: view
    objectName: "blockedPeopleScreen"

    property var page: ({})
    readonly property BlockedPeopleModel model: blocked

    BlockedPeopleModel { id: blocked }
    Component.onCompleted: blocked.load()

    function back() {
        if (view.page && view.page.frame)
            view.page.frame.back()
        else
            Navigator.back()
    }

    Rectangle { anchors.fill: parent; color: AppTheme.scaffoldBackground }

    Item {
        id: bar
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 56
        Rectangle { objectName: "blockedBar"; anchors.fill: parent; color: AppTheme.scaffoldBackground }
        Text {
            id: chevron
            objectName: "blockedBack"
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            text: "\uf053"
            font.family: AppTheme.iconFontFamily
            font.styleName: "Solid"
            font.pixelSize: 16
            color: AppTheme.textPrimary
            QmTapArea { name: "Back"; anchors.fill: parent; anchors.margins: -10; onTapped: view.back() }
        }
        Text { objectName: "blockedTitle"; anchors.centerIn: parent; text: "Blocked people"; font.family: AppTheme.fontFamily; font.pixelSize: 20; font.weight: Font.DemiBold; color: AppTheme.textPrimary }
    }

    Item {
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }

        Text {
            objectName: "blockedRetry"
            visible: blocked.failed
            anchors.centerIn: parent
            text: "Could not load. Try again"
            font.family: AppTheme.fontFamily
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: AppTheme.accentColor
            QmTapArea { name: "Try again"; anchors.fill: parent; anchors.margins: -10; onTapped: blocked.load() }
        }
        BusyIndicator { visible: !blocked.failed && !blocked.loaded; running: visible; anchors.centerIn: parent }
        Text {
            objectName: "blockedEmpty"
            visible: !blocked.failed && blocked.loaded && blocked.people.length === 0
            anchors.centerIn: parent
            padding: 24
            text: "You haven't blocked anyone."
            font.family: AppTheme.fontFamily
            font.pixelSize: 15
            color: AppTheme.textSecondary
        }
        ListView {
            visible: !blocked.failed && blocked.loaded && blocked.people.length > 0
            anchors.fill: parent
            clip: true
            model: blocked.people
            delegate: Item {
                id: person
                required property var modelData
                required property int index
                width: ListView.view.width
                height: 56
                Text { objectName: "blockedName"; x: 16; anchors.verticalCenter: parent.verticalCenter; width: parent.width - 140; elide: Text.ElideRight; text: person.modelData.name; font.family: AppTheme.fontFamily; font.pixelSize: 15; color: AppTheme.textPrimary }
                Text {
                    objectName: "blockedUnblock"
                    anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
                    text: "Unblock"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: AppTheme.accentColor
                    QmTapArea { name: "Unblock " + person.modelData.name; anchors.fill: parent; anchors.margins: -10; onTapped: blocked.unblock(person.modelData.userId) }
                }
                Rectangle { visible: person.index > 0; anchors.top: parent.top; width: parent.width; height: 1; color: AppTheme.dividerColor }
            }
        }
    }
}
