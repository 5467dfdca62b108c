// The agent chat controller: the running turn's progress record in its conversation
// document, the in-flight marker of a submitted turn, the conversation listeners of
// turns in flight, and resuming them after a restart.

#include "features/main/controller/search_agent_controller.h"

#include "foundation/clock.h"
#include "foundation/values.h"
#include "platform/documents/document_store.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"
#include "services/agent/conversations/agent_chat_storage_service.h"
#include "services/agent/conversations/conversation_blocks_adapter.h"
#include "services/agent/conversations/live_turn_copy.h"
#include "services/agent/conversations/turn_recovery.h"
#include "services/agent/runs/agent_run_status.h"
#include "services/agent/runs/run_process.h"
#include "utils/firestore_sanitizer.h"

#include <QPointer>

#include <algorithm>

namespace qm {

namespace {

QString inFlightKey(const QString &uid) { return QString::fromUtf8(SearchAgentController::kInFlightKeyPrefix) + uid; }

} // namespace

// ---- the progress record ----------------------------------------------------------------

void SearchAgentController::markStreamingProgressDirty(const QString &conversationId) {
    if (conversationId.isEmpty())
        return;
    m_progressConversationId = conversationId;
    m_progressDirty = true;
    // The close copy on this computer follows every change at its own, much shorter pace.
    if (const auto uid = userId())
        m_liveCopy->changed(
            *uid, conversationId, [this] { return sanitizeMapForFirestore(progressRecord()); },
            // The transcript (the live answer) only grew while the response text is the
            // same string and was not replaced since.
            [this]() -> std::optional<quint64> {
                if (!m_responseText.text().isSharedWith(m_liveText))
                    return std::nullopt;
                return m_responseText.rewrites();
            });
    // The first change after a write fixes the time of the next one.
    if (!m_progressFlushTimer->isActive() && !m_progressWriteRunning)
        m_progressFlushTimer->start(m_progressSize < kProgressLargeSize ? kProgressIntervalMs
                                                                        : kProgressLargeIntervalMs);
}

QCoro::Task<void> SearchAgentController::flushStreamingProgress() {
    const std::shared_ptr<bool> alive = m_alive;
    m_progressFlushTimer->stop();
    if (m_progressWriteRunning)
        co_return;
    m_progressWriteRunning = true;
    auto writing = flushStreamingProgressOnce();
    co_await std::move(writing);
    if (!*alive)
        co_return;
    m_progressWriteRunning = false;
    if (m_progressDirty && m_progressConversationId)
        markStreamingProgressDirty(*m_progressConversationId);
}

QCoro::Task<void> SearchAgentController::flushStreamingProgressNow() {
    auto writing = flushStreamingProgress();
    co_await std::move(writing);
}

void SearchAgentController::stopProgressFlush() {
    m_progressFlushTimer->stop();
    m_progressDirty = false;
}

QVariantMap SearchAgentController::progressRecord() const {
    return {{QStringLiteral("transcript"), m_liveText},
            {QStringLiteral("events"), convertEventsToJsonForProgress(m_liveEvents)},
            // The time in UTC, so that every reader on every device reads the same moment.
            {QStringLiteral("updated_at"), isoString(Clock::instance().now().toUTC())},
            // The writer, so that a start after a crash knows at once that it is gone.
            {QStringLiteral("process"), run_process::current()},
            // The question the turn answers: its words belong under that question only.
            {QString::fromLatin1(turn_recovery::kQuestionField), m_currentQuery.trimmed()}};
}

QCoro::Task<void> SearchAgentController::flushStreamingProgressOnce() {
    const std::shared_ptr<bool> alive = m_alive;
    if (!m_progressDirty)
        co_return;
    m_progressDirty = false;
    const QString conversationId = m_progressConversationId.value_or(QString());
    const auto uid = userId();
    if (conversationId.isEmpty() || !uid)
        co_return;
    // Nothing visible changed: same text length and the same event objects. An event
    // that changes (a tool row that finished) is a new object, so it is written.
    QList<const AnswerEngineEvent *> events;
    for (const AnswerEventPtr &e : m_liveEvents)
        events.append(e.get());
    const qsizetype textLength = m_liveText.size();
    if (textLength == m_lastFlushedTextLength && events == m_lastFlushedEvents)
        co_return;
    // A transcript longer than one document holds is refused by the store whatever the
    // rest: it is not made and sent to be refused every few seconds (this computer's
    // live copy keeps following the answer).
    if (textLength >= platform::DocumentStore::kMaxDocumentBytes)
        co_return;
    try {
        const QVariantMap record = sanitizeMapForFirestore(progressRecord());
        const qsizetype written = record.value(QStringLiteral("events")).toList().size();
        auto storing = ConversationBlocksAdapter::setStreamingProgress(conversationId, record, *uid);
        co_await std::move(storing);
        if (!*alive || m_progressConversationId.value_or(QString()) != conversationId)
            co_return;
        m_lastFlushedTextLength = textLength;
        m_lastFlushedEvents = events;
        m_progressSize = textLength + 256 * written;
    } catch (...) {
        // A write that did not land is tried again at the next change.
    }
}

QVariantList SearchAgentController::convertEventsToJsonForProgress(const QList<AnswerEventPtr> &events) {
    // The same spelling as the saved form, so that the one reader of stored turns
    // reads both; text pieces stay as "chunk" maps so the order of text and rows holds.
    QVariantList out;
    for (const AnswerEventPtr &e : events) {
        if (const auto *chunk = eventAs<ChunkEvent>(e)) {
            out.append(
                QVariantMap{{QStringLiteral("type"), QStringLiteral("chunk")}, {QStringLiteral("delta"), chunk->text}});
            continue;
        }
        const QVariantList saved = convertEventsToJsonFormat({e}, QString());
        for (const QVariant &v : saved) {
            QVariantMap map = v.toMap();
            map.remove(QStringLiteral("timestamp"));
            if (map.value(QStringLiteral("type")) == QLatin1String("tool_call") &&
                map.value(QStringLiteral("execution_id")).toString().trimmed().isEmpty())
                map.remove(QStringLiteral("execution_id"));
            out.append(map);
        }
    }
    return out;
}

void SearchAgentController::clearStreamingProgressField(const QString &conversationId) {
    const auto uid = userId();
    if (conversationId.isEmpty() || !uid)
        return;
    m_liveCopy->discard(*uid, conversationId);
    auto clear = [](QString id, QString user) -> QCoro::Task<void> {
        try {
            auto clearing = ConversationBlocksAdapter::clearStreamingProgress(id, user);
            co_await std::move(clearing);
        } catch (...) {
            // The next opening finds the record and settles it.
        }
    };
    spawn(clear(conversationId, *uid));
}

// ---- the in-flight marker -------------------------------------------------------------------------

void SearchAgentController::saveInFlightMarker(const QString &conversationId, const QString &query) {
    const auto uid = userId();
    if (!uid)
        return;
    try {
        auto &prefs = platform::Platform::instance().preferences();
        QVariantMap markers;
        const QString stored = prefs.getString(inFlightKey(*uid)).value_or(QString());
        if (!stored.trimmed().isEmpty()) {
            // Unreadable text, or a list: started afresh.
            if (const auto decoded = json::decodeMap(stored.toUtf8()))
                markers = *decoded;
        }
        // The process sending it, so that the next start knows the turn ended with it.
        markers.insert(conversationId, QVariantMap{{QStringLiteral("conversationId"), conversationId},
                                                   {QStringLiteral("query"), query},
                                                   {QStringLiteral("startedAt"), isoString(Clock::instance().now())},
                                                   {QStringLiteral("process"), run_process::current()}});
        prefs.setString(inFlightKey(*uid), QString::fromUtf8(json::encode(markers)));
    } catch (...) {
        // The marker only helps recovery; the turn goes on without it.
    }
}

void SearchAgentController::clearInFlightMarker(const std::optional<QString> &conversationId) {
    const auto uid = userId();
    if (!uid)
        return;
    try {
        auto &prefs = platform::Platform::instance().preferences();
        const QString key = inFlightKey(*uid);
        if (!conversationId) {
            prefs.remove(key);
            return;
        }
        const auto stored = prefs.getString(key);
        if (!stored)
            return;
        const auto decoded = json::decodeMap(stored->toUtf8());
        if (!decoded) {
            prefs.remove(key);
            return;
        }
        QVariantMap markers = *decoded;
        markers.remove(*conversationId);
        // The older form holds one marker directly.
        if (markers.value(QStringLiteral("conversationId")).toString() == *conversationId)
            markers.clear();
        if (markers.isEmpty())
            prefs.remove(key);
        else
            prefs.setString(key, QString::fromUtf8(json::encode(markers)));
    } catch (...) {
    }
}

// ---- conversation listeners of turns in flight -------------------------------------------------------

void SearchAgentController::attachInFlightConversationListener(const QString &conversationId) {
    const auto uid = userId();
    if (conversationId.isEmpty() || m_inFlightListeners.contains(conversationId) || !uid)
        return;
    QPointer<SearchAgentController> self(this);
    auto &store = ConversationBlocksAdapter::site()->store();
    const platform::DocumentReference doc = ConversationBlocksAdapter::conversationRef(conversationId, *uid);
    auto registration = std::make_shared<platform::ListenerRegistration>(store.listen(
        doc,
        [self, conversationId](const platform::DocumentSnapshot &snapshot) {
            if (self && snapshot.exists)
                spawn(self->onInFlightSnapshot(conversationId, snapshot.data));
        },
        [](const platform::DocumentStoreError &) {}));
    m_inFlightListeners.insert(conversationId, registration);
}

QCoro::Task<void> SearchAgentController::rereadInFlightConversation(QString conversationId) {
    const std::shared_ptr<bool> alive = m_alive;
    const auto uid = userId();
    if (conversationId.isEmpty() || !uid)
        co_return;
    platform::DocumentSnapshot snapshot;
    try {
        auto &store = ConversationBlocksAdapter::site()->store();
        auto reading = store.get(ConversationBlocksAdapter::conversationRef(conversationId, *uid));
        snapshot = co_await std::move(reading);
    } catch (...) {
        co_return; // the listener's next reading meets it
    }
    if (!*alive || !snapshot.exists || !m_inFlightListeners.contains(conversationId))
        co_return;
    auto handling = onInFlightSnapshot(conversationId, snapshot.data);
    co_await std::move(handling);
}

void SearchAgentController::detachInFlightConversationListener(const std::optional<QString> &conversationId) {
    if (conversationId) {
        m_inFlightListeners.remove(*conversationId);
        clearInFlightMarker(*conversationId);
        return;
    }
    m_inFlightListeners.clear();
    clearInFlightMarker(std::nullopt);
}

void SearchAgentController::finishInFlightConversation(const QString &conversationId) {
    clearInFlightMarker(conversationId);
    if (m_conversation && isSameThread(m_conversation->id, conversationId))
        return;
    m_inFlightListeners.remove(conversationId);
}

QCoro::Task<void> SearchAgentController::onInFlightSnapshot(QString conversationId, QVariantMap data) {
    const std::shared_ptr<bool> alive = m_alive;
    const auto listenedOpen = [this, &conversationId] {
        return m_conversation && isSameThread(m_conversation->id, conversationId);
    };
    // The live stream of this process wins over the cloud copy.
    if (listenedOpen() && (m_isLoading || m_isStreaming))
        co_return;
    QVariantMap progress = readMap(data, {"streamingProgress"});
    // After a crash this computer's close copy may hold more of the answer than the
    // document's record, which is written only every few seconds.
    if (const auto uid = userId()) {
        auto reading = LiveTurnCopy::read(*uid, conversationId);
        const std::optional<QVariantMap> local = co_await std::move(reading);
        if (!*alive)
            co_return;
        if (listenedOpen() && (m_isLoading || m_isStreaming))
            co_return;
        if (local)
            progress = fullerProgress(progress, *local);
    }
    // A record of a turn that a later question or a stored answer already follows is
    // spent: its words are not drawn under the question after it. When its writer is
    // gone it goes.
    if (listenedOpen() &&
        turn_recovery::placeOf(m_conversation->messages, progress) == turn_recovery::ProgressPlace::answered) {
        if (run_process::goneHere(readString(progress, {"process"})))
            clearStreamingProgressField(conversationId);
        progress.clear();
    }
    const QVariantList progressEvents = readList(progress, {"events"});
    const QString transcript = readString(progress, {"transcript"});
    // A turn of words alone keeps no events: its transcript is its progress.
    if (listenedOpen() && (!progressEvents.isEmpty() || !transcript.trimmed().isEmpty())) {
        // Progress written elsewhere is adopted only when it is ahead of the screen.
        const qsizetype adopted = m_adoptedProgressCount.value(conversationId, -1);
        if (m_liveText.size() < transcript.size() || adopted < progressEvents.size()) {
            m_adoptedProgressCount.insert(conversationId, progressEvents.size());
            adoptTranscript(transcript);
            QVariantList maps;
            for (const QVariant &e : progressEvents) {
                if (isMap(e))
                    maps.append(e);
            }
            reconstructResponseFromStoredEvents(maps, transcript);
        }
        auto recovering = recoverInterruptedTurn(conversationId, progress);
        co_await std::move(recovering);
        if (!*alive)
            co_return;
    }

    auto viewing = storedViewAfterChange(conversationId, data);
    std::optional<AgentChatConversation> stored;
    try {
        stored = co_await std::move(viewing);
    } catch (...) {
        co_return;
    }
    if (!*alive || !stored)
        co_return;
    // The store names a new chat's thread by its stored form ("c_legacy_" + the id); the
    // conversation stays under the id it was listened to by.
    if (isSameThread(stored->id, conversationId))
        stored->id = conversationId;
    if (listenedOpen() && (m_isLoading || m_isStreaming))
        co_return;
    // While a turn's progress is on record, only an answer after the last question is that
    // turn's; an answer to an earlier question would drop the turn's words. Without progress,
    // the newest answer tells whether the store holds more than the screen (a message written
    // elsewhere, such as a reply from a notification).
    const bool turnOnRecord = !progressEvents.isEmpty() || !transcript.isEmpty();
    const auto lastAnswer = [turnOnRecord](const QList<AgentChatMessage> &messages) {
        for (qsizetype i = messages.size() - 1; i >= 0; --i) {
            const AgentChatMessage &m = messages.at(i);
            if (turnOnRecord && m.isUser())
                break;
            if (m.role == QLatin1String("assistant") && !m.content.isEmpty())
                return std::optional<QString>(m.content);
        }
        return std::optional<QString>();
    };
    const std::optional<QString> storedAnswer = lastAnswer(stored->messages);
    const QList<AgentChatMessage> open = m_conversation ? m_conversation->messages : QList<AgentChatMessage>();
    if (!storedAnswer) {
        if (listenedOpen() && open.isEmpty() && !stored->messages.isEmpty()) {
            adoptServerPage(*stored);
            updateUIFromConversation();
            Q_EMIT changed();
        } else if (!m_conversation && !stored->messages.isEmpty() &&
                   (!progressEvents.isEmpty() || !transcript.isEmpty())) {
            // Nothing open and no answer yet: the conversation opens on what its turn did
            // so far; the listener stays for the answer.
            auto showing = showConversation(*stored);
            co_await std::move(showing);
            if (!*alive)
                co_return;
            m_adoptedProgressCount.insert(conversationId, progressEvents.size());
            adoptTranscript(transcript);
            reconstructResponseFromStoredEvents(progressEvents, transcript);
            // A turn whose process is gone is sealed now, not at the next change.
            auto recovering = recoverInterruptedTurn(conversationId, progress);
            co_await std::move(recovering);
        }
        co_return;
    }
    if (lastAnswer(open).value_or(QString()) == *storedAnswer && open.size() == stored->messages.size())
        co_return; // the screen already shows what the store holds
    cancelActiveSubscription();
    if (!m_conversation) {
        // Nothing open: the stored answer opens its conversation.
        auto showing = showConversation(*stored);
        co_await std::move(showing);
        if (!*alive)
            co_return;
    } else if (listenedOpen()) {
        adoptServerPage(*stored);
        if (!localTurnLive() && !m_queuedSteers.isEmpty()) {
            const QStringList notRead = steersNotRead(m_queuedSteers, stored->messages);
            setQueues(steersStillPending(m_queuedSteers, stored->messages), m_heldMessages);
            offerBackNotRead(notRead);
        }
        updateUIFromConversation();
        const QList<AgentChatMessage> &messages = m_conversation->messages;
        std::optional<AgentChatMessage> shown;
        for (qsizetype i = messages.size() - 1; i >= 0 && !shown; --i) {
            if (messages.at(i).role == QLatin1String("assistant"))
                shown = messages.at(i);
        }
        if (!shown && !messages.isEmpty())
            shown = messages.last();
        if (shown) {
            const QVariantList events = shown->streamingEvents.value_or(QVariantList());
            if (!events.isEmpty())
                reconstructResponseFromStoredEvents(events, shown->content);
            else
                adoptTranscript(shown->content);
        }
        setTurnFlags(false, false, true);
        m_lastErrorEvent.reset();
        ensureCurrentInHistory();
        updateUIFromConversation();
        Q_EMIT liveTextChanged();
        Q_EMIT turnChanged();
        Q_EMIT changed();
    }
    auto reloading = loadChatHistory();
    try {
        co_await std::move(reloading);
    } catch (...) {
        // The list stays as it is.
    }
    if (*alive)
        finishInFlightConversation(conversationId);
}

void SearchAgentController::markTurnInterrupted() {
    const QString line = QString::fromUtf8(kInterruptedLine);
    if (m_liveText.trimmed().endsWith(line))
        return;
    // A line break ("  \n") in the last paragraph, not a paragraph of its own: the line
    // stays in the block of the words it closes, so a tall last block is never left
    // above a short one that the thread's list builds first as the chat opens.
    const QString text = m_liveText.trimmed().isEmpty() ? line : m_liveText.trimmed() + QStringLiteral("  \n") + line;
    m_liveText = text;
    m_responseText = text;
    Q_EMIT liveTextChanged();
}

void SearchAgentController::adoptTranscript(const QString &text) {
    m_liveText = text;
    m_responseText = text;
    m_streamedLength = text.size();
    Q_EMIT liveTextChanged();
}

QCoro::Task<std::optional<AgentChatConversation>>
SearchAgentController::storedViewAfterChange(QString conversationId, std::optional<QVariantMap> data) {
    const std::shared_ptr<bool> alive = m_alive;
    if (data && ConversationBlocksAdapter::threadUnchanged(conversationId, *data))
        co_return std::nullopt; // the thread did not change since it was last read
    if (m_conversation && isSameThread(m_conversation->id, conversationId)) {
        const QString openId = m_conversation->id;
        QList<AgentChatMessage> storedMessages;
        for (const AgentChatMessage &m : m_conversation->messages) {
            if (ConversationBlocksAdapter::isStoredRecord(openId, m.id))
                storedMessages.append(m);
        }
        if (!storedMessages.isEmpty()) {
            QDateTime newest = storedMessages.first().timestamp;
            QDateTime oldest = newest;
            for (const AgentChatMessage &m : storedMessages) {
                newest = std::max(newest, m.timestamp);
                oldest = std::min(oldest, m.timestamp);
            }
            // Only the last 600 s of the thread are read again: one page, not the whole
            // conversation.
            const QDateTime windowStart = std::max(newest.addSecs(-kStoredViewWindowSecs), oldest);
            std::optional<QPair<bool, QList<AgentChatMessage>>> page;
            try {
                auto reading = AgentChatStorageService::loadMessagesSince(openId, windowStart);
                page = co_await std::move(reading);
            } catch (...) {
                page.reset();
            }
            if (!*alive)
                co_return std::nullopt;
            if (page && !page->first && m_conversation && m_conversation->id == openId) {
                if (data)
                    ConversationBlocksAdapter::rememberThreadMark(openId, *data);
                QSet<QString> inPage;
                for (const AgentChatMessage &m : page->second)
                    inPage.insert(m.id);
                AgentChatConversation view = *m_conversation;
                view.messages.clear();
                for (const AgentChatMessage &m : storedMessages) {
                    if (!inPage.contains(m.id) && m.timestamp < windowStart)
                        view.messages.append(m);
                }
                view.messages += page->second;
                if (data) {
                    const QVariant count = data->value(QStringLiteral("messageCount"));
                    if (count.canConvert<qint64>() &&
                        (count.typeId() == QMetaType::LongLong || count.typeId() == QMetaType::Int ||
                         count.typeId() == QMetaType::Double))
                        view.messageCount = count.toLongLong();
                }
                co_return view;
            }
        }
    }
    auto loading = AgentChatStorageService::loadConversation(conversationId);
    co_return co_await std::move(loading);
}

bool SearchAgentController::shouldRecoverProgress(bool alreadySealed, bool localTurnLive, bool runLiveElsewhere,
                                                  const QDateTime &now, const std::optional<QDateTime> &lastProgress,
                                                  bool writerGone) {
    if (alreadySealed || localTurnLive || runLiveElsewhere)
        return false;
    if (writerGone)
        return true;
    if (!lastProgress || !lastProgress->isValid())
        return false;
    return lastProgress->msecsTo(now) >= 60'000;
}

QCoro::Task<void> SearchAgentController::recoverInterruptedTurn(QString conversationId, QVariantMap progress) {
    const std::shared_ptr<bool> alive = m_alive;
    std::optional<QDateTime> updated;
    const QVariant at = progress.value(QStringLiteral("updated_at"));
    if (at.typeId() == QMetaType::QString) {
        const QDateTime parsed = QDateTime::fromString(at.toString(), Qt::ISODateWithMs);
        if (parsed.isValid())
            updated = parsed;
    }
    bool elsewhere = false;
    for (const AgentRunInfo &run : AgentRunsWatcher::instance().runs())
        elsewhere = elsewhere || AgentRunsWatcher::sameChat(
                                     run.conversationId, ConversationBlocksAdapter::conversationIdFor(conversationId));
    const bool writerGone = run_process::goneHere(readString(progress, {"process"}));
    if (!shouldRecoverProgress(m_stoppedConversationIds.contains(conversationId), m_isStreaming || m_isLoading,
                               elsewhere, Clock::instance().now(), updated, writerGone))
        co_return;
    if (m_liveText.trimmed().isEmpty() && m_liveEvents.isEmpty()) {
        clearStreamingProgressField(conversationId);
        co_return;
    }
    m_stoppedConversationIds.insert(conversationId);
    // A new question waits for the words to stand (placeInterruptedTurn).
    m_recoveringTurn = true;
    m_turnRecovered = Completer<void>();
    struct Recovered {
        SearchAgentController *self;
        std::shared_ptr<bool> alive;
        Completer<void> done;
        ~Recovered() {
            if (*alive)
                self->m_recoveringTurn = false;
            done.complete();
        }
    } const recovered{this, alive, m_turnRecovered};
    auto asking = recoverServerResponse(conversationId);
    const bool adopted = co_await std::move(asking);
    if (!*alive)
        co_return;
    if (adopted) {
        clearStreamingProgressField(conversationId);
        co_return;
    }
    // The partial text and events become the conversation's answer, marked as cut.
    markTurnInterrupted();
    auto saving = saveConversationAfterResponse();
    const bool saved = co_await std::move(saving);
    if (!*alive)
        co_return;
    if (saved)
        clearStreamingProgressField(conversationId);
    else
        m_stoppedConversationIds.remove(conversationId);
}

QCoro::Task<void> SearchAgentController::placeInterruptedTurn() {
    const std::shared_ptr<bool> alive = m_alive;
    if (m_recoveringTurn) {
        const Completer<void> recovered = m_turnRecovered;
        co_await recovered;
        if (!*alive)
            co_return;
    }
    const auto uid = userId();
    if (!m_conversation || !uid || m_isStreaming || m_isLoading)
        co_return;
    const QString conversationId = m_conversation->id;
    // Only a conversation whose turn was in flight at this start can hold such words.
    bool resumed = false;
    for (auto it = m_resumedConversationIds.begin(); it != m_resumedConversationIds.end();) {
        if (isSameThread(*it, conversationId)) {
            resumed = true;
            it = m_resumedConversationIds.erase(it);
        } else {
            ++it;
        }
    }
    if (!resumed || m_stoppedConversationIds.contains(conversationId))
        co_return; // nothing left behind, sealed already, or stopped by the person
    QVariantMap progress;
    try {
        auto &store = ConversationBlocksAdapter::site()->store();
        auto reading = store.get(ConversationBlocksAdapter::conversationRef(conversationId, *uid));
        const platform::DocumentSnapshot snapshot = co_await std::move(reading);
        if (snapshot.exists)
            progress = readMap(snapshot.data, {"streamingProgress"});
    } catch (...) {
    }
    if (!*alive)
        co_return;
    auto copying = LiveTurnCopy::read(*uid, conversationId);
    const std::optional<QVariantMap> local = co_await std::move(copying);
    if (!*alive || !m_conversation || m_conversation->id != conversationId || m_isStreaming || m_isLoading ||
        m_recoveringTurn || m_stoppedConversationIds.contains(conversationId))
        co_return;
    if (local)
        progress = fullerProgress(progress, *local);
    // Only the words of a turn whose writer is gone, and that belong to the last question.
    if (!run_process::goneHere(readString(progress, {"process"})) ||
        turn_recovery::placeOf(m_conversation->messages, progress) != turn_recovery::ProgressPlace::lastQuestion)
        co_return;
    const QVariantList events = readList(progress, {"events"});
    const QString transcript = readString(progress, {"transcript"});
    if (transcript.trimmed().isEmpty() && events.isEmpty())
        co_return;
    m_stoppedConversationIds.insert(conversationId);
    adoptTranscript(transcript);
    QVariantList maps;
    for (const QVariant &e : events) {
        if (isMap(e))
            maps.append(e);
    }
    reconstructResponseFromStoredEvents(maps, transcript);
    markTurnInterrupted();
    m_adoptedProgressCount.insert(conversationId, events.size());
    auto saving = saveConversationAfterResponse();
    const bool saved = co_await std::move(saving);
    if (!*alive)
        co_return;
    if (saved)
        clearStreamingProgressField(conversationId);
}

QCoro::Task<bool> SearchAgentController::recoverServerResponse(QString conversationId) {
    const std::shared_ptr<bool> alive = m_alive;
    std::optional<AgentChatConversation> stored;
    try {
        auto loading = AgentChatStorageService::loadConversation(conversationId);
        stored = co_await std::move(loading);
    } catch (...) {
        co_return false;
    }
    if (!*alive || !stored)
        co_return false;
    // The stored form of a new chat's id ("c_legacy_" + the id) names the same thread;
    // the open conversation keeps its id.
    if (isSameThread(stored->id, conversationId))
        stored->id = conversationId;
    // The answer to the last question only: an answer to an earlier one is not the
    // interrupted turn's.
    auto lastAnswer = [](const QList<AgentChatMessage> &messages) {
        for (qsizetype i = messages.size() - 1; i >= 0; --i) {
            if (messages.at(i).isUser())
                break;
            return messages.at(i).content.trimmed();
        }
        return QString();
    };
    const QString storedAnswer = lastAnswer(stored->messages);
    if (storedAnswer.isEmpty())
        co_return false;
    const QString local = m_conversation ? lastAnswer(m_conversation->messages) : QString();
    if (!local.isEmpty() && local == storedAnswer && m_conversation &&
        m_conversation->messages.size() >= stored->messages.size())
        co_return false;
    cancelActiveSubscription();
    auto showing = showConversation(*stored);
    co_await std::move(showing);
    if (!*alive)
        co_return false;
    // Steers still queued meet the stored thread: the ones it shows as read leave the
    // queue, the ones it marks as not read go back to the person.
    if (!localTurnLive() && !m_queuedSteers.isEmpty()) {
        const QStringList notRead = steersNotRead(m_queuedSteers, stored->messages);
        setQueues(steersStillPending(m_queuedSteers, stored->messages), m_heldMessages);
        offerBackNotRead(notRead);
    }
    setTurnFlags(false, false, true);
    m_lastErrorEvent.reset();
    Q_EMIT changed();
    co_return true;
}

QCoro::Task<void> SearchAgentController::recoverAfterResume(bool detached) {
    const std::shared_ptr<bool> alive = m_alive;
    if (!m_conversation) {
        m_detachedToBackground = false;
        co_return;
    }
    co_await qm::delay(3000);
    if (!*alive)
        co_return;
    if (!detached && !m_isLoading && !m_isStreaming) {
        m_detachedToBackground = false;
        co_return;
    }
    // On this computer the turn runs in this process and goes on while the window is
    // away: as long as its stream is still held, the live stream wins and nothing is
    // fetched (an older stored answer must not replace the running turn).
    if (m_activeSubscription) {
        m_detachedToBackground = false;
        co_return;
    }
    const int tries = detached ? 6 : 1;
    for (int attempt = 0; attempt < tries && m_conversation; ++attempt) {
        if (attempt > 0) {
            co_await qm::delay(5000);
            if (!*alive)
                co_return;
        }
        if (!m_conversation)
            break;
        auto asking = recoverServerResponse(m_conversation->id);
        const bool recovered = co_await std::move(asking);
        if (!*alive)
            co_return;
        if (recovered)
            break;
    }
    m_detachedToBackground = false;
}

// ---- resuming after a restart ---------------------------------------------------------------------------

QCoro::Task<void> SearchAgentController::resumeInFlightRequestsIfAny() {
    const auto uid = userId();
    if (!uid)
        co_return;
    auto &prefs = platform::Platform::instance().preferences();
    const QString key = inFlightKey(*uid);
    const QString stored = prefs.getString(key).value_or(QString());
    if (stored.trimmed().isEmpty())
        co_return;
    const auto decoded = json::decodeMap(stored.toUtf8());
    if (!decoded) {
        prefs.remove(key);
        co_return;
    }
    const QVariantMap object = *decoded;
    QMap<QString, QVariantMap> markers;
    for (auto it = object.cbegin(); it != object.cend(); ++it) {
        if (isMap(it.value()))
            markers.insert(it.key(), it.value().toMap());
    }
    if (markers.isEmpty() && object.value(QStringLiteral("conversationId")).typeId() == QMetaType::QString &&
        object.value(QStringLiteral("startedAt")).typeId() == QMetaType::QString)
        markers.insert(object.value(QStringLiteral("conversationId")).toString(), object);
    const QDateTime now = Clock::instance().now();
    for (auto it = markers.cbegin(); it != markers.cend(); ++it) {
        m_resumedConversationIds.insert(it.key());
        const QDateTime started =
            QDateTime::fromString(it.value().value(QStringLiteral("startedAt")).toString(), Qt::ISODateWithMs);
        // The turn ended with the process that sent it: its question is kept (put back
        // when the program ended before storing it) and has its answer, or says at once
        // that it was interrupted.
        const bool endedHere = run_process::goneHere(it.value().value(QStringLiteral("process")).toString());
        if (endedHere && !m_endedHereConversationIds.contains(it.key())) {
            m_endedHereConversationIds.insert(it.key());
            spawn(keepQuestionOfEndedTurn(it.key(), it.value().value(QStringLiteral("query")).toString(), started));
        }
        if (started.isValid() && started.secsTo(now) / 60 > kInFlightMaxAgeSecs / 60) {
            clearInFlightMarker(it.key());
            continue;
        }
        attachInFlightConversationListener(it.key());
    }
}

QCoro::Task<void> SearchAgentController::keepQuestionOfEndedTurn(QString conversationId, QString query,
                                                                 QDateTime sentAt) {
    const std::shared_ptr<bool> alive = m_alive;
    const auto uid = userId();
    const QString text = query.trimmed();
    if (!uid || conversationId.isEmpty() || text.isEmpty() || ConversationBlocksAdapter::isEditorThread(conversationId))
        co_return;
    // This reading is not the screen's: the thread stays marked as the screen last read
    // it, so that the in-flight listener still opens and settles the conversation.
    const std::shared_ptr<ConversationSite> site = ConversationBlocksAdapter::site();
    const QString markKey = ConversationBlocksAdapter::conversationIdFor(conversationId);
    const std::optional<QString> markBefore = site->memory.threadMarks.contains(markKey)
                                                  ? std::optional<QString>(site->memory.threadMarks.value(markKey))
                                                  : std::nullopt;
    std::optional<AgentChatConversation> stored;
    bool unreadable = false;
    try {
        auto loading = AgentChatStorageService::loadConversation(conversationId);
        stored = co_await std::move(loading);
    } catch (...) {
        unreadable = true;
    }
    if (markBefore)
        site->memory.threadMarks.insert(markKey, *markBefore);
    else
        site->memory.threadMarks.remove(markKey);
    if (!*alive || unreadable)
        co_return; // unreadable now: nothing is written over it
    if (stored) {
        for (qsizetype i = stored->messages.size() - 1; i >= 0; --i) {
            const AgentChatMessage &m = stored->messages.at(i);
            if (m.isUser() && !ConversationBlocksAdapter::isSystemTurnStart(m)) {
                if (m.content.trimmed() == text)
                    co_return; // the question is stored
                break;
            }
        }
    }
    // The program ended before the question reached the store: it is put back, as sent.
    AgentChatConversation c;
    if (stored) {
        c = *stored;
        if (isSameThread(c.id, conversationId))
            c.id = conversationId;
    } else {
        c.id = conversationId;
        c.title = AgentChatConversation::titleFor(text);
        c.createdAt = sentAt.isValid() ? sentAt : Clock::instance().now();
        c.updatedAt = c.createdAt;
        c.userId = *uid;
    }
    AgentChatMessage question = AgentChatConversation::createMessage(text, c.id, QStringLiteral("user"));
    if (sentAt.isValid())
        question.timestamp = sentAt;
    c = c.addMessage(question);
    bool saved = false;
    try {
        auto saving = AgentChatStorageService::saveConversation(c);
        saved = co_await std::move(saving);
    } catch (...) {
        saved = false;
    }
    if (!*alive || !saved)
        co_return;
    const bool shown = m_conversation && !m_conversation->messages.isEmpty() &&
                       m_conversation->messages.last().isUser() &&
                       m_conversation->messages.last().content.trimmed() == text;
    if (m_conversation && isSameThread(m_conversation->id, conversationId) && !localTurnLive() && !shown) {
        setConversation(m_conversation->addMessage(question));
        updateUIFromConversation();
        Q_EMIT turnChanged();
    }
    auto reloading = loadChatHistory();
    try {
        co_await std::move(reloading);
    } catch (...) {
        // The list shows it at its next reading.
    }
}

// ---- refreshing the open conversation ----------------------------------------------------------------

bool SearchAgentController::serverHasNewerMessages(const AgentChatConversation &open,
                                                   const AgentChatConversation &stored) {
    if (stored.messages.isEmpty())
        return false;
    if (open.messages.isEmpty())
        return true;
    const auto storedSlot = ConversationBlocksAdapter::slotOf(stored.id, stored.messages.last());
    const auto openSlot = ConversationBlocksAdapter::slotOf(open.id, open.messages.last());
    if (!storedSlot || !openSlot) {
        const qint64 count = stored.messageCount.value_or(stored.messages.size());
        return open.messages.size() < count;
    }
    return *openSlot < *storedSlot;
}

QCoro::Task<void> SearchAgentController::refreshOpenConversationFromServer() {
    const std::shared_ptr<bool> alive = m_alive;
    auto idle = [this](const QString &id) {
        return m_conversation && !m_conversation->id.trimmed().isEmpty() && m_conversation->id == id &&
               !isOpeningConversation() && !m_isLoading && !m_isStreaming && !m_activeRequestId;
    };
    if (!m_conversation)
        co_return;
    const QString id = m_conversation->id;
    if (!idle(id))
        co_return;
    try {
        auto asking = AgentChatStorageService::threadChangedSinceRead(id);
        const bool changedSince = co_await std::move(asking);
        if (!*alive || !changedSince)
            co_return;
        auto loading = AgentChatStorageService::loadConversation(id);
        const std::optional<AgentChatConversation> stored = co_await std::move(loading);
        if (!*alive || !stored || !idle(id))
            co_return;
        if (!serverHasNewerMessages(*m_conversation, *stored))
            co_return;
        auto reloading = loadConversation(id, m_conversation->title);
        co_await std::move(reloading);
    } catch (...) {
        // The screen keeps what it shows; the next opening asks again.
    }
}

} // namespace qm
