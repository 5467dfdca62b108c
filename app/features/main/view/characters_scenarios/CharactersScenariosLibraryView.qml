pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The character and scenario library: Characters and Scenes tabs, each with Featured
// (its first card large) and the person's own (marked Private), or one list of search
// results; pull to refresh; "+" starts a character or a scene; a card opens its
// detail drawer, whose Talk or Play opens the story.
Item {
    id: library
    objectName: "charactersScenariosLibrary"

    // The route record; its arguments may carry "initialTab" (0 Characters, 1 Scenes).
    property var page: ({})
    property int initialTab: page && page.arguments && page.arguments.initialTab !== undefined ? page.arguments.initialTab : 0
    readonly property CharactersScenariosLibraryController controller: lib
    readonly property color ink: AppTheme.isLightMode ? "#1B2340" : "white"

    CharactersScenariosLibraryController { id: lib; selectedTab: library.initialTab }
    Component.onCompleted: lib.begin(library.initialTab)

    function openDetail(item) {
        drawerLoader.setSource("CharacterScenarioDetailDrawer.qml", {
            character: item.kind === "character" ? item.card : ({}),
            scenario: item.kind === "scenario" ? item.card : ({}),
            startable: true
        })
    }

    // The theme's shared page background; still, so an idle page draws nothing.
    ThemedBackground { animate: false }

    // ---- the app bar ----
    Item {
        id: bar
        width: parent.width
        height: 56
        component BarButton: Rectangle {
            id: button
            property string glyph: ""
            property string name: ""
            signal tapped()
            width: 40; height: 40; radius: 20
            color: mouse.pressed ? Qt.rgba(0.5, 0.5, 0.5, 0.2) : "transparent"
            Accessible.role: Accessible.Button
            Accessible.name: button.name
            Text { anchors.centerIn: parent; text: button.glyph; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.weight: Font.Black; font.pixelSize: 18; color: library.ink }
            MouseArea { id: mouse; anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: button.tapped() }
        }
        BarButton {
            objectName: "libraryBack"
            name: "Back"
            glyph: "\uf060"
            anchors.left: parent.left; anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            onTapped: Navigator.back()
        }
        Row {
            anchors.right: parent.right; anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            TextField {
                id: search
                objectName: "librarySearchField"
                visible: lib.isSearchOpen
                width: 180
                anchors.verticalCenter: parent.verticalCenter
                placeholderText: "Search..."
                background: Item {}
                color: library.ink
                font.family: AppTheme.fontFamily
                onVisibleChanged: if (visible) { text = ""; forceActiveFocus() }
                onTextChanged: lib.searchQuery = text
            }
            BarButton {
                objectName: "librarySearchToggle"
                name: lib.isSearchOpen ? "Close search" : "Search"
                glyph: lib.isSearchOpen ? "\uf00d" : "\uf002"
                onTapped: lib.toggleSearch()
            }
            BarButton { objectName: "libraryAdd"; name: "Create"; glyph: "\uf055"; onTapped: createMenu.open() }
        }
    }

    // ---- the tabs ----
    Rectangle {
        id: tabs
        objectName: "libraryTabs"
        anchors { top: bar.bottom; left: parent.left; right: parent.right; margins: 16 }
        height: 44
        radius: 22
        color: AppTheme.isLightMode ? Qt.rgba(0, 0, 0, 0.06) : Qt.rgba(1, 1, 1, 0.08)
        Row {
            anchors.fill: parent
            anchors.margins: 4
            Repeater {
                model: [{ label: "Characters", glyph: "\uf0c0" }, { label: "Scenes", glyph: "\ue131" }]
                delegate: Rectangle {
                    id: tab
                    required property var modelData
                    required property int index
                    readonly property bool selected: lib.selectedTab === tab.index
                    objectName: "libraryTab" + tab.modelData.label
                    width: (tabs.width - 8) / 2
                    height: tabs.height - 8
                    radius: height / 2
                    color: tab.selected ? (AppTheme.isLightMode ? "white" : Qt.rgba(1, 1, 1, 0.16)) : "transparent"
                    Behavior on color { ColorAnimation { duration: 200 } }
                    // The raised pill of the selected tab.
                    SoftShadow {
                        z: -1
                        anchors.fill: parent
                        radius: parent.radius
                        offsetY: 2
                        blur: 8
                        color: Qt.rgba(0, 0, 0, AppTheme.isLightMode ? 0.10 : 0.25)
                        opacity: tab.selected ? 1 : 0
                        Behavior on opacity { NumberAnimation { duration: 200 } }
                    }
                    Accessible.role: Accessible.PageTab
                    Accessible.name: tab.modelData.label
                    Accessible.checked: tab.selected
                    Row {
                        anchors.centerIn: parent
                        spacing: 8
                        Text { text: tab.modelData.glyph; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.weight: Font.Black; font.pixelSize: 13; color: library.ink; anchors.verticalCenter: parent.verticalCenter }
                        Text { text: tab.modelData.label; font.family: AppTheme.fontFamily; font.pixelSize: 14; font.weight: tab.selected ? Font.Bold : Font.Normal; color: library.ink }
                    }
                    MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: lib.selectedTab = tab.index }
                }
            }
        }
    }

    BusyIndicator {
        objectName: "librarySpinner"
        anchors.centerIn: parent
        running: lib.showSpinner
        visible: running
        palette.dark: AppTheme.accentColor
        palette.text: AppTheme.accentColor
    }

    // The pull-to-refresh indicator, spinning until every load of the refresh is in.
    Rectangle {
        objectName: "libraryRefreshing"
        z: 2
        visible: lib.refreshing && !lib.showSpinner
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: tabs.bottom
        anchors.topMargin: 8
        width: 36
        height: 36
        radius: 18
        color: AppTheme.sheetBackground
        BusyIndicator {
            anchors.centerIn: parent
            width: 26
            height: 26
            running: parent.visible
            palette.dark: AppTheme.accentColor
            palette.text: AppTheme.accentColor
        }
    }
    Flickable {
        id: scroller
        objectName: "libraryContent"
        anchors { top: tabs.bottom; topMargin: 12; left: parent.left; right: parent.right; bottom: parent.bottom }
        visible: !lib.showSpinner
        contentHeight: Math.max(height + 1, content.implicitHeight + 32)
        boundsBehavior: Flickable.DragAndOvershootBounds
        clip: true
        onVerticalOvershootChanged: if (verticalOvershoot < -70) lib.pullToRefresh()

        Column {
            id: content
            width: scroller.width
            spacing: 16

            Column {
                objectName: "libraryEmpty"
                visible: lib.sections.length === 0
                width: parent.width
                topPadding: 80
                spacing: 12
                Text { objectName: "libraryEmptyIcon"; anchors.horizontalCenter: parent.horizontalCenter; text: lib.selectedTab === 0 ? "\uf0c0" : "\ue131"; font.family: AppTheme.iconFontFamily; font.styleName: "Solid"; font.weight: Font.Black; font.pixelSize: 44; color: AppTheme.textSecondary }
                Text { objectName: "libraryEmptyText"; anchors.horizontalCenter: parent.horizontalCenter; text: lib.emptyText; font.family: AppTheme.fontFamily; font.pixelSize: 15; color: AppTheme.textSecondary }
            }

            Repeater {
                model: lib.sections
                delegate: LibrarySection {
                    required property var modelData
                    x: 16
                    width: content.width - 32
                    section: modelData
                    ink: library.ink
                    onOpened: (item) => library.openDetail(item)
                }
            }
        }
    }

    Loader {
        id: drawerLoader
        anchors.fill: parent
        onLoaded: {
            const drawer = item as CharacterScenarioDetailDrawer
            drawer.likesChanged.connect((scene, id, likes) => lib.cardLikesChanged(scene, id, likes))
            drawer.closed.connect(() => drawerLoader.source = "")
            drawer.open()
        }
    }
    CreateStoryMenu { id: createMenu }
}
