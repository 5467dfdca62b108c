#pragma once
// A stop typed into the chat while a turn runs ("stop", "please don't continue",
// "that's enough"): recognising it among the queued corrections, the arguments of
// the activity card's stop call, and the words the turn ends with.

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

// Whether the whole text (at most 60 characters once white space is squashed) is a
// plain request to stop.
bool isPlainStop(const QString &text);
// "The person typed "<text>" while it was being made." (text squashed, first 60 characters).
QString typedStopReason(const QString &text);
// The first queued correction that is a plain stop.
std::optional<QString> firstPlainStop(const QStringList &steers);
// {"action": "stop", "activity_id" (only for an "lp_" activity), "detail": the reason line}.
QVariantMap typedStopArguments(const QString &activityId, const QString &text);

// Runs one tool call for the typed stop: (tool name, arguments, conversation id).
using TypedStopTool = std::function<QCoro::Task<QVariantMap>(QString, QVariantMap, QString)>;

// Asks the activity card to stop ("activity_run" through tool) and gives the words
// the turn ends with: the result's stop words, or "" when the call failed or gave none.
QCoro::Task<QString> typedStopWords(TypedStopTool tool, QString text, QString activityId, QString conversationId);

} // namespace qm
