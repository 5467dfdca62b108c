import QtQuick
import Quillmere

// "Talk about this": opens the card's chat thread with the agent (TalkAbout). While an
// opening runs anywhere the button is disabled; a failed opening shows its words under
// the button for 4 s.
Column {
    id: talk
    // The card: "approval" (an event id), "post_draft" (a review id) or "loop".
    property string kind: "approval"
    property string cardId: ""
    // Closes the sheet the button is on once the conversation is known.
    property bool closeSheet: false
    property bool inSheet: false
    property string label: "Talk about this"

    objectName: "talk_about"
    spacing: 4

    ActivityButton {
        objectName: "talk_about_button"
        kind: "text"
        icon: "\uf086"
        label: talk.label
        action: TalkAbout.opening ? null : function() { TalkAbout.talk(talk.cardId, talk.kind, talk.closeSheet, talk.inSheet) }
    }
    TalkAboutNotice { width: talk.width }
}
