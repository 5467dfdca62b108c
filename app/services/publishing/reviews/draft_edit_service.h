#pragma once
// Saving the person's edits of a post draft and asking for its approval. The edited
// text goes into the draft (users/{uid}/social_post_drafts/{draftId}: "title",
// "content", "body", "platforms") and into each action-required event that reviews
// it (an event whose "review_id" or "reviewId" is the draft id: "title",
// "description", "body", "selectedPlatforms"), each with "updated_at" (server time)
// and "last_edited_by" "user"; one write batch per event, so an event and the draft
// change together or not at all. Nothing here throws: failures answer false or a
// sentence for the person, with a debug line.

#include <QString>
#include <QStringList>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class DraftEditService {
public:
    static constexpr const char *kRequestApprovalPath = "/api/studio/social-draft/request-approval";
    static constexpr qint64 kRequestTimeoutMs = 30'000;
    // Events looked up per key.
    static constexpr int kEventLookupLimit = 5;

    // Saves the edited text into the draft and every event of it; true when every
    // write was stored. False without a signed-in person or a draft id.
    static QCoro::Task<bool> saveDraftText(QString text, QString draftId, QStringList platforms,
                                           std::optional<QString> title);
    // One batch: the event eventId (when given) and the draft reviewId (when given).
    static QCoro::Task<bool> saveTextEdits(QString text, QString eventId, QStringList platforms, QString reviewId,
                                           std::optional<QString> title);
    // Asks the website to raise the draft's approval: none when accepted, else the
    // sentence to show.
    static QCoro::Task<std::optional<QString>> requestApproval(QString draftId);
};

} // namespace qm
