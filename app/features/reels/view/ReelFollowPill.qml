import QtQuick
import Quillmere

// The follow pill of a reel's audio row, for the creator's avatar: "Follow" on blue,
// or "Following" on the dark chip. It changes when the follow status says so.
Rectangle {
    id: pill
    property string avatarId: ""
    readonly property bool following: followState.following
    height: label.implicitHeight + 8
    width: label.implicitWidth + 24
    radius: 40
    color: following ? Qt.rgba(0, 0, 0, 0.38) : "#1877F2"
    border.width: following ? 1 : 0
    border.color: Qt.rgba(1, 1, 1, 0.18)

    ReelFollowState {
        id: followState
        avatarId: pill.avatarId
    }
    Text {
        id: label
        objectName: "reelFollowLabel"
        anchors.centerIn: parent
        text: pill.following ? "Following" : "Follow"
        color: "white"
        font.pixelSize: 12
        font.weight: Font.DemiBold
    }
    QmTapArea {
        anchors.fill: parent
        ringRadius: height / 2
        ringColor: "white"
        name: pill.following ? "Following" : "Follow"
        onTapped: followState.toggle()
    }
}
