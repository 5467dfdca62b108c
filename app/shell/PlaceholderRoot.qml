import QtQuick

// Placeholder root until the application's own root view arrives.
Rectangle {
    objectName: "placeholderRoot"
    color: "#08111D"
    Text {
        objectName: "placeholderTitle"
        anchors.centerIn: parent
        text: "Quillmere"
        color: "#F4F6FA"
        font.pixelSize: 32
    }
}
