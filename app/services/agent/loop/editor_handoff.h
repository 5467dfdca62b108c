#pragma once
// Rules for a round of the agent loop that handed production work to the person's
// web editors (board, image editor, video editor, music editor) through ask_editor.
// Such a round does not go on talking: the turn ends after it with a short summary
// of what started, what waits for the person's OK and what was not handed off,
// unless one repair attempt is worth making. Also: what the run failure ledger of a
// card run learns about editor steps, and whether a production request itself names
// one editor and one document.
//
// Plain functions; the patterns are compiled once and shared.

#include "foundation/run_context.h"
#include "services/agent/contract/failure.h"

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace qm {

// The editor kind and document id a request names.
struct EditorRequestTarget {
    QString kind; // "board", "image", "studio" or "music"
    QString docId;
    bool operator==(const EditorRequestTarget &) const = default;
};

class EditorHandoff {
public:
    // The system message given when every hand-off of a one-after-another round
    // answered that it was not an editor job.
    static const QString &notAnEditorJobNote();
    // The one repair note of a turn.
    static const QString &repairNote();

    // "started" true and neither "ok" nor "success" false.
    static bool handoffAccepted(const QVariantMap &result);
    // "awaiting_approval" true with a non-empty "approval_id".
    static bool waitsOnCard(const QVariantMap &result);
    // Every result's "error" begins with "Not an editor job" (and there is one).
    static bool allNotEditorJobs(const QList<QVariantMap> &results);

    // The noun of an "editor" kind: "board", "image editor", "video editor",
    // "music editor", else "editor".
    static QString editorNoun(const QString &kind);

    // The summary that ends the turn after a hand-off round.
    static QString editorHandoffSummary(const QList<QVariantMap> &results, const QString &request);
    // Whether the summary ends the turn as its answer (something started or waits on
    // a card) rather than as an error.
    static bool summaryIsAnswer(const QList<QVariantMap> &results);
    // "Waiting for your OK. Nothing runs until you answer."
    static QString heldHandoffLine();
    // The sentence for a single started editor.
    static QString oneEditorStarted(const QVariantMap &result, const QString &request);
    // A short lower-cased gist of a steering message, or empty.
    static QString steerGist(const QString &text);

    // Whether one repair note is worth giving for the round.
    static bool canRepairEditorHandoff(const QList<QVariantMap> &results);
    // Refusal reasons that no repair can fix.
    static const QRegularExpression &permissionRefusal();

    // Notes a round of toolName in the run failure ledger of ctx (when there is
    // one) and gives the round's failure, or none when it did not fail.
    static std::optional<Failure> noteEditorRound(const RunContext &ctx, const QString &toolName,
                                                  const QList<QVariantMap> &results);

    // The editor and document a production request names, or none.
    static std::optional<EditorRequestTarget> explicitEditorTargetForRequest(const QString &request);
    // The system message for a request that names its editor and document.
    static QString targetNote(const EditorRequestTarget &target);
};

} // namespace qm
