#pragma once
// What waits on the person in the approval queue, put on the activity board as cards.
// The queue holds gates and questions an agent asks, content ideas, interactions with
// other accounts, journal-entry drafts and social post drafts. `merge` lays the queue
// over the stored cards: a stored card that already carries a request takes the
// request's context, and every other request the person can act on becomes a virtual
// card (id "ar_" and the event id) after the stored ones. A virtual card is an ordinary
// `Loop` that is never stored; the board, its rows, the run sheet and the activity
// light read it like any other card. `toLoop` makes the virtual card of one request.
//
// Stateless: every call builds new cards from its inputs and never changes them.
// Missing fields never fail; absent texts count as empty. Texts are cut on whole
// characters (code points), never inside a surrogate pair.

#include "features/loops/model/loop.h"
#include "models/publishing/action_required_item.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace qm {

class ApprovalCards {
public:
    // The person's social post drafts that wait for approval, by document id.
    using Drafts = QHash<QString, QVariantMap>;

    // The stored cards in the caller's order (those carrying a queued request with the
    // request's context laid over their own), then one virtual card per request of the
    // queue, in queue order, that no card carries yet, is not still being generated and
    // is not kept off the board. Of several requests with one event id the first counts.
    static QList<Loop> merge(const QList<Loop> &cards, const QList<ActionRequiredItem> &queue,
                             const Drafts &drafts = {});

    // The virtual card of a request; `draft` is the stored post draft it reviews, if any.
    static Loop toLoop(const ActionRequiredItem &item, const std::optional<QVariantMap> &draft = std::nullopt);

    // A social post draft to approve: a request of the kind "draft" whose review id
    // begins "draft-" (any case).
    static bool isPostApproval(const ActionRequiredItem &item);

private:
    // decide: the person decides now (the card is committed and its run needs input);
    // suggest: an idea offered (a proposal without a run); inFlight: still being
    // generated (no card).
    enum class Verdict { decide, suggest, inFlight };

    // "gate", "question", "idea", "intr", "story" or "draft".
    static QString _kindOf(const ActionRequiredItem &item);
    static Verdict _verdictFor(const ActionRequiredItem &item);
    static bool _needsDecision(const ActionRequiredItem &item);
    // The configuration's stage, trimmed and lower-cased.
    static QString _stage(const ActionRequiredItem &item);
    // "video", "image", "carousel", "music" or "text"; empty when none is named.
    static QString _mediaType(const ActionRequiredItem &item);
    // A draft field as trimmed text; empty without the draft or the field.
    static QString _draftText(const std::optional<QVariantMap> &draft, const char *key);
    static QString _text(const ActionRequiredItem &item, const std::optional<QVariantMap> &draft);
    static QString _note(const ActionRequiredItem &item, const QString &text, const std::optional<QVariantMap> &draft);
    static QString _needsLine(const ActionRequiredItem &item, const std::optional<QVariantMap> &draft);
    static QString _assigneeFor(const ActionRequiredItem &item, const QString &mediaType);
    static QString _sourceRefFor(const ActionRequiredItem &item);
    static QString _idFor(const ActionRequiredItem &item);
};

} // namespace qm
