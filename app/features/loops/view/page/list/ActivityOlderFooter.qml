import QtQuick
import Quillmere

// "Load older cards" (reading "Loading…" and disabled while a page loads) and, under
// it, the message of a failed page.
Column {
    id: footer
    required property ActivityPageModel activity
    property bool centred: true
    objectName: "activity_older"
    spacing: 4
    topPadding: 8
    bottomPadding: 8

    ActivityButton {
        objectName: "load_older"
        visible: footer.activity.hasMore
        kind: "text"
        label: footer.activity.loadingOlder ? "Loading…" : "Load older cards"
        buttonHeight: 36
        action: footer.activity.loadingOlder ? null : function() { footer.activity.loadOlder() }
    }
    Text {
        objectName: "older_error"
        visible: footer.activity.olderError.length > 0
        text: footer.activity.olderError
        color: AppTheme.textSecondary
        font.family: AppTheme.fontFamily
        font.pixelSize: 13
    }
}
