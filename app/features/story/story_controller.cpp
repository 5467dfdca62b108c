#include "features/story/story_controller.h"

#include "features/story/story_service.h"
#include "features/story/story_turn.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/run_context.h"
#include "foundation/values.h"
#include "services/avatar/current_avatar_service.h"

#include <QSet>
#include <QUuid>

#include <algorithm>

namespace qm::story {

namespace {

StoryController::TurnRunner &turnRunner() {
    static StoryController::TurnRunner runner;
    return runner;
}

StoryController::AvatarSource &avatarSource() {
    static StoryController::AvatarSource source;
    return source;
}

QCoro::Task<std::optional<QString>> currentAvatar() {
    if (avatarSource())
        return avatarSource()();
    return CurrentAvatarService::currentAvatarId();
}

QString statusText(StoryMessageStatus s) {
    switch (s) {
    case StoryMessageStatus::sending:
        return QStringLiteral("sending");
    case StoryMessageStatus::failed:
        return QStringLiteral("failed");
    case StoryMessageStatus::sent:
        break;
    }
    return QStringLiteral("sent");
}

QVariantMap moveView(const StoryMove &m) {
    return {{QStringLiteral("energy"), m.energy},
            {QStringLiteral("text"), m.text},
            {QStringLiteral("label"), StoryEnergy::label(m.energy)},
            {QStringLiteral("tint"), StoryEnergy::tint(m.energy)}};
}

bool sameByContent(const StoryMessage &local, const StoryMessage &incoming) {
    if (local.status != StoryMessageStatus::sent || local.isUser != incoming.isUser)
        return false;
    if (local.content.trimmed() != incoming.content.trimmed())
        return false;
    if (local.id.startsWith(QLatin1String("legacy-")) || incoming.id.startsWith(QLatin1String("legacy-")))
        return true;
    return std::abs(local.time.msecsTo(incoming.time)) <= StoryController::kSameContentMs;
}

} // namespace

StoryController::StoryController(StoryKind kind, QString entityId, std::optional<QString> threadId, bool fresh,
                                 QObject *parent)
    : QObject(parent), m_kind(kind), m_entityId(std::move(entityId)), m_requestedThread(std::move(threadId)),
      m_fresh(fresh) {}

StoryController::~StoryController() { dispose(); }

void StoryController::setTurnRunner(TurnRunner runner) { turnRunner() = std::move(runner); }
void StoryController::setAvatarSource(AvatarSource source) { avatarSource() = std::move(source); }

// ---- view forms ----

QVariantMap StoryController::viewOf(const StoryMessage &m) {
    QVariantList choices;
    for (const StoryMove &move : m.choices)
        choices << moveView(move);
    QVariantMap out{{QStringLiteral("id"), m.id},
                    {QStringLiteral("isUser"), m.isUser},
                    {QStringLiteral("content"), m.content},
                    {QStringLiteral("time"), m.time},
                    {QStringLiteral("status"), statusText(m.status)},
                    {QStringLiteral("chosen"), m.chosen.value_or(QString())},
                    {QStringLiteral("chosenLabel"), StoryEnergy::label(m.chosen.value_or(QString()))},
                    {QStringLiteral("choices"), choices}};
    if (m.result)
        out.insert(QStringLiteral("result"), m.result->toMap());
    return out;
}

QVariantList StoryController::messagesForView() const {
    QVariantList out;
    out.reserve(m_messages.size());
    for (const StoryMessage &m : m_messages)
        out << viewOf(m);
    return out;
}

QVariantList StoryController::movesForView() const {
    QVariantList out;
    for (const StoryMove &m : m_moves)
        out << moveView(m);
    return out;
}

// ---- small state changes ----

void StoryController::setMessages(QList<StoryMessage> messages) {
    m_messages = std::move(messages);
    Q_EMIT messagesChanged();
}

void StoryController::setLive(bool live, bool awaiting) {
    const bool could = canAct();
    m_live = live;
    m_awaitingMoves = awaiting;
    Q_EMIT liveChanged();
    if (could != canAct())
        Q_EMIT canActChanged();
}

void StoryController::setMoves(QList<StoryMove> moves) {
    m_moves = std::move(moves);
    Q_EMIT movesChanged();
}

void StoryController::setNotice(std::optional<QString> notice) {
    if (m_notice == notice)
        return;
    m_notice = std::move(notice);
    Q_EMIT noticeChanged();
}

void StoryController::setOpening(bool opening) {
    const bool could = canAct();
    m_opening = opening;
    Q_EMIT openingChanged();
    if (could != canAct())
        Q_EMIT canActChanged();
}

void StoryController::replaceMessage(const QString &id, const StoryMessage &with) {
    for (StoryMessage &m : m_messages) {
        if (m.id == id) {
            m = with;
            Q_EMIT messagesChanged();
            return;
        }
    }
}

bool StoryController::hasStoryteller() const {
    return std::any_of(m_messages.cbegin(), m_messages.cend(), [](const StoryMessage &m) { return !m.isUser; });
}

std::optional<QDateTime> StoryController::lastSettledTime() const {
    for (auto it = m_messages.crbegin(); it != m_messages.crend(); ++it)
        if (it->status == StoryMessageStatus::sent)
            return it->time;
    return std::nullopt;
}

void StoryController::showMovesFromLast() {
    const StoryMessage *last = nullptr;
    for (auto it = m_messages.crbegin(); it != m_messages.crend(); ++it) {
        if (it->status == StoryMessageStatus::sent) {
            last = &*it;
            break;
        }
    }
    setMoves(last && !last->isUser ? last->choices : QList<StoryMove>());
}

void StoryController::saveCache() {
    if (!m_conversationId.isEmpty())
        StoryService::writeCache(m_conversationId, m_messages, m_hasOlder);
}

void StoryController::remember(const QString &preview) {
    if (!m_conversationId.isEmpty())
        StoryService::rememberThread(m_conversationId, m_entityId, m_kind, preview);
}

void StoryController::markSettingsSaved() {
    m_settingsSaved = true;
    if (m_settingsPending && !m_disposed) {
        m_settingsPending = false;
        spawn([](QString id, StorySettings s) -> QCoro::Task<void> {
            auto saving = StoryService::saveSettings(id, s);
            co_await std::move(saving);
        }(m_conversationId, m_settings));
    }
}

// ---- merging ----

QList<StoryMessage> StoryController::merged(const QList<StoryMessage> &current, const QList<StoryMessage> &incoming) {
    QList<StoryMessage> places = current;
    QList<bool> claimed(places.size(), false);
    QSet<QString> incomingIds;
    for (const StoryMessage &m : incoming)
        incomingIds.insert(m.id);
    for (int i = 0; i < places.size(); ++i)
        claimed[i] = incomingIds.contains(places[i].id);
    for (const StoryMessage &in : incoming) {
        int place = -1;
        for (int i = 0; i < places.size(); ++i) {
            if (places[i].id == in.id) {
                place = i;
                break;
            }
        }
        if (place < 0) {
            for (int i = 0; i < places.size(); ++i) {
                if (!claimed[i] && sameByContent(places[i], in)) {
                    place = i;
                    break;
                }
            }
        }
        if (place < 0) {
            places << in;
            claimed << true;
        } else {
            places[place] = in;
            claimed[place] = true;
        }
    }
    std::stable_sort(places.begin(), places.end(),
                     [](const StoryMessage &a, const StoryMessage &b) { return a.time < b.time; });
    return places;
}

// ---- opening ----

QCoro::Task<void> StoryController::open() {
    const std::weak_ptr<int> guard = m_guard;
    auto asking = currentAvatar();
    m_avatarId = co_await std::move(asking);
    if (gone(guard))
        co_return;
    std::optional<QString> thread = m_requestedThread;
    if (!thread && !m_fresh) {
        auto finding = StoryService::latestThreadFor(m_kind, m_entityId);
        thread = co_await std::move(finding);
        if (gone(guard))
            co_return;
    }
    m_conversationId = thread ? *thread : StoryService::newConversationId();
    m_ready = true;
    Q_EMIT openingChanged();
    if (thread) {
        if (auto cached = StoryService::readCache(m_conversationId); cached && !cached->messages.isEmpty()) {
            m_hasOlder = cached->hasOlder;
            setMessages(cached->messages);
        } else {
            const QList<StoryMessage> legacy = StoryService::legacyLocal(m_conversationId);
            if (!legacy.isEmpty()) {
                m_hasOlder = false;
                setMessages(legacy);
            }
        }
        showMovesFromLast();
        if (!m_messages.isEmpty())
            setOpening(false);
        auto catching = catchUp();
        co_await std::move(catching);
        if (gone(guard))
            co_return;
    }
    setOpening(false);
    if (m_messages.isEmpty() && !m_live) {
        auto turning = runTurn(std::nullopt);
        co_await std::move(turning);
    }
}

QCoro::Task<void> StoryController::catchUp() {
    const std::weak_ptr<int> guard = m_guard;
    try {
        QList<StoryMessage> sent;
        for (const StoryMessage &m : m_messages)
            if (m.status == StoryMessageStatus::sent)
                sent << m;
        if (!sent.isEmpty()) {
            auto reading = StoryService::newerThan(m_conversationId, sent.last().time);
            const QList<StoryMessage> newer = co_await std::move(reading);
            if (gone(guard))
                co_return;
            if (newer.isEmpty())
                co_return;
            if (newer.size() < StoryService::kNewerLimit) {
                setMessages(merged(m_messages, newer));
            } else {
                auto page = StoryService::newest(m_conversationId);
                QList<StoryMessage> fresh = co_await std::move(page);
                if (gone(guard))
                    co_return;
                for (const StoryMessage &m : m_messages)
                    if (m.status != StoryMessageStatus::sent)
                        fresh << m;
                m_hasOlder = true;
                setMessages(fresh);
            }
        } else {
            auto page = StoryService::newest(m_conversationId);
            const QList<StoryMessage> fresh = co_await std::move(page);
            if (gone(guard))
                co_return;
            m_hasOlder = fresh.size() == StoryService::kPageSize;
            setMessages(fresh);
        }
        showMovesFromLast();
        saveCache();
    } catch (const std::exception &) {
    }
}

// ---- turns ----

QCoro::Task<void> StoryController::runTurn(std::optional<StoryMessage> message) {
    const std::weak_ptr<int> guard = m_guard;
    if (m_disposed)
        co_return;
    if (!m_avatarId) {
        fail(message, QString::fromUtf8(kNoAvatar));
        co_return;
    }
    m_liveText.clear();
    setNotice(std::nullopt);
    setMoves({});
    setLive(true, true);
    auto started = std::make_shared<bool>(false);
    const std::optional<QDateTime> since = lastSettledTime();

    TurnRequest request;
    request.avatarId = *m_avatarId;
    request.conversationId = m_conversationId;
    request.kind = m_kind;
    request.entityId = m_entityId;
    if (message) {
        request.message = message->content;
        request.messageId = message->id;
        request.chosenEnergy = message->chosen;
    }
    if (!m_settingsSaved && !hasStoryteller())
        request.settings = m_settings;

    m_turnCancel = CancellationToken::create();
    const std::shared_ptr<CancellationToken> cancel = m_turnCancel;
    auto onEvent = [this, guard, started, message, since](const QVariantMap &event) {
        if (gone(guard) || !m_live)
            return;
        const QString type = readString(event, "type");
        if (type == QLatin1String("start")) {
            *started = true;
        } else if (type == QLatin1String("text")) {
            m_liveText += textForm(event.value(QStringLiteral("content")));
            Q_EMIT liveChanged();
        } else if (type == QLatin1String("move")) {
            const auto result = StoryMoveResult::fromMap(event);
            if (result && message) {
                for (const StoryMessage &m : m_messages) {
                    if (m.id == message->id) {
                        replaceMessage(m.id, m.withResult(result));
                        break;
                    }
                }
            }
        } else if (type == QLatin1String("choices")) {
            QList<StoryMove> moves;
            for (const QVariant &entry : listOf(event.value(QStringLiteral("choices"))))
                if (auto move = StoryMove::fromMap(entry))
                    moves << *move;
            setMoves(moves);
            m_awaitingMoves = false;
            Q_EMIT liveChanged();
        } else if (type == QLatin1String("done")) {
            complete(message, event);
            spawn([](StoryController *self, std::weak_ptr<int> g, std::optional<QDateTime> from) -> QCoro::Task<void> {
                if (g.expired())
                    co_return;
                auto filling = self->backfill(from);
                co_await std::move(filling);
            }(this, guard, since));
        } else if (type == QLatin1String("error")) {
            const QVariant m = event.value(QStringLiteral("message"));
            fail(message, m.isValid() && !isNull(m) ? textForm(m) : QStringLiteral("The story could not continue."));
        }
    };

    TurnRunner runner = turnRunner() ? turnRunner() : TurnRunner(&StoryTurn::run);
    std::optional<QString> failure;
    bool busy = false;
    bool broke = false;
    try {
        auto turning = runner(request, onEvent, cancel);
        co_await std::move(turning);
    } catch (const StoryTurnError &e) {
        failure = e.detail();
        busy = e.code() == QLatin1String("http_409");
    } catch (const CancelledError &) {
        co_return;
    } catch (const std::exception &) {
        broke = true;
    }
    if (gone(guard) || cancel->isCancelled())
        co_return;
    if (failure) {
        if (m_live)
            fail(message, *failure);
        if (busy)
            spawn(awaitInFlight(since));
        co_return;
    }
    if (broke && !*started) {
        fail(message, QStringLiteral("Couldn't reach the story. Check your connection and try again."));
        co_return;
    }
    if (broke || m_live) {
        auto looking = recover(message);
        const bool found = co_await std::move(looking);
        if (gone(guard))
            co_return;
        if (!found)
            fail(message, broke ? QStringLiteral("The connection dropped. Tap to try again.")
                                : QStringLiteral("The story stopped mid-sentence. Tap to try again."));
    }
}

void StoryController::complete(const std::optional<StoryMessage> &message, const QVariantMap &event) {
    const QVariant reply = event.value(QStringLiteral("reply"));
    if (!isMap(reply)) {
        fail(message, QStringLiteral("The story came back empty. Tap to try again."));
        return;
    }
    const QVariantMap r = reply.toMap();
    const QVariantMap stored{{QStringLiteral("role"), QStringLiteral("assistant")},
                             {QStringLiteral("content"), r.value(QStringLiteral("content"))},
                             {QStringLiteral("time"), r.value(QStringLiteral("time"))},
                             {QStringLiteral("choices"), r.value(QStringLiteral("choices"))}};
    const std::optional<StoryMessage> answer =
        StoryMessage::fromStored(textForm(r.value(QStringLiteral("id"))), stored);
    QList<StoryMessage> list = m_messages;
    if (message) {
        for (StoryMessage &m : list) {
            if (m.id != message->id)
                continue;
            m = m.withStatus(StoryMessageStatus::sent);
            if (answer && !(m.time < answer->time))
                m = m.withTime(answer->time.addMSecs(-1));
        }
    }
    if (answer)
        list << *answer;
    m_liveText.clear();
    setMessages(list);
    setMoves(answer ? answer->choices : QList<StoryMove>());
    setLive(false, false);
    markSettingsSaved();
    saveCache();
    remember(answer ? answer->content : QString());
}

void StoryController::fail(const std::optional<StoryMessage> &message, const QString &text) {
    if (message)
        for (const StoryMessage &m : m_messages)
            if (m.id == message->id) {
                replaceMessage(m.id, m.withStatus(StoryMessageStatus::failed));
                break;
            }
    m_liveText.clear();
    setLive(false, false);
    setNotice(text);
    if (!message)
        showMovesFromLast();
}

QCoro::Task<bool> StoryController::recover(std::optional<StoryMessage> message) {
    const std::weak_ptr<int> guard = m_guard;
    QSet<QString> known;
    for (const StoryMessage &m : m_messages)
        if (!m.isUser)
            known.insert(m.id);
    for (int look = 0; look < kLooks; ++look) {
        const qint64 wait = look == 0 ? kFirstLookMs : kLookMs;
        co_await delay(wait);
        if (gone(guard))
            co_return false;
        QList<StoryMessage> got;
        try {
            if (message) {
                auto asking = StoryService::answerTo(m_conversationId, message->id);
                got = co_await std::move(asking);
            } else {
                auto asking = StoryService::newest(m_conversationId, 2);
                got = co_await std::move(asking);
            }
        } catch (const std::exception &) {
            continue;
        }
        if (gone(guard))
            co_return false;
        const StoryMessage *candidate = nullptr;
        for (auto it = got.crbegin(); it != got.crend(); ++it)
            if (!it->isUser) {
                candidate = &*it;
                break;
            }
        if (!candidate || known.contains(candidate->id))
            continue;
        const QString preview = candidate->content;
        QList<StoryMessage> list = m_messages;
        if (message)
            list.erase(
                std::remove_if(list.begin(), list.end(), [&](const StoryMessage &m) { return m.id == message->id; }),
                list.end());
        m_liveText.clear();
        setMessages(merged(list, got));
        setLive(false, false);
        showMovesFromLast();
        markSettingsSaved();
        saveCache();
        remember(preview);
        co_return true;
    }
    co_return false;
}

QCoro::Task<void> StoryController::awaitInFlight(std::optional<QDateTime> since) {
    const std::weak_ptr<int> guard = m_guard;
    for (int pass = 0; pass < kLooks; ++pass) {
        co_await delay(kLookMs);
        if (gone(guard) || m_live)
            co_return;
        auto filling = backfill(since);
        const bool grew = co_await std::move(filling);
        if (gone(guard))
            co_return;
        if (grew) {
            setNotice(std::nullopt);
            markSettingsSaved();
            co_return;
        }
    }
}

QCoro::Task<bool> StoryController::backfill(std::optional<QDateTime> since) {
    const std::weak_ptr<int> guard = m_guard;
    try {
        QList<StoryMessage> got;
        if (since) {
            auto reading = StoryService::newerThan(m_conversationId, *since);
            got = co_await std::move(reading);
        } else {
            auto reading = StoryService::newest(m_conversationId);
            got = co_await std::move(reading);
        }
        if (gone(guard))
            co_return false;
        const qsizetype before = m_messages.size();
        if (!got.isEmpty())
            setMessages(merged(m_messages, got));
        if (!m_live)
            showMovesFromLast();
        saveCache();
        co_return m_messages.size() > before;
    } catch (const std::exception &) {
    }
    co_return false;
}

// ---- the person's operations ----

QCoro::Task<void> StoryController::send(QString text, std::optional<StoryMove> move) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || !canAct())
        co_return;
    StoryMessage m;
    m.id = QUuid::createUuid().toString(QUuid::Id128);
    m.isUser = true;
    m.content = trimmed;
    m.time = Clock::instance().now().toUTC();
    m.status = StoryMessageStatus::sending;
    if (move)
        m.chosen = move->energy;
    QList<StoryMessage> list = m_messages;
    list << m;
    setMessages(list);
    auto turning = runTurn(m);
    co_await std::move(turning);
}

QCoro::Task<void> StoryController::retry(QString messageId) {
    if (!canAct())
        co_return;
    for (const StoryMessage &m : m_messages) {
        if (m.id != messageId)
            continue;
        const StoryMessage again = m.withStatus(StoryMessageStatus::sending);
        replaceMessage(messageId, again);
        auto turning = runTurn(again);
        co_await std::move(turning);
        co_return;
    }
}

QCoro::Task<void> StoryController::letItUnfold() {
    if (!canAct())
        co_return;
    auto turning = runTurn(std::nullopt);
    co_await std::move(turning);
}

QCoro::Task<void> StoryController::loadOlder() {
    const std::weak_ptr<int> guard = m_guard;
    if (m_loadingOlder || !m_hasOlder || m_messages.isEmpty())
        co_return;
    const auto anchor = std::find_if(m_messages.cbegin(), m_messages.cend(),
                                     [](const StoryMessage &m) { return m.status == StoryMessageStatus::sent; });
    if (anchor == m_messages.cend())
        co_return;
    const QDateTime before = anchor->time;
    m_loadingOlder = true;
    Q_EMIT loadingOlderChanged();
    try {
        auto reading = StoryService::olderThan(m_conversationId, before);
        const QList<StoryMessage> older = co_await std::move(reading);
        if (gone(guard))
            co_return;
        m_hasOlder = older.size() == StoryService::kPageSize;
        if (!older.isEmpty())
            setMessages(merged(m_messages, older));
        saveCache();
    } catch (const std::exception &) {
    }
    if (guard.expired())
        co_return;
    m_loadingOlder = false;
    Q_EMIT loadingOlderChanged();
}

QCoro::Task<bool> StoryController::updateSettings(StorySettings settings) {
    const std::weak_ptr<int> guard = m_guard;
    m_settings = settings;
    Q_EMIT settingsChanged();
    if (!hasStoryteller()) {
        if (m_live)
            m_settingsPending = true;
        co_return true;
    }
    auto saving = StoryService::saveSettings(m_conversationId, settings);
    const std::optional<StorySettings> saved = co_await std::move(saving);
    if (gone(guard) || !saved)
        co_return false;
    m_settings = *saved;
    m_settingsSaved = true;
    Q_EMIT settingsChanged();
    co_return true;
}

QCoro::Task<void> StoryController::loadSettings() {
    const std::weak_ptr<int> guard = m_guard;
    if (m_settingsSaved || m_messages.isEmpty())
        co_return;
    auto loading = StoryService::loadSettings(m_conversationId);
    const StorySettings s = co_await std::move(loading);
    if (gone(guard))
        co_return;
    m_settings = s;
    m_settingsSaved = true;
    Q_EMIT settingsChanged();
}

void StoryController::dispose() {
    m_disposed = true;
    if (m_turnCancel)
        m_turnCancel->cancel();
}

// ---- from QML ----

void StoryController::start() { spawn(open()); }
void StoryController::sendText(const QString &text) { spawn(send(text)); }
void StoryController::pickMove(int index) {
    if (index < 0 || index >= m_moves.size())
        return;
    const StoryMove move = m_moves.at(index);
    spawn(send(move.text, move));
}
void StoryController::retryMessage(const QString &messageId) { spawn(retry(messageId)); }
void StoryController::unfold() { spawn(letItUnfold()); }
void StoryController::fetchOlder() { spawn(loadOlder()); }
void StoryController::clearNotice() { setNotice(std::nullopt); }

} // namespace qm::story
