#pragma once
// The post draft card's reading of a draft document: its text, where it stands and
// the names of its platforms. The chat screen, the one-line stub of a draft's earlier
// occurrences and the agent's summary of a conversation's drafts read drafts the same
// way.

#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace qm {

class PostDraftCard {
public:
    PostDraftCard() = delete;

    // The first of "content", "body", "caption", "description" that is a text with
    // non-blank content, untrimmed; empty when none.
    static QString textOf(const QVariantMap &draft);
    // The draft's status, lower-cased and trimmed, as one of "posted", "posting",
    // "partial", "failed", "scheduled", "approval", or empty for anything else.
    static QString recordState(const QString &status);
    // The display names of the platform keys joined with " + " (unknown keys shown
    // trimmed, empty ones dropped, repeats removed).
    static QString platformLabel(const QStringList &platforms);
};

} // namespace qm
