#include "features/approvals/sheets/approval_sheet_router.h"

#include "features/approvals/sheets/decisions/agent_decision_sheet.h"
#include "features/approvals/sheets/decisions/interaction_approval_sheet.h"
#include "features/approvals/sheets/decisions/journal_entry_sheet.h"
#include "features/approvals/sheets/reviews/music_review_sheet.h"
#include "features/approvals/sheets/reviews/review_idea_sheet.h"
#include "features/approvals/sheets/sheet_route.h"
#include "features/approvals/sheets/social_post/social_post_sheet.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace qm {

QString approvalSheetKindName(ApprovalSheetKind kind) {
    switch (kind) {
    case ApprovalSheetKind::decision:
        return QStringLiteral("decision");
    case ApprovalSheetKind::musicReview:
        return QStringLiteral("music_review");
    case ApprovalSheetKind::ideaReview:
        return QStringLiteral("idea_review");
    case ApprovalSheetKind::interaction:
        return QStringLiteral("interaction");
    case ApprovalSheetKind::journalEntry:
        return QStringLiteral("journal_entry");
    case ApprovalSheetKind::socialPost:
        break;
    }
    return QStringLiteral("social_post");
}

bool ApprovalSheetRouter::isMusicReady(const ActionRequiredItem &item) {
    return item.widgetType == ActionWidgetType::contentSuggestion &&
           item.config.stage.value_or(QString()) == QLatin1String("review") &&
           item.config.format.value_or(QString()).toLower() == QLatin1String("music");
}

bool ApprovalSheetRouter::isIdeaProposal(const ActionRequiredItem &item) {
    return item.widgetType == ActionWidgetType::contentSuggestion && !isMusicReady(item);
}

bool ApprovalSheetRouter::isJournalEntryDraft(const ActionRequiredItem &item) {
    const QString review = item.reviewId.toLower();
    return review.startsWith(QLatin1String("story-")) && !review.startsWith(QLatin1String("story-reminder-"));
}

ApprovalSheetKind ApprovalSheetRouter::choose(const ActionRequiredItem &item) {
    if (item.isAgentDecision())
        return ApprovalSheetKind::decision;
    if (isMusicReady(item))
        return ApprovalSheetKind::musicReview;
    if (isIdeaProposal(item))
        return ApprovalSheetKind::ideaReview;
    if (item.widgetType == ActionWidgetType::interactionApproval)
        return ApprovalSheetKind::interaction;
    if (isJournalEntryDraft(item))
        return ApprovalSheetKind::journalEntry;
    return ApprovalSheetKind::socialPost;
}

QString ApprovalSheetRouter::sheetTitle(ApprovalSheetKind kind) {
    switch (kind) {
    case ApprovalSheetKind::musicReview:
        return QStringLiteral("Music review");
    case ApprovalSheetKind::ideaReview:
        return QStringLiteral("Idea review");
    case ApprovalSheetKind::socialPost:
        return QStringLiteral("Post review");
    case ApprovalSheetKind::decision:
        return QStringLiteral("Decision");
    case ApprovalSheetKind::interaction:
        return QStringLiteral("Interaction review");
    case ApprovalSheetKind::journalEntry:
        break;
    }
    return QStringLiteral("Journal Entry Review");
}

QString ApprovalSheetRouter::unavailableWords(ApprovalSheetKind kind) {
    return QStringLiteral("The ") + sheetTitle(kind).toLower() +
           QStringLiteral(" sheet is not available in this version yet. Nothing was answered: it still waits "
                          "for you.");
}

DialogRoute *ApprovalSheetRouter::open(const ActionRequiredItem &item, const IdeaSheetActions &actions,
                                       QQuickItem *place) {
    const ApprovalSheetKind kind = choose(item);
    switch (kind) {
    case ApprovalSheetKind::decision:
        return AgentDecisionSheetModel::open(item, place);
    case ApprovalSheetKind::interaction:
        return InteractionApprovalSheetModel::open(item, place);
    case ApprovalSheetKind::journalEntry:
        return JournalEntrySheetModel::open(item, place);
    case ApprovalSheetKind::socialPost:
        return SocialPostApprovalSheetModel::open(item, place);
    case ApprovalSheetKind::ideaReview:
        return ReviewIdeaSheetModel::open(item, {actions.onDiscuss, actions.onGenerate, actions.onReject}, place);
    case ApprovalSheetKind::musicReview:
        return MusicReviewSheetModel::open(item, place);
    }
    log::debug(QStringLiteral("approval-sheets"), QStringLiteral("no sheet yet for ") + approvalSheetKindName(kind));
    return SheetRoute::open(place, QString::fromLatin1(kPlaceholderView), nullptr,
                            {{QStringLiteral("kind"), approvalSheetKindName(kind)},
                             {QStringLiteral("title"), sheetTitle(kind)},
                             {QStringLiteral("message"), unavailableWords(kind)}});
}

QCoro::Task<void> ApprovalSheetRouter::openApprovalSheet(ActionRequiredItem item, IdeaSheetActions actions,
                                                         QQuickItem *place) {
    QPointer<DialogRoute> route = open(item, actions, place);
    if (choose(item) == ApprovalSheetKind::musicReview)
        co_return;
    co_await SheetRoute::closed(route);
}

ApprovalSheetsQml *ApprovalSheetsQml::create(QQmlEngine *, QJSEngine *) {
    ApprovalSheetsQml *self = &StaticService<ApprovalSheetsQml>::instance();
    QJSEngine::setObjectOwnership(self, QJSEngine::CppOwnership);
    return self;
}

bool ApprovalSheetsQml::open(const QVariantMap &event) {
    std::optional<ActionRequiredItem> item;
    try {
        item = ActionRequiredItem::fromJson(event);
    } catch (const ActionRequiredFormatError &) {
        return false;
    }
    // An event that names neither itself nor what it reviews has nothing to answer.
    if (!item || (item->eventId.trimmed().isEmpty() && item->reviewId.trimmed().isEmpty()))
        return false;
    return ApprovalSheetRouter::open(*item) != nullptr;
}

QString ApprovalSheetsQml::kindOf(const QVariantMap &event) const {
    try {
        const std::optional<ActionRequiredItem> item = ActionRequiredItem::fromJson(event);
        return item ? approvalSheetKindName(ApprovalSheetRouter::choose(*item)) : QString();
    } catch (const ActionRequiredFormatError &) {
        return QString();
    }
}

} // namespace qm
