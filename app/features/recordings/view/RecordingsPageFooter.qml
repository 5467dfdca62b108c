import QtQuick
import Quillmere

// The foot of a paged library: a spinner while a page loads, "Load older" while more
// exist, else "That's everything" with the summary. What it shows sits centred with 18
// above and below, the "Load older" button with 6.
Item {
    id: footer
    property bool loadingMore: false
    property bool hasMore: false
    property string summary
    signal loadMore()
    readonly property Item shown: footer.loadingMore ? spinner : footer.hasMore ? loadOlder : end
    readonly property real padding: footer.shown === loadOlder ? 6 : 18
    height: footer.shown.height + 2 * footer.padding

    QmSpinner {
        id: spinner
        objectName: "pageFooterSpinner"
        anchors.centerIn: parent
        visible: footer.loadingMore
        width: 20
        height: 20
        strokeWidth: 2
        color: AppTheme.accentColor
    }
    // A text button: its label and icon on a 36 high tap area.
    Item {
        id: loadOlder
        objectName: "pageFooterLoadOlder"
        anchors.centerIn: parent
        visible: !footer.loadingMore && footer.hasMore
        width: label.width + 16
        height: 36
        Row {
            id: label
            anchors.centerIn: parent
            spacing: 6
            Text {
                text: "\uf1da"
                color: AppTheme.accentColor
                font.family: AppTheme.iconFontFamily
                font.styleName: "Solid"
                font.pixelSize: 13
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: "Load older"
                color: AppTheme.accentColor
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
        }
        TapHandler { onTapped: footer.loadMore() }
    }
    Text {
        id: end
        objectName: "pageFooterEnd"
        anchors.centerIn: parent
        visible: !footer.loadingMore && !footer.hasMore
        text: "That's everything · " + footer.summary
        color: AppTheme.textHint
        font.family: AppTheme.fontFamily
        font.pixelSize: 12
    }
}
