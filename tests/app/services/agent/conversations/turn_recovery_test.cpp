// What a start after a crash makes of the turns left behind: where a turn's progress
// record belongs, and which question says at once that it was interrupted.

#include "foundation/clock.h"
#include "services/agent/conversations/turn_recovery.h"

#include <gtest/gtest.h>

namespace qm::test {
namespace {

using turn_recovery::ProgressPlace;

AgentChatMessage said(const char *role, const QString &text, const QDateTime &at = qm::Clock::instance().now()) {
    AgentChatMessage m;
    m.id = QStringLiteral("m_") + text.left(8);
    m.role = QString::fromLatin1(role);
    m.content = text;
    m.timestamp = at;
    return m;
}

QVariantMap record(const QString &transcript, const QString &question) {
    QVariantMap out{{"transcript", transcript}, {"events", QVariantList{QVariantMap{{"type", "chunk"}}}}};
    if (!question.isNull())
        out.insert(QString::fromLatin1(turn_recovery::kQuestionField), question);
    return out;
}

const QString kStory = QStringLiteral("Tell me a very long story");
const QString kSum = QStringLiteral("What is two plus two?");

TEST(TurnRecovery, AProgressRecordBelongsToTheQuestionItNamesAndNoOther) {
    const AgentChatMessage story = said("user", kStory);
    const AgentChatMessage partial = said("assistant", QStringLiteral("Once upon a time w0001"));
    const AgentChatMessage sum = said("user", kSum);
    struct Case {
        const char *name;
        QList<AgentChatMessage> messages;
        QVariantMap progress;
        ProgressPlace place;
    };
    const QList<Case> cases{
        {"the interrupted turn of the last question",
         {story},
         record("Once upon", kStory),
         ProgressPlace::lastQuestion},
        {"a dead run's record with a question after it",
         {story, sum},
         record("Once upon", kStory),
         ProgressPlace::answered},
        {"a dead run's record, sealed, then a question",
         {story, partial, sum},
         record("Once upon", kStory),
         ProgressPlace::answered},
        {"a dead run's record already sealed as its answer",
         {story, partial},
         record("Once upon", kStory),
         ProgressPlace::answered},
        {"the next question's own turn", {story, partial, sum}, record("Two plus", kSum), ProgressPlace::lastQuestion},
        {"an empty placeholder is no answer",
         {story, said("assistant", QStringLiteral(" "))},
         record("Once upon", kStory),
         ProgressPlace::lastQuestion},
        {"a record that names no question: the last one",
         {story, partial, sum},
         record("Two plus", QString()),
         ProgressPlace::lastQuestion},
        {"a record that names no question, its question answered",
         {story, partial},
         record("Once", QString()),
         ProgressPlace::answered},
        {"a record with no words", {story}, QVariantMap{{"transcript", " "}}, ProgressPlace::none},
        {"a thread without a question", {partial}, record("Once upon", kStory), ProgressPlace::none},
    };
    for (const Case &c : cases)
        EXPECT_EQ(turn_recovery::placeOf(c.messages, c.progress), c.place) << c.name;
}

TEST(TurnRecovery, AQuestionWhoseTurnEndedHereSaysAtOnceThatItWasInterrupted) {
    const QDateTime now = qm::Clock::instance().now();
    const AgentChatMessage justSent = said("user", kSum, now.addMSecs(-400));
    const AgentChatMessage old = said("user", kSum, now.addSecs(-91));
    AgentChatMessage scheduler = justSent;
    scheduler.metadata = QVariantMap{{"author", "system:scheduler"}};
    const AgentChatMessage placeholder = said("assistant", QString());
    AgentChatMessage toolRowsOnly = said("assistant", QString());
    toolRowsOnly.streamingEvents = QVariantList{QVariantMap{{"type", "tool_call"}, {"tool_name", "loops"}}};
    struct Case {
        const char *name;
        QList<AgentChatMessage> messages;
        bool localLive;
        bool remoteLive;
        bool endedHere;
        bool unanswered;
    };
    const QList<Case> cases{
        {"a question whose run never started, its process gone", {justSent}, false, false, true, true},
        {"the same behind an empty placeholder", {justSent, placeholder}, false, false, true, true},
        {"a turn that ended here with tool rows and no words", {justSent, toolRowsOnly}, false, false, true, true},
        {"a turn of tool rows that was not cut short", {old, toolRowsOnly}, false, false, false, false},
        {"a young question of a turn that may start elsewhere", {justSent}, false, false, false, false},
        {"an old question without an answer", {old}, false, false, false, true},
        {"while a turn of the chat runs here", {justSent}, true, false, true, false},
        {"while a run of the chat is live elsewhere", {old}, false, true, true, false},
        {"an answered question", {old, said("assistant", QStringLiteral("Four."))}, false, false, true, false},
        {"a turn the system started", {scheduler}, false, false, true, false},
        {"no messages", {}, false, false, true, false},
    };
    for (const Case &c : cases) {
        const auto tail = turn_recovery::unansweredTail(c.messages, c.localLive, c.remoteLive, now, c.endedHere);
        EXPECT_EQ(tail.has_value(), c.unanswered) << c.name;
        if (tail && c.unanswered) {
            EXPECT_EQ(tail->content, kSum) << c.name;
        }
    }
}

} // namespace
} // namespace qm::test
