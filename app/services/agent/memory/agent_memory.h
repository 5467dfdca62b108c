#pragma once
// The working memory of an agent turn.
//
// Compaction: before every model call the loop hands its transcript to
// compactTranscript. When the transcript has outgrown the model's budget, the older
// non-system messages are folded into one condensed user message (the compacted
// block) and only the recent tail stays word for word. The block keeps the original
// and the current request, one "Read earlier" note per file or page read, a ledger
// of side effects already done, and a budgeted selection of the earlier exchange. A
// later compaction reads an earlier block back and merges it, so blocks never stack.
//
// History: a long conversation is replayed to the model as a window of its latest
// messages whose start moves in fixed steps, preceded by one replayed-history block
// ("EARLIER IN THIS CONVERSATION") that keeps the person's own words.
//
// All lengths count UTF-16 code units. Nothing here keeps state or changes its inputs.

#include "foundation/values.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace qm {

struct CompactionResult {
    // Read key to the "Read earlier" line of every read folded by this compaction.
    QHash<QString, QString> readNotes;
    // The transcript to use from now on (the list passed in when nothing was folded).
    QVariantList messages;
    // How many non-system messages were folded; 0 means unchanged.
    int foldedCount = 0;

    bool compacted() const { return foldedCount > 0; }
};

// Compacts transcript when its non-system messages add up to more than compactAbove
// characters or number more than 120. request is the turn's request as it stood when
// the turn began; tailBudget is the size the word-for-word tail is shrunk to.
CompactionResult compactTranscript(const QVariantList &transcript, const QString &request, qint64 tailBudget,
                                   qint64 compactAbove);

// The key of a read: the path (else the url) with "/" for "\", trimmed and lower-cased,
// then "|" offset "|" max_lines (0 for a missing one).
QString readKey(const QVariantMap &arguments);

// ---- conversation history for the model -------------------------------------------------

// The content text of one history message: its trimmed text with the still-reachable
// links of its attachments (at most 12) written after it.
QString historyContentWithMedia(const QString &text, bool fromPerson, const QVariantList &attachments);

// The messages replayed word for word: at least keep and fewer than keep + step, the
// start moving only in steps of step. The whole history for keep < 0 or step < 1.
QVariantList stableHistoryWindow(const QVariantList &history, int keep, int step);

// The replayed-history block standing for the older messages.
QVariantMap earlierInThisConversation(const QVariantList &older);

// The history to replay: the window, preceded by the block when messages fell out.
QVariantList replayedHistory(const QVariantList &history, int keep, int step);

// ---- pieces, exposed for the loop's guards and for tests ------------------------------------

namespace memory {

inline constexpr const char *kBlockHeader =
    "CONVERSATION SO FAR (compacted \u2014 the earlier turns of this job, condensed).";
inline constexpr const char *kBlockPrefix = "CONVERSATION SO FAR (compacted";
inline constexpr const char *kEarlierPrefix = "EARLIER IN THIS CONVERSATION";
inline constexpr const char *kNotReadAgainInstruction =
    "What the tools returned before this point (file contents, pages, listings) is no longer in front of you; only "
    "the short lines above are. Do not read it all again. From here on, each time you read something you will need "
    "later, write down what you need from it straight away (in the file you are producing, or in your task list) "
    "before you read the next thing.";
inline constexpr const char *kDoneInstruction =
    "Treat the above as things you already did. Do not repeat that work \u2014 but do not trust it as the state of "
    "the world either: check anything you are about to depend on.";

// The transcript limits.
inline constexpr int kMaxBodyMessages = 120;
inline constexpr int kTailMessages = 20;
inline constexpr int kMaxLedgerLines = 20;
inline constexpr int kMaxReadLines = 40;
inline constexpr int kAskedBudget = 6000;
inline constexpr int kOtherBudget = 3000;

struct PriorSummary {
    QString originalLine;
    QString currentLine;
    QStringList doneLines;
    QStringList exchangeLines;
    QStringList readLines;
};

struct ReadNote {
    QString key;
    QString line;
    QString what;
};

// Transcript memory and the step labels write values in their text form (qm::textForm)
// with every digit of a decimal (0.1 reads "0.10000000000000001"), the form their
// summaries and labels have always had.
inline constexpr DecimalForm kTranscriptDecimals = DecimalForm::Digits17;
// The text of a message content (a text, or the non-empty "text" parts of a part list
// joined by spaces); empty for any other value.
QString textOf(const QVariant &content);
// The text of a message content as the loop keeps the person's request: a part list's
// "text" parts one per line, as written (empty ones included); any other value in its
// scalar text (qm::scalarText).
QString textLinesOf(const QVariant &content);
// Whitespace runs to one space, trimmed, cut to max characters followed by "…".
QString squash(const QString &text, int max);
// The length of a message's text plus that of its tool-call list rendered as text.
qint64 sizeOf(const QVariantMap &message);
// A replayed-history block.
bool isEarlier(const QVariantMap &message);
// A compacted block.
bool isCompactedBlock(const QVariantMap &message);
// A map copy, or the map that non-blank JSON text decodes to; else an empty map.
QVariantMap jsonMap(const QVariant &value);
std::optional<PriorSummary> priorSummary(const QVariantMap &message);
QStringList ledger(const QStringList &earlierDoneLines, const QVariantList &folded);
std::optional<QString> sideEffect(const QString &toolName, const QVariantMap &arguments, const QString &resultText);
std::optional<ReadNote> readNote(const QVariantMap &call, const QString &resultText, const QString &saidAfter);
// Whether text begins with one of the write verbs (any letter case).
bool isWriteVerb(const QString &text);

} // namespace memory

} // namespace qm
