import QtQuick
import Quillmere

// The foot of a paged library: a spinner while a page loads, "Load older" while more
// exist, else "That's everything" with the summary.
Item {
    id: footer
    property bool loadingMore: false
    property bool hasMore: false
    property string summary
    signal loadMore()
    height: footer.loadingMore ? 56 : footer.hasMore ? 48 : 56

    QmSpinner {
        objectName: "pageFooterSpinner"
        anchors.centerIn: parent
        visible: footer.loadingMore
        width: 20
        height: 20
        strokeWidth: 2
        color: AppTheme.accentColor
    }
    Row {
        objectName: "pageFooterLoadOlder"
        anchors.centerIn: parent
        visible: !footer.loadingMore && footer.hasMore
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
        TapHandler { onTapped: footer.loadMore() }
    }
    Text {
        objectName: "pageFooterEnd"
        anchors.centerIn: parent
        visible: !footer.loadingMore && !footer.hasMore
        text: "That's everything · " + footer.summary
        color: AppTheme.textHint
        font.family: AppTheme.fontFamily
        font.pixelSize: 12
    }
}
