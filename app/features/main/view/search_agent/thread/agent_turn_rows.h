#pragma once
// One assistant turn of the agent chat, built from the ordered list of its events:
// the rows in the order the agent produced them (answer text interleaved with groups
// of tool and thinking activity), then the cards the turn carries (flow gates, media
// results, placeholders of media still being made, media failures, avatar results,
// post drafts and the video script) and the follow-up questions. Repeated text is
// hidden: media status lines, draft headings and paragraphs that repeat a draft's
// caption or the video script. Nothing is kept between builds.

#include "features/main/view/search_agent/thread/agent_activity_log.h"
#include "models/agent/search_agent_stream_models.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace qm {

// The ordered text and activity rows of one turn.
class AgentTurnTranscript {
public:
    struct Row {
        bool isActivity = false;
        QString text;
        QList<AnswerEventPtr> activity;
    };

    void addActivity(const AnswerEventPtr &event);
    void appendText(const QString &text, bool startsBlock = false);
    // A full response: nothing when it equals the streamed text, its extension when it
    // continues it, else it replaces every streamed text.
    void applyFullResponse(const QString &full);
    // The controller's answer text beyond what the events carried.
    void appendTail(const QString &answer);

    const QList<Row> &rows() const { return m_rows; }
    QString textSoFar() const;
    QStringList textSegments() const;
    QString displayText() const;
    QList<AnswerEventPtr> activity() const;
    bool endsInActivity() const { return !m_rows.isEmpty() && m_rows.last().isActivity; }

private:
    QList<Row> m_rows;
};

// The segments joined with the seam the agent's text uses between pieces.
QString joinTurnText(const QStringList &segments);

// Paragraphs of a text that repeat long runs of a source's words.
class SourceRepeats {
public:
    static QString without(const QString &text, const QString &source);
    static QStringList words(const QString &text);
    static int longestRun(const QStringList &words, const QHash<QString, QList<int>> &positions);
};

// The text without draft heading paragraphs and paragraphs that repeat a draft's caption.
QString withoutDraftRepeats(const QString &text, const QList<PostDraftEvent> &drafts);
// The text without the "Making your picture – it will appear here" lines.
QString withoutMediaStatusLine(const QString &text);
// The script repeated in the answer removed (paragraphs that repeat the script).
QString withoutScriptRepeats(const QString &text, const QString &script);

// Which turn shows the full card of a post draft ("post_draft") or a video script
// ("record_video") that several turns mention; the others show its stub. While the live
// turn carries the item, the live areas and the conversation's last message hold it;
// otherwise the latest stored message that mentions it; when none does, every turn. An
// empty script id is always held.
bool holdsFullCard(const QString &type, const QString &id, bool live, const QList<QVariantList> &storedEvents,
                   const QString &turnKey);

bool isToolRunningStatus(const QString &status);
bool isToolFailedStatus(const QString &status);

// What the builder needs besides the events.
struct TurnRowsInput {
    QList<AnswerEventPtr> events;
    QString answerText;
    bool streaming = false;
    // The approvals column stands in this turn (the caller gave it a time window).
    bool hasApprovals = false;
    // That window ("start", "end" in milliseconds; absent ends are open), given to the
    // approvals row.
    QVariantMap approvalsWindow;
    QString turnKey;
    std::optional<qint64> turnStartMs;
    std::optional<QDateTime> sentAt;
    QString failureMessage;
    bool latest = false;
    // The executions whose media the controller still follows.
    QSet<QString> trackedExecutions;
    QDateTime now;
};

// One drawn part of a turn: a row ("activity", "waiting", "approvals", "text") or a
// card ("gate", "signIn", "media", "mediaPlaceholder", "mediaError", "avatars",
// "postDraft", "script"), with the identity that keeps its state across rebuilds.
struct TurnPart {
    QString kind;
    QString key;
    QVariantMap data;
};

struct TurnBuild {
    QList<TurnPart> rows;
    QList<TurnPart> cards;
    QStringList followUps;
    QString displayText;
    QString textSoFar;
    // While streaming with no rows yet, the waiting line stands in for them.
    bool waiting = false;
    // The failure card under the rows (a failure message and the turn not streaming).
    QString failure;
    QList<std::shared_ptr<const ToolCallEvent>> making;
};

class AgentTurnRows {
public:
    static TurnBuild build(const TurnRowsInput &input);
    // The host name of the outside image generator's temporary files: media events
    // pointing there are never shown (the address expires within hours).
    static QString temporaryImageHost();
    static void setTemporaryImageHost(const QString &host);
};

} // namespace qm
