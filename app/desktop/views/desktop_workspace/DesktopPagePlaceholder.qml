import QtQuick
import Quillmere

// One page of the workspace: the view of its screen when this version has one,
// otherwise a placeholder that names the destination.
Item {
    id: holder
    objectName: "desktopPage"
    // The screen's name ("DesktopAgentView"), its view under app/ (empty: none) and
    // the name the placeholder shows.
    property string screen: ""
    property string view: ""
    property string title: ""
    // Extra page record handed to the view (a framed screen passes its navigator).
    property var pageExtras: ({})
    // The page record when the placeholder is opened over another page in a frame
    // (its "frame" closes it again).
    property var page: ({})
    readonly property var content: screenView.item
    // Whether the view covers the whole page with opaque grounds of its own (a view
    // says so with its own coversPage): then what lies under the page is not drawn.
    readonly property bool coversPage: content !== null && content.coversPage === true

    // The page's ground, drawn only when the page is opened over another page in a
    // frame. Elsewhere the page lies on a ground of the same colour (the workspace's
    // content area, a frame's own ground), and a second one under the view would be
    // shaded again every frame for nothing.
    Rectangle {
        objectName: "desktopPageGround"
        anchors.fill: parent
        color: QmDt.contentBg
        visible: !!(holder.page && holder.page.frame)
    }
    Loader {
        id: screenView
        objectName: "desktopPageView"
        anchors.fill: parent
        Component.onCompleted: {
            if (holder.view.length === 0)
                return
            const page = Object.assign({ screen: holder.screen }, holder.pageExtras)
            setSource("qrc:/qt/qml/Quillmere/" + holder.view, { page: page })
        }
    }
    // The placeholder and its way back are made only for a screen without a view.
    // qmllint disable unqualified
    Loader {
        anchors.fill: parent
        active: holder.view.length === 0
        sourceComponent: QmEmptyState {
            objectName: "destinationPlaceholder"
            icon: "\uf0ad"
            title: holder.title.length > 0 ? holder.title : holder.screen
            message: holder.screen + " is not available in this version yet."
        }
    }
    // Opened over another page: the way back to it.
    Loader {
        x: 18
        y: 18
        active: holder.view.length === 0
        sourceComponent: Row {
            objectName: "placeholderBack"
            visible: !!(holder.page && holder.page.frame)
            spacing: 8
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "\uf053"
                color: AppTheme.textPrimary
                font.family: AppTheme.iconFontFamily
                font.styleName: "Solid"
                font.pixelSize: 15
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Back"
                color: AppTheme.textPrimary
                font.family: AppTheme.fontFamily
                font.pixelSize: 15
            }
            TapHandler { onTapped: holder.page.frame.back() }
        }
    }
}
