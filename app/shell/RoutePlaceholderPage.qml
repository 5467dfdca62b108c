import QtQuick
import Quillmere

// A screen that is not built yet: a plain page naming its route, the screen it
// stands for and the id it was opened with.
Rectangle {
    id: placeholder
    objectName: "routePage"

    // {"name", "screen", "arguments"} from the root navigator.
    property var page: ({})
    readonly property string routeName: page.name || ""
    readonly property string screenName: page.screen || ""
    readonly property string routeId: page.arguments && page.arguments.id !== undefined ? String(page.arguments.id) : ""

    color: AppTheme.scaffoldBackground

    Column {
        anchors.centerIn: parent
        spacing: QmScale.h(12)

        Text {
            objectName: "routePageTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: placeholder.screenName
            color: AppTheme.textPrimary
            font.family: AppTheme.fontFamily
            font.pixelSize: QmScale.sp(28)
            font.weight: Font.DemiBold
        }
        Text {
            objectName: "routePageRoute"
            anchors.horizontalCenter: parent.horizontalCenter
            text: placeholder.routeName
            color: AppTheme.textSecondary
            font.family: AppTheme.fontFamily
            font.pixelSize: QmScale.sp(16)
        }
        Text {
            objectName: "routePageId"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: placeholder.routeId.length > 0
            text: "id: " + placeholder.routeId
            color: AppTheme.textSecondary
            font.family: AppTheme.fontFamily
            font.pixelSize: QmScale.sp(14)
        }
        Text {
            objectName: "routePageNote"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "This screen is not available yet."
            color: AppTheme.textSecondary
            font.family: AppTheme.fontFamily
            font.pixelSize: QmScale.sp(13)
        }
    }
}
