// The rate-bounded writer of a running turn's live progress.

#include "services/agent/conversations/conversation_blocks_adapter.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"

#include <algorithm>

namespace qm {

struct StreamingProgressWriter::State : std::enable_shared_from_this<State> {
    QString conversationId;
    QString userId;
    QString transcript;
    QVariantList events;
    bool hasProgress = false;
    bool writing = false;
    Completer<void> written; // completed when the running write ends
    bool stopped = false;
    std::optional<qint64> lastWriteAt; // monotonic ms of the last write's start
    qint64 writtenLength = -1;
    qint64 writtenEvents = -1;
    int started = 0;
    Clock::TimerId timer = 0;
    std::weak_ptr<void> clockAlive;
    Clock *clock = nullptr;

    bool changed() const {
        return hasProgress && (transcript.size() != writtenLength || events.size() != writtenEvents);
    }
    qint64 interval() const {
        const qint64 size = transcript.size() + kSizePerEvent * events.size();
        return size >= kLargeSize ? kLargeIntervalMs : kIntervalMs;
    }

    void cancelTimer() {
        if (timer != 0 && clock && !clockAlive.expired())
            clock->cancel(timer);
        timer = 0;
    }

    // Arms the next write when one is due and none is armed or running.
    void plan() {
        if (stopped || writing || timer != 0 || !changed())
            return;
        const qint64 now = Clock::instance().elapsedMs();
        const qint64 due = lastWriteAt ? *lastWriteAt + interval() : now;
        clock = &Clock::instance();
        clockAlive = clock->lifetime();
        const std::weak_ptr<State> weak = weak_from_this();
        timer = clock->schedule(std::max<qint64>(0, due - now), [weak]() {
            if (auto self = weak.lock()) {
                self->timer = 0;
                self->startWrite();
            }
        });
    }

    void startWrite() {
        if (stopped || writing || !changed())
            return;
        qm::spawn(write(shared_from_this()));
    }

    static QCoro::Task<void> write(std::shared_ptr<State> self) {
        self->writing = true;
        self->written = Completer<void>();
        self->lastWriteAt = Clock::instance().elapsedMs();
        self->writtenLength = self->transcript.size();
        self->writtenEvents = self->events.size();
        ++self->started;
        QVariantMap progress{{QString::fromUtf8("transcript"), self->transcript},
                             {QString::fromUtf8("events"), self->events},
                             {QString::fromUtf8("updated_at"), isoString(Clock::instance().now())}};
        try {
            co_await ConversationBlocksAdapter::setStreamingProgress(self->conversationId, progress, self->userId);
        } catch (const std::exception &e) {
            log::debug(QString::fromUtf8("conversations"),
                       QString::fromUtf8("progress write failed: ") + QString::fromUtf8(e.what()));
        }
        self->writing = false;
        self->written.complete();
        self->plan();
    }
};

StreamingProgressWriter::StreamingProgressWriter(QString conversationId, QString userId)
    : m_state(std::make_shared<State>()) {
    m_state->conversationId = std::move(conversationId);
    m_state->userId = std::move(userId);
}

StreamingProgressWriter::~StreamingProgressWriter() {
    m_state->stopped = true;
    m_state->cancelTimer();
}

void StreamingProgressWriter::update(const QString &transcript, const QVariantList &events) {
    m_state->transcript = transcript;
    m_state->events = events;
    m_state->hasProgress = true;
    m_state->plan();
}

QCoro::Task<void> StreamingProgressWriter::flushNow() {
    const std::shared_ptr<State> state = m_state;
    if (state->stopped || state->writing || !state->changed())
        co_return;
    state->cancelTimer();
    co_await State::write(state);
}

QCoro::Task<void> StreamingProgressWriter::clear() {
    const std::shared_ptr<State> state = m_state;
    state->stopped = true;
    state->cancelTimer();
    if (state->writing) {
        // A write under way would put the progress back after the clear.
        const Completer<void> running = state->written;
        co_await running;
    }
    co_await ConversationBlocksAdapter::clearStreamingProgress(state->conversationId, state->userId);
}

int StreamingProgressWriter::writesStarted() const { return m_state->started; }

} // namespace qm
