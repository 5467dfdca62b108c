#pragma once
// The social post drafts a conversation is about, as a short section of the agent's
// system prompt: each draft's id, platforms, state and text, so the agent can refer
// to a draft by its id. Drafts are read from users/{uid}/social_post_drafts/{id}.

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

namespace qm {

class PostDraftContext {
public:
    static constexpr int kMaxDrafts = 3;
    static constexpr int kMaxTextChars = 1200;
    static constexpr qint64 kReadLimitMs = 3'000;
    static constexpr const char *kHeading = "## POST DRAFTS IN THIS CONVERSATION\n";

    // The section for the first three non-blank ids whose drafts exist, or "" (no
    // person, no draft, a store failure or reads slower than 3 s). Never fails.
    static QCoro::Task<QString> build(QStringList draftIds);

    // One draft: "- draft_id: <id> · <platforms or Post> · <state>\n" and its text,
    // each line indented by two spaces.
    static QString render(const QString &draftId, const QVariantMap &draft);

    // The state word of a draft's status.
    static QString stateWord(const QString &status);
};

} // namespace qm
