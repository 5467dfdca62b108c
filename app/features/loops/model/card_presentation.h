#pragma once
// The fixed English words a card shows on the board, the Today screen, the run sheet
// and the request rows: its title, whether it counts as archived and why it may not be
// archived yet, the labels of its main and editor buttons. None of them goes through
// the translation table. Every function is a pure reading of the card (and the time,
// where the run's state depends on it).
//
// Titles are cut on whole characters (code points), never inside a surrogate pair.

#include "features/loops/model/loop.h"
#include "features/loops/model/time/activity_clock.h"

#include <QString>

namespace qm {

class CardPresentation {
public:
    // The title to show: the card's own title unless it says nothing ("Untitled",
    // "New board"...), in which case the first sentence of the run's prompt or of the
    // agent task's prompt stands in for it. A card delegated by another run shows the
    // content it makes, else a quoted document name in its text, else its first
    // sentence. "Run <tool>(" and "Run <tool>?" titles are put in words.
    static QString title(const Loop &card);

    // Filed, with no run under way and no question waiting on the person.
    static bool isArchived(const Loop &card);
    // Why the card cannot be archived now; empty when it can. The store and the board
    // refuse archiving with this text.
    static QString archiveBlockReason(const Loop &card);

    // The card's conversation belongs to an editor window (board, image, video, studio
    // or music) rather than to the agent chat.
    static bool chatLivesInEditor(const Loop &card);
    // "Open music", "Open video", "Open board", "Open image" or "Open editor".
    static QString editorLabel(const Loop &card);
    // The label of the card's main button ("View details", "Review idea", "Add to my
    // tasks", "Review request", "Review & resume", "View result", "View task" or "View
    // progress").
    static QString primaryLabel(const Loop &card, const LoopTime &now = ActivityClock::now());

    // The first sentence of a text: trimmed, up to the first line break or the first
    // white space after ".", "!" or "?", trimmed again.
    static QString firstSentence(const QString &text);
    // A title of more than 120 characters becomes its first 117 characters, trailing
    // white space removed, and "…".
    static QString cutTitle(const QString &text);
};

// A leading "Run <tool>" followed by "(" or by a final "?" in words: "Run img_generate
// (...)" reads "Generate an image (...)", "Run export_clip?" reads "Run export clip?".
// Any other text is given back unchanged.
QString permissionTitle(const QString &text);

// A backend's reason why an action waits for approval, in plain words.
QString plainReason(const QString &text);

} // namespace qm
