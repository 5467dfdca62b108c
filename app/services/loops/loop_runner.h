#pragma once
// The runner of activity cards on this computer. The device channel reads how many
// card runs it holds that have not finished (the "turns" host fact). Card runs arrive
// with the activity cards; until then it holds none.
//
// A card run registers here while its turn runs, so that the agent chat can hand it
// text typed in the run's conversation and stop it. The chat fills the slot that
// answers which conversation it has open; the runner reads it.

#include "foundation/services.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace qm {

// One card run of this computer: its key (the card id after "chat_run_" in its run
// conversation's id), the stored id of its conversation, and how to steer and stop
// its turn.
struct CardRunHandle {
    QString key;
    QString conversationId;
    std::function<bool(const QString &text)> steer;
    std::function<void()> stop;
    bool stopped = false;
};

class LoopRunner {
public:
    static LoopRunner &instance() { return StaticService<LoopRunner>::instance(); }

    // Card runs held here that have not finished.
    int unfinishedRuns() const { return m_unfinished; }
    // The card runner counts its runs as they start and finish.
    void setUnfinishedRuns(int count) { m_unfinished = count < 0 ? 0 : count; }

    // A card run's turn starts and ends; a second run under the same key replaces the first.
    void registerRun(std::shared_ptr<CardRunHandle> run);
    // Removes exactly this run (a newer one under the same key stays).
    void unregisterRun(const std::shared_ptr<CardRunHandle> &run);
    // Hands the text to the turn of the card run of that conversation (stored ids,
    // compared trimmed); false when the text is blank, no run of it is held here, it
    // was stopped, or its turn did not take the text.
    bool steerRun(const QString &conversationId, const QString &text);
    // Stops the card run registered under the key: marks it stopped and stops its
    // turn; false when none is held.
    bool stop(const QString &key);

    // The id of the conversation open in the agent chat ("" when none or no chat).
    using OpenConversationReader = std::function<QString()>;
    void setOpenConversationReader(OpenConversationReader reader) { m_openConversation = std::move(reader); }
    QString openConversationId() const { return m_openConversation ? m_openConversation() : QString(); }

private:
    int m_unfinished = 0;
    QList<std::shared_ptr<CardRunHandle>> m_runs;
    OpenConversationReader m_openConversation;
};

} // namespace qm
