#pragma once
// One story turn: POST /story/turn on the main backend, answered as server-sent
// events. runTurn sends the request (retrying a 409 "still writing" three times, 1.5 s
// apart), waits at most 30 s for each answer's head, then hands every event of the
// body to onEvent in order until "done" or "error" (after which the connection is
// closed) or the body's end. 75 s without a line fails the turn with a time-out.
//
// The body is read line by line (lines end at LF, CR or CRLF). Only lines that begin
// with exactly "data: " count, each one a whole event handed over as its line ends;
// their rest, trimmed, must be a JSON object. Every other line (comments, "event:",
// blank lines, "data:" without its blank) is ignored, but restarts the silence clock,
// so keep-alive comments keep a slow turn going.
//
// Failures: StoryTurnError (a refused request), StoryTurnTimeout, StoryTransportError
// (the connection failed or the body was not UTF-8), CancelledError (cancel fired).

#include "features/story/story_records.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace qm {
class CancellationToken;
}

namespace qm::story {

class StoryTurnTimeout : public std::runtime_error {
public:
    StoryTurnTimeout() : std::runtime_error("the story turn timed out") {}
};

class StoryTransportError : public std::runtime_error {
public:
    explicit StoryTransportError(const QString &why) : std::runtime_error(why.toStdString()) {}
};

struct TurnRequest {
    QString avatarId;
    QString conversationId;
    StoryKind kind = StoryKind::character;
    QString entityId;
    std::optional<QString> message;
    std::optional<QString> messageId;
    std::optional<QString> chosenEnergy;
    std::optional<StorySettings> settings;
};

class StoryTurn {
public:
    static constexpr qint64 kHeadTimeoutMs = 30'000;
    static constexpr qint64 kSilenceTimeoutMs = 75'000;
    static constexpr qint64 kBusyPauseMs = 1'500;
    static constexpr int kAttempts = 4;
    // The longest line of the turn's stream.
    static constexpr qsizetype kEventLimit = 16 * 1024 * 1024;

    // The request body in its key order (only the keys the request holds).
    static QVariantMap body(const TurnRequest &request);
    // The event the rest of a data line carries (trimmed, a JSON object), or none.
    static std::optional<QVariantMap> eventOf(const QString &data);
    // The event of one line of the body: only a line that begins with exactly "data: "
    // carries one; none for any other line.
    static std::optional<QVariantMap> eventOfLine(const QString &line);
    // The failure of a refused answer.
    static StoryTurnError refusal(int status, const QByteArray &body);

    static QCoro::Task<void> run(TurnRequest request, std::function<void(const QVariantMap &)> onEvent,
                                 std::shared_ptr<CancellationToken> cancel);
};

} // namespace qm::story
