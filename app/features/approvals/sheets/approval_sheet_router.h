#pragma once
// The one way into the approval sheets: every action-required item the person opens
// (from a card of the activity board, a post draft card in the chat) goes through
// ApprovalSheetRouter::openApprovalSheet, which picks the sheet that fits it. The first
// rule that holds decides:
//   1. an agent decision (ActionRequiredItem::isAgentDecision): the decision sheet;
//   2. a finished song to review (isMusicReady): the music review sheet;
//   3. an idea to shape (isIdeaProposal): the idea review sheet;
//   4. an interaction to allow: the interaction sheet;
//   5. a journal entry the agent drafted (isJournalEntryDraft): the journal entry sheet;
//   6. anything else: the social post sheet.
//
// From QML: ApprovalSheets.open(eventMap) with the event as its stored map (the
// item's toJson or the chat's row of it).

#include "models/publishing/action_required_item.h"
#include "widgets/dialogs/dialog_host.h"

#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>

#include <qcoro/qcorotask.h>

class QJSEngine;
class QQmlEngine;

namespace qm {

enum class ApprovalSheetKind { decision, musicReview, ideaReview, interaction, journalEntry, socialPost };

// "decision", "music_review", "idea_review", "interaction", "journal_entry", "social_post".
QString approvalSheetKindName(ApprovalSheetKind kind);

// What the idea sheet's buttons do; a missing one does nothing.
struct IdeaSheetActions {
    std::function<void()> onDiscuss;
    std::function<void()> onGenerate;
    std::function<void()> onReject;
};

class ApprovalSheetRouter {
public:
    static constexpr const char *kPlaceholderView = "features/approvals/sheets/ApprovalPlaceholderSheet.qml";

    static ApprovalSheetKind choose(const ActionRequiredItem &item);
    // A content suggestion in the "review" stage whose format, lower-cased, is "music".
    static bool isMusicReady(const ActionRequiredItem &item);
    // A content suggestion that is not a finished song.
    static bool isIdeaProposal(const ActionRequiredItem &item);
    // A review id that, lower-cased, begins "story-" but not "story-reminder-".
    static bool isJournalEntryDraft(const ActionRequiredItem &item);
    // The name of a sheet that is not in this version, and the words of its placeholder.
    static QString sheetTitle(ApprovalSheetKind kind);
    static QString unavailableWords(ApprovalSheetKind kind);

    // Opens the sheet that fits the item; completes when it closes (at once for the
    // music review sheet, and when nothing could be shown).
    static QCoro::Task<void> openApprovalSheet(ActionRequiredItem item, IdeaSheetActions actions = {},
                                               QQuickItem *place = nullptr);
    // The same, giving the route of the sheet shown (nullptr when none could be).
    static DialogRoute *open(const ActionRequiredItem &item, const IdeaSheetActions &actions = {},
                             QQuickItem *place = nullptr);
};

// QML singleton ApprovalSheets.
class ApprovalSheetsQml : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ApprovalSheets)
    QML_SINGLETON

public:
    static ApprovalSheetsQml *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    // Opens the sheet of an event map on the root navigator's place; false when the map
    // is no event or nothing could be shown.
    Q_INVOKABLE bool open(const QVariantMap &event);
    // The sheet an event map would open (approvalSheetKindName), empty for no event.
    Q_INVOKABLE QString kindOf(const QVariantMap &event) const;
};

} // namespace qm
