#include "features/loops/model/board/approval_cards.h"

#include "features/loops/model/activity_contract.h"
#include "features/loops/model/board/post_review.h"
#include "features/loops/model/card_context.h"
#include "features/loops/model/card_presentation.h"
#include "foundation/values.h"
#include "utils/code_points.h"

#include <QSet>
#include <QVariantList>

namespace qm {

namespace {

constexpr qsizetype kApprovalCardsTextLimit = 280;
constexpr qsizetype kApprovalCardsNoteLimit = 2000;

// A configuration text as the cards compare it.
QString approvalCardsWord(const std::optional<QString> &text) { return text.value_or(QString()).trimmed().toLower(); }

QString approvalCardsTrimmed(const std::optional<QString> &text) { return text.value_or(QString()).trimmed(); }

// A journal-entry draft: a review id beginning "story-" that is no journal reminder.
bool approvalCardsIsJournalDraft(const ActionRequiredItem &item) {
    const QString review = item.reviewId.toLower();
    return review.startsWith(QLatin1String("story-")) && !review.startsWith(QLatin1String("story-reminder-"));
}

// The context the request's own record names (its "context", its top-level fields and
// its configuration, which may have arrived as JSON text).
QVariantMap approvalCardsItemContext(const ActionRequiredItem &item) {
    QVariantMap source = item.raw;
    source.insert(QStringLiteral("widgetConfig"), item.widgetConfig);
    return CardContext::read({source});
}

// The draft's "platforms" when it is a non-empty list, else the request's own.
QVariantList approvalCardsPlatforms(const ActionRequiredItem &item, const std::optional<QVariantMap> &draft) {
    if (draft) {
        const QVariant platforms = draft->value(QStringLiteral("platforms"));
        if (isList(platforms) && !listOf(platforms).isEmpty())
            return listOf(platforms);
    }
    QVariantList out;
    for (const QString &platform : item.selectedPlatforms)
        out << platform;
    return out;
}

// A leading "review social post:" (any case) and the white space after it removed.
QString approvalCardsWithoutReviewPrefix(const QString &text) {
    static const QLatin1String prefix("review social post:");
    if (!text.startsWith(prefix, Qt::CaseInsensitive))
        return text;
    return text.mid(prefix.size()).trimmed();
}

} // namespace

// ---- kinds and verdicts ------------------------------------------------------------

QString ApprovalCards::_kindOf(const ActionRequiredItem &item) {
    const QString review = item.reviewId.toLower();
    if (review.startsWith(QLatin1String("gate-")) || item.config.approvalKind)
        return QStringLiteral("gate");
    if (item.isAgentDecision())
        return QStringLiteral("question");
    if (item.widgetType == ActionWidgetType::contentSuggestion)
        return QStringLiteral("idea");
    if (review.startsWith(QLatin1String("intr-")))
        return QStringLiteral("intr");
    if (approvalCardsIsJournalDraft(item))
        return QStringLiteral("story");
    if (review.startsWith(QLatin1String("idea-")))
        return QStringLiteral("idea");
    return QStringLiteral("draft");
}

ApprovalCards::Verdict ApprovalCards::_verdictFor(const ActionRequiredItem &item) {
    const bool generating = item.status.trimmed().toLower() == QLatin1String("generating");
    if (_kindOf(item) != QLatin1String("idea"))
        return generating ? Verdict::inFlight : Verdict::decide;
    const QString stage = _stage(item);
    if (stage == QLatin1String("review") || stage == QLatin1String("storyboarding"))
        return Verdict::decide;
    if (stage == QLatin1String("generating") || generating)
        return Verdict::inFlight;
    return Verdict::suggest;
}

bool ApprovalCards::_needsDecision(const ActionRequiredItem &item) { return _verdictFor(item) == Verdict::decide; }

bool ApprovalCards::isPostApproval(const ActionRequiredItem &item) {
    return _kindOf(item) == QLatin1String("draft") && item.reviewId.toLower().startsWith(QLatin1String("draft-"));
}

QString ApprovalCards::_stage(const ActionRequiredItem &item) { return approvalCardsWord(item.config.stage); }

QString ApprovalCards::_mediaType(const ActionRequiredItem &item) {
    static const QStringList known{QStringLiteral("video"), QStringLiteral("image"), QStringLiteral("carousel"),
                                   QStringLiteral("music"), QStringLiteral("text")};
    for (const auto &value : {item.config.format, item.config.mediaType, item.config.contentType}) {
        const QString word = approvalCardsWord(value);
        if (known.contains(word))
            return word;
    }
    return {};
}

// ---- words -------------------------------------------------------------------------

QString ApprovalCards::_draftText(const std::optional<QVariantMap> &draft, const char *key) {
    return draft ? textOrNumber(draft->value(QLatin1String(key))).trimmed() : QString();
}

QString ApprovalCards::_text(const ActionRequiredItem &item, const std::optional<QVariantMap> &draft) {
    if (isPostApproval(item)) {
        QString body;
        for (const QString &candidate :
             {_draftText(draft, "content"), _draftText(draft, "description"), item.description, item.body}) {
            if (!candidate.trimmed().isEmpty()) {
                body = candidate;
                break;
            }
        }
        const QString title = draft ? _draftText(draft, "title") : item.title;
        return PostReview::postTitle(title, body);
    }
    for (const QString &candidate : {approvalCardsTrimmed(item.config.hook), item.title, item.body, item.description}) {
        const QString text = candidate.trimmed();
        if (!text.isEmpty())
            return permissionTitle(firstCodePoints(text, kApprovalCardsTextLimit));
    }
    const QString kind = _kindOf(item);
    if (kind == QLatin1String("intr"))
        return QStringLiteral("An interaction is waiting");
    if (kind == QLatin1String("story"))
        return QStringLiteral("A journal entry is waiting");
    if (kind == QLatin1String("idea"))
        return QStringLiteral("An idea is waiting");
    return QStringLiteral("Something is waiting for you");
}

QString ApprovalCards::_note(const ActionRequiredItem &item, const QString &text,
                             const std::optional<QVariantMap> &draft) {
    QString draftWords = _draftText(draft, "content");
    if (draftWords.isEmpty())
        draftWords = _draftText(draft, "description");
    for (const QString &candidate :
         {approvalCardsTrimmed(item.config.angle), draftWords, item.body, item.description}) {
        const QString note = approvalCardsWithoutReviewPrefix(candidate.trimmed());
        if (!note.isEmpty() && note != text)
            return firstCodePoints(note, kApprovalCardsNoteLimit);
    }
    return {};
}

QString ApprovalCards::_needsLine(const ActionRequiredItem &item, const std::optional<QVariantMap> &draft) {
    if (!item.lastError.trimmed().isEmpty())
        return QStringLiteral("Last attempt failed — tap to retry");
    if (isPostApproval(item)) {
        QString avatarName = _draftText(draft, "avatarName");
        if (avatarName.isEmpty())
            avatarName = item.avatarName;
        const QVariant placement = draft ? draft->value(QStringLiteral("placement")) : QVariant();
        const std::optional<QDateTime> time =
            draft ? PostReview::postTime(draft->value(QStringLiteral("scheduled_time"))) : std::nullopt;
        return PostReview::metaLine(avatarName, placement, approvalCardsPlatforms(item, draft), time);
    }
    const QString kind = _kindOf(item);
    if (kind == QLatin1String("question")) {
        const QString question = item.description.trimmed();
        return question.isEmpty() ? QStringLiteral("Answer the agent question") : question;
    }
    if (kind == QLatin1String("gate")) {
        const QString reason = plainReason(item.description);
        return reason.trimmed().isEmpty() ? QStringLiteral("Approve this step?") : reason;
    }
    if (kind == QLatin1String("idea")) {
        return _stage(item) == QLatin1String("storyboarding") ? QStringLiteral("Storyboard the shots")
                                                              : QStringLiteral("Ready — review and publish");
    }
    if (kind == QLatin1String("intr")) {
        const QString type = approvalCardsWord(item.config.interactionType);
        if (type == QLatin1String("dm"))
            return QStringLiteral("Send this DM?");
        if (type == QLatin1String("comment"))
            return QStringLiteral("Post this comment?");
        if (type == QLatin1String("like"))
            return QStringLiteral("Like this post?");
        if (type == QLatin1String("repost"))
            return QStringLiteral("Repost this?");
        if (type == QLatin1String("follow"))
            return QStringLiteral("Follow them?");
        return QStringLiteral("Approve this interaction?");
    }
    if (kind == QLatin1String("story"))
        return QStringLiteral("Review this journal entry");
    return QStringLiteral("Review and publish");
}

// ---- the virtual card --------------------------------------------------------------

QString ApprovalCards::_assigneeFor(const ActionRequiredItem &item, const QString &mediaType) {
    const QString kind = _kindOf(item);
    const QString avatar = item.avatarId.trimmed();
    if (kind == QLatin1String("intr") || kind == QLatin1String("story"))
        return avatar;
    const QString agent = approvalCardsTrimmed(item.config.agentId);
    if (!agent.isEmpty())
        return agent;
    if (mediaType == QLatin1String("video") || mediaType == QLatin1String("music"))
        return mediaType;
    if (mediaType == QLatin1String("image") || mediaType == QLatin1String("carousel"))
        return QStringLiteral("image");
    return avatar;
}

QString ApprovalCards::_sourceRefFor(const ActionRequiredItem &item) {
    return _kindOf(item) + QLatin1Char(':') + item.eventId.trimmed();
}

QString ApprovalCards::_idFor(const ActionRequiredItem &item) { return QStringLiteral("ar_") + item.eventId.trimmed(); }

Loop ApprovalCards::toLoop(const ActionRequiredItem &item, const std::optional<QVariantMap> &draft) {
    const QString kind = _kindOf(item);
    const bool decide = _needsDecision(item);
    const QString mediaType = _mediaType(item);
    const QString conversationId = approvalCardsTrimmed(item.config.conversationId);

    Loop card;
    card.id = _idFor(item);
    card.text = _text(item, draft);
    card.kind = kind == QLatin1String("intr") ? QStringLiteral("voice") : QStringLiteral("create");
    card.note = _note(item, card.text, draft);
    card.state = decide ? QStringLiteral("committed") : QStringLiteral("proposed");
    card.origin = QStringLiteral("pipeline");
    card.hasTime = false;
    card.repeatFreq = QStringLiteral("none");
    card.sourceRef = _sourceRefFor(item);
    card.conversationId = conversationId;
    if (item.createdAt)
        card.createdAt = LoopTime::fromDateTime(*item.createdAt);
    card.assignee = _assigneeFor(item, mediaType);
    card.avatarId = item.avatarId.trimmed();
    card.system = false;
    card.filed = false;
    card.mediaType = mediaType;
    card.context =
        CardContext::read({approvalCardsItemContext(item),
                           QVariantMap{{QStringLiteral("sourceAgent"), item.sourceAgent},
                                       {QStringLiteral("avatarId"), item.avatarId},
                                       {QStringLiteral("avatarName"), item.avatarName},
                                       {QStringLiteral("agentId"), item.config.agentId.value_or(QString())}}});
    if (!decide)
        return card;

    QVariantMap run{{QStringLiteral("status"), QStringLiteral("needs_input")},
                    {QStringLiteral("needs"), _needsLine(item, draft)}};
    if (card.createdAt)
        run.insert(QStringLiteral("asked_at"), card.createdAt->text());
    if (isPostApproval(item)) {
        QStringList platforms;
        for (const QVariant &platform : approvalCardsPlatforms(item, draft)) {
            const QString text = textOrNumber(platform).trimmed();
            if (!text.isEmpty())
                platforms << text;
        }
        run.insert(QStringLiteral("post_card"), true);
        run.insert(QStringLiteral("post_platforms"), platforms);
    }
    if (kind == QLatin1String("idea"))
        run.insert(QStringLiteral("idea_stage"), _stage(item));
    if (!conversationId.isEmpty())
        run.insert(QStringLiteral("conversation_id"), conversationId);
    const std::pair<const char *, std::optional<QString>> links[] = {{"editor_url", item.config.editorUrl},
                                                                     {"project_id", item.config.projectId},
                                                                     {"agent_id", item.config.agentId}};
    for (const auto &[key, value] : links) {
        const QString text = approvalCardsTrimmed(value);
        if (!text.isEmpty())
            run.insert(QLatin1String(key), text);
    }
    card.run = run;
    return card;
}

// ---- merging with the stored cards -------------------------------------------------

QList<Loop> ApprovalCards::merge(const QList<Loop> &cards, const QList<ActionRequiredItem> &queue,
                                 const Drafts &drafts) {
    QSet<QString> covered;
    for (const Loop &card : cards) {
        const QString approval = card.approvalEventId();
        if (!approval.isEmpty())
            covered.insert(approval);
        if (!card.isOpen())
            continue;
        if (card.runHasAnswerableApproval())
            covered.insert(card.runNeedsEventId());
        for (const QString &eventId : card.runQueuedEventIds())
            covered.insert(eventId);
    }

    QHash<QString, qsizetype> byEventId;
    for (qsizetype i = 0; i < queue.size(); ++i)
        byEventId.insert(queue.at(i).eventId.trimmed(), i);

    QList<Loop> out;
    out.reserve(cards.size() + queue.size());
    for (const Loop &card : cards) {
        QString key = card.approvalEventId();
        if (key.isEmpty())
            key = card.runNeedsEventId();
        const auto found = key.isEmpty() ? byEventId.constEnd() : byEventId.constFind(key);
        if (found == byEventId.constEnd()) {
            out << card;
            continue;
        }
        const ActionRequiredItem &item = queue.at(*found);
        LoopChanges changes;
        changes.context = CardContext::read({approvalCardsItemContext(item),
                                             QVariantMap{{QStringLiteral("sourceAgent"), item.sourceAgent},
                                                         {QStringLiteral("avatarId"), item.avatarId},
                                                         {QStringLiteral("avatarName"), item.avatarName}},
                                             card.displayContext()});
        out << card.copyWith(changes);
    }

    QSet<QString> seen;
    for (const ActionRequiredItem &item : queue) {
        const QString eventId = item.eventId.trimmed();
        if (eventId.isEmpty() || seen.contains(eventId))
            continue;
        seen.insert(eventId);
        if (covered.contains(eventId) || _verdictFor(item) == Verdict::inFlight ||
            ActivityContract::eventIsOffBoard(item.reviewId.toLower()))
            continue;
        const auto draft = drafts.constFind(item.reviewId);
        out << toLoop(item, draft == drafts.constEnd() ? std::nullopt : std::optional<QVariantMap>(*draft));
    }
    return out;
}

} // namespace qm
