#pragma once
// What a start after a crash makes of the turns the program left behind: which
// question a turn's progress record (the words and rows of an answer as they streamed,
// see live_turn_copy.h) belongs to, and which of the person's questions have no answer
// and say so at once. Pure rules over the conversation's messages; the chat controller
// applies them.
//
// A progress record names the question it answers ("question": the person's words, as
// the message's id changes once it is stored). Records written before they named it are
// taken as the turn of the last question when nothing answers that question yet.

#include "models/agent/agent_chat_models.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace qm::turn_recovery {

// The field of a progress record that names its question.
inline constexpr const char *kQuestionField = "question";

// The field of the person's question that names the process of this computer that
// sent it (see run_process.h). It is stored with the question itself, in the same
// write, so that the next start knows the question's turn ended with that process
// even when nothing else the process kept of the turn reached the disk.
inline constexpr const char *kSenderField = "process";

// The process named by the person's last question; empty when it names none.
QString lastQuestionSender(const QList<AgentChatMessage> &messages);

// Where the progress record's words belong in the thread.
enum class ProgressPlace {
    lastQuestion, // the turn of the last question: drawn (and sealed) under it
    answered,     // an earlier turn, or one whose answer is already stored: the record is spent
    none,         // no question of the thread (an empty record, or one of another thread)
};
ProgressPlace placeOf(const QList<AgentChatMessage> &messages, const QVariantMap &progress);

// An empty answer placeholder does not count as an answer.
bool isAnswer(const AgentChatMessage &message);

// The question that has no answer and says so: the person's last message (or the one
// before an empty answer placeholder), with text or an attachment that goes again,
// while no turn of the chat runs here or elsewhere. A question whose turn ended with
// a process of this computer (endedHere) says so at once, also when the turn kept only
// tool rows and no words; any other only once it is 90 s old, so that a run just
// started elsewhere has time to show.
std::optional<AgentChatMessage> unansweredTail(const QList<AgentChatMessage> &messages, bool localLive, bool remoteLive,
                                               const QDateTime &now, bool endedHere);

inline constexpr qint64 kUnansweredAfterMs = 90'000;

} // namespace qm::turn_recovery
