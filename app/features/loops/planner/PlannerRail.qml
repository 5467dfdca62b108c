// The rows are delegates and components of their own, which bound components cannot be
// (Qt 6.4 refuses to make them there), so their ids are reached unbound.
// qmllint disable unqualified
import QtQuick
import QtQuick.Controls
import Quillmere

// The planner of the activity page: a header with the period's title, the Day / Week
// / Month switch and the navigation buttons, then the chosen view of the focused day
// (`WorkspaceDay`). Everything it lists comes from the planner of the given activity
// controller; the host answers the open requests (a card, a visited place, a scheduled
// post, a content plan).
//
//   PlannerRail {
//       controller: pageModel.controller
//       onOpenCardRequested: (cardId) => ...
//       onOpenVisitRequested: (visit) => ...
//   }
Item {
    id: railView
    objectName: "planner_rail"

    // The activity controller (LoopsController) whose cards the planner shows.
    property QtObject controller: null
    // The view: "day" (the start), "week" or "month".
    property alias view: railModel.view
    // Set by the host; the rail does not read it.
    property bool expanded: false
    readonly property PlannerRailModel model: railModel
    // A tile's card being dragged (for a host whose drop zones show only while a card
    // is dragged).
    readonly property bool dragging: dragGhost.dragging
    readonly property string draggedCardId: dragGhost.cardId

    signal openCardRequested(string cardId)
    signal openVisitRequested(var visit)
    signal openPostRequested(var post)
    signal openPlanRequested(var plan)

    PlannerRailModel {
        id: railModel
        controller: railView.controller
        railWidth: railView.width
        onOpenCardRequested: (cardId) => railView.openCardRequested(cardId)
        onOpenVisitRequested: (visit) => railView.openVisitRequested(visit)
        onOpenPostRequested: (post) => railView.openPostRequested(post)
        onOpenPlanRequested: (plan) => railView.openPlanRequested(plan)
    }

    component NavButton: AbstractButton {
        id: nav
        property string tip: ""
        property string glyph: ""
        implicitWidth: 32
        implicitHeight: 32
        hoverEnabled: true
        ToolTip.visible: hovered
        ToolTip.delay: 400
        ToolTip.text: tip
        Accessible.name: tip
        background: Rectangle {
            radius: 16
            color: nav.hovered ? Qt.rgba(AppTheme.textPrimary.r, AppTheme.textPrimary.g, AppTheme.textPrimary.b, 0.06)
                               : "transparent"
            border.width: 1
            border.color: AppTheme.cardBorderColor
        }
        contentItem: Item {
            QmIcon {
                anchors.centerIn: parent
                size: 16
                color: AppTheme.textSecondary
                markup: nav.glyph
            }
        }
    }

    component ViewSwitch: Rectangle {
        id: track
        objectName: "planner_switch"
        implicitWidth: segments.implicitWidth + 6
        implicitHeight: 32
        radius: 10
        color: AppTheme.inputBackground
        Row {
            id: segments
            x: 3
            y: 3
            Repeater {
                model: [["day", "Day"], ["week", "Week"], ["month", "Month"]]
                delegate: AbstractButton {
                    id: segment
                    required property var modelData
                    readonly property bool chosen: railModel.view === modelData[0]
                    objectName: "planner_view_" + modelData[0]
                    implicitWidth: contentItem.implicitWidth + 22
                    implicitHeight: 26
                    background: Rectangle {
                        radius: 8
                        color: segment.chosen ? AppTheme.cardColorElevated : "transparent"
                        border.width: segment.chosen ? 1 : 0
                        border.color: AppTheme.cardBorderColor
                    }
                    contentItem: Text {
                        text: segment.modelData[1]
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        color: segment.chosen ? AppTheme.textPrimary : AppTheme.textSecondary
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 13
                        font.weight: segment.chosen ? Font.Bold : Font.Medium
                    }
                    onClicked: railModel.view = modelData[0]
                }
            }
        }
    }

    Column {
        id: frame
        width: railModel.wide ? Math.min(1120, railView.width) : railView.width
        anchors.horizontalCenter: parent.horizontalCenter
        height: railView.height
        topPadding: 10

        Item {
            id: header
            width: parent.width
            height: 40
            Text {
                objectName: "planner_title"
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.right: wideSwitch.visible ? wideSwitch.left : navRow.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: railModel.headerLabel
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: AppTheme.textPrimary
                font.family: AppTheme.fontFamily
                font.pixelSize: 16
                font.weight: Font.Bold
            }
            ViewSwitch {
                id: wideSwitch
                visible: railModel.wide
                anchors.right: navRow.left
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
            }
            Row {
                id: navRow
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                NavButton {
                    objectName: "planner_previous"
                    tip: "Previous"
                    glyph: '<path d="m15 18-6-6 6-6"/>'
                    onClicked: railModel.shift(-1)
                }
                NavButton {
                    objectName: "planner_today"
                    visible: !railModel.isToday
                    tip: "Back to today"
                    glyph: '<rect x="3" y="4" width="18" height="18" rx="2"/><path d="M16 2v4M8 2v4M3 10h18"/>'
                    onClicked: railModel.goToday()
                }
                NavButton {
                    objectName: "planner_next"
                    tip: "Next"
                    glyph: '<path d="m9 18 6-6-6-6"/>'
                    onClicked: railModel.shift(1)
                }
            }
        }
        Item {
            visible: !railModel.wide
            width: parent.width
            height: visible ? 40 : 0
            ViewSwitch {
                x: 12
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Item {
            width: 1
            height: 8
        }
        Rectangle {
            width: parent.width
            height: 1
            color: AppTheme.dividerColor
        }
        Loader {
            id: body
            objectName: "planner_body"
            width: parent.width
            height: railView.height - y
            sourceComponent: railModel.view === "month" ? monthComponent : railModel.view === "week" ? weekComponent : dayComponent
        }
    }

    Component {
        id: monthComponent
        PlannerMonthView {
            rail: railModel
            ghost: dragGhost
            anchors.fill: parent
            anchors.margins: 10
        }
    }
    Component {
        id: weekComponent
        PlannerWeekView {
            rail: railModel
            ghost: dragGhost
        }
    }
    Component {
        id: dayComponent
        PlannerDayView {
            rail: railModel
            ghost: dragGhost
            topMargin: 8
        }
    }

    PlannerDragGhost {
        id: dragGhost
        rail: railModel
    }
}
