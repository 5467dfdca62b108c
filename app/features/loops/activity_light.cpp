#include "features/loops/activity_light.h"

#include "features/loops/controller/loops_controller.h"
#include "features/loops/model/board/approval_cards.h"
#include "features/loops/model/board/assignees.h"
#include "features/loops/model/board/boards.h"
#include "features/main/controller/search_agent_controller.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "services/agent/runs/agent_run_status.h"
#include "services/device/approvals/browser_approval_service.h"
#include "services/loops/loops_repository.h"
#include "services/requests/chat_activity.h"

#include <QAbstractItemModel>
#include <QSet>

#include <algorithm>
#include <exception>

namespace qm {

namespace {

std::shared_ptr<SearchAgentController> lightChat() { return Services::instance().tryFind<SearchAgentController>(); }

qint64 minuteOf(const LoopTime &time) {
    const qint64 ms = time.microseconds() / 1000;
    return ms >= 0 ? ms / 60'000 : -((-ms + 59'999) / 60'000);
}

// One parent read; a read that fails is no card.
QCoro::Task<std::optional<Loop>> readOne(std::shared_ptr<const ActivityLightSource> source, QString id) {
    try {
        auto reading = source->card(id);
        std::optional<Loop> card = co_await std::move(reading);
        co_return card;
    } catch (...) {
        co_return std::nullopt;
    }
}

// Reads every id at the same time; when all have finished the found cards go to the
// light (which drops them when its generation moved on meanwhile).
QCoro::Task<void> readParents(QPointer<ActivityLight> light, std::shared_ptr<const ActivityLightSource> source,
                              QStringList ids, quint64 generation) {
    std::vector<QCoro::Task<std::optional<Loop>>> reads;
    reads.reserve(ids.size());
    for (const QString &id : ids)
        reads.push_back(readOne(source, id));
    QList<Loop> found;
    for (QCoro::Task<std::optional<Loop>> &read : reads) {
        std::optional<Loop> card = co_await std::move(read);
        if (card)
            found.append(std::move(*card));
    }
    if (light)
        light->takeParents(std::move(found), generation);
}

// The process light tells the chat marks and lists what it knows of the chats.
const bool kChatLightInstalled = [] {
    ChatActivityState::Light view;
    view.started = [] { return ActivityLight::ready() && ActivityLight::instance().isStarted(); };
    // The id as given first; then its other spellings, since one thread is stored as
    // "chat_…" and asked about as "c_legacy_chat_…" (and the other way round).
    view.of = [](const QString &chatId) -> std::optional<ChatActivity> {
        const QHash<QString, ChatActivity> chats = ActivityLight::instance().chats();
        const QString key = ChatActivityState::chatKey(chatId);
        for (const QString &form : {chatId, key, QStringLiteral("c_legacy_") + key}) {
            const auto found = chats.constFind(form);
            if (!key.isEmpty() && found != chats.cend())
                return *found;
        }
        return std::nullopt;
    };
    view.chatsWaiting = [] { return ActivityLight::instance().chatsWaiting(); };
    view.live = [](const QString &chatId) { return AgentRunsWatcher::instance().isLive(chatId); };
    ChatActivityState::installLight(std::move(view));
    return true;
}();

} // namespace

// ---- the default source -----------------------------------------------------------

std::optional<ActionItemList> ActivityLightSource::events() const {
    const auto chat = lightChat();
    if (!chat)
        return std::nullopt;
    const std::weak_ptr<SearchAgentController> weak = chat;
    ActionItemList list;
    list.read = [weak] {
        const auto held = weak.lock();
        return held ? held->pendingActionItems() : QList<ActionRequiredItem>();
    };
    list.watch = [weak](QObject *context, std::function<void()> onChange) {
        const auto held = weak.lock();
        if (!held)
            return QMetaObject::Connection();
        QAbstractItemModel *model = held->pendingActionRequiredModel();
        QObject::connect(model, &QAbstractItemModel::rowsInserted, context, onChange);
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, context, onChange);
        QObject::connect(model, &QAbstractItemModel::dataChanged, context, onChange);
        return QObject::connect(model, &QAbstractItemModel::modelReset, context, onChange);
    };
    return list;
}

StreamSubscription ActivityLightSource::waitingRuns(StreamHandlers<QList<Loop>> handlers) const {
    LoopsRepository repository;
    return repository.streamWaitingRuns()(std::move(handlers));
}

void ActivityLightSource::startLiveRuns() const { AgentRunsWatcher::instance().start(); }

QCoro::Task<std::optional<Loop>> ActivityLightSource::card(QString id) const {
    LoopsRepository repository;
    auto reading = repository.fetchLoop(id);
    std::optional<Loop> card = co_await std::move(reading);
    co_return card;
}

// ---- the light --------------------------------------------------------------------

ActivityLight &ActivityLight::instance() {
    return StaticService<ActivityLight>::instance([] { return new ActivityLight(); });
}

bool ActivityLight::ready() {
    try {
        if (Services::instance().isRegistered<ActivityLight>())
            return true;
        return platform::Platform::instance().hasDocuments();
    } catch (...) {
        return false;
    }
}

ActivityLight::ActivityLight(std::shared_ptr<const ActivityLightSource> source, ActivityClock::Function clock,
                             QObject *parent)
    : QObject(parent), m_source(source ? std::move(source) : std::make_shared<const ActivityLightSource>()),
      m_clock(clock ? std::move(clock) : ActivityClock::Function(&ActivityClock::now)) {}

ActivityLight::~ActivityLight() { stop(); }

void ActivityLight::retain() {
    ++m_holders;
    if (m_idleStop) {
        Clock::instance().cancel(*m_idleStop);
        m_idleStop.reset();
    }
    start();
}

void ActivityLight::release() {
    m_holders = std::max(0, m_holders - 1);
    if (m_holders > 0 || m_idleStop || !m_started)
        return;
    const QPointer<ActivityLight> self(this);
    m_idleStop = Clock::instance().schedule(idleStop(), [self] {
        if (!self)
            return;
        self->m_idleStop.reset();
        if (self->m_holders == 0)
            self->stop();
    });
}

void ActivityLight::stop() {
    ++m_generation;
    // Cancelling may call back into the light; the list is emptied first.
    std::vector<StreamSubscription> open = std::exchange(m_subscriptions, {});
    for (StreamSubscription &subscription : open)
        subscription.cancel();
    if (m_started && m_minuteListener)
        BoardClock::minute().removeListener(*m_minuteListener);
    m_minuteListener.reset();
    if (m_idleStop) {
        Clock::instance().cancel(*m_idleStop);
        m_idleStop.reset();
    }
    m_started = false;
}

void ActivityLight::start() {
    if (m_started)
        return;
    m_started = true;
    const quint64 generation = ++m_generation;

    try {
        m_source->startLiveRuns();
    } catch (...) {
        log::debug(QStringLiteral("ActivityLight: live runs: ") + log::describe(std::current_exception()));
    }

    StreamHandlers<QList<Loop>> runs;
    runs.onValue = [this, generation](const QList<Loop> &cards) { takeRuns(cards, generation); };
    runs.onError = [](std::exception_ptr error) {
        log::debug(QStringLiteral("ActivityLight: runs: ") + log::describe(error));
    };
    m_subscriptions.push_back(m_source->waitingRuns(std::move(runs)));

    if (const std::optional<ActionItemList> events = m_source->events()) {
        takeEvents(*events, generation);
        if (events->watch) {
            const ActionItemList list = *events;
            const QMetaObject::Connection watch =
                events->watch(this, [this, list, generation] { takeEvents(list, generation); });
            m_subscriptions.emplace_back([watch] { QObject::disconnect(watch); });
        }
    } else if (!m_items.isEmpty()) {
        // No chat to watch: what an earlier start took is not waiting any more as far as
        // this light can tell.
        m_items.clear();
        moved();
    }

    const QPointer<ActivityLight> self(this);
    // What it follows belongs to the account signed in at the start: another account
    // (or none) starts it again, after the change has been told to everyone.
    try {
        const QMetaObject::Connection account =
            connect(&platform::Platform::instance().auth(), &platform::AuthService::authStateChanged, this, [self] {
                QMetaObject::invokeMethod(
                    self.data(),
                    [self] {
                        if (!self || !self->m_started)
                            return;
                        self->stop();
                        if (self->m_holders > 0)
                            self->start();
                    },
                    Qt::QueuedConnection);
            });
        m_subscriptions.emplace_back([account] { QObject::disconnect(account); });
    } catch (...) {
        log::debug(QStringLiteral("ActivityLight: account: ") + log::describe(std::current_exception()));
    }
    m_subscriptions.push_back(BrowserApprovalService::pending().listen(
        [self, generation](const QVariantList &asks) {
            if (self)
                self->takeAsks(asks, generation);
        },
        [](std::exception_ptr error) { log::debug(QStringLiteral("ActivityLight: asks: ") + log::describe(error)); }));

    // The chats of live runs are read with the numbers: a change of them is a change.
    const QMetaObject::Connection liveRuns =
        connect(&AgentRunsWatcher::instance(), &AgentRunsWatcher::runsChanged, this, &ActivityLight::announce);
    m_subscriptions.emplace_back([liveRuns] { QObject::disconnect(liveRuns); });

    m_minute = minuteOf(m_clock());
    m_minuteListener = BoardClock::minute().addListener([self] {
        if (self)
            self->onMinute();
    });
    announce();
}

void ActivityLight::takeRuns(QList<Loop> cards, quint64 generation) {
    if (generation != m_generation)
        return;
    m_runCards = std::move(cards);
    moved();
    const QStringList parents = missingParentIds(m_runCards);
    if (parents.isEmpty()) {
        if (!m_parentCards.isEmpty()) {
            m_parentCards.clear();
            moved();
        }
        return;
    }
    spawn(readParents(QPointer<ActivityLight>(this), m_source, parents, generation));
}

void ActivityLight::takeParents(QList<Loop> cards, quint64 generation) {
    if (generation != m_generation)
        return;
    m_parentCards = std::move(cards);
    moved();
}

void ActivityLight::takeEvents(const ActionItemList &events, quint64 generation) {
    if (generation != m_generation || !events.read)
        return;
    QList<ActionRequiredItem> items;
    for (const ActionRequiredItem &item : events.read()) {
        const QString status = item.status.trimmed().toLower();
        if (status == QLatin1String("pending") || status == QLatin1String("generating"))
            items.append(item);
    }
    const auto created = [](const ActionRequiredItem &item) {
        return item.createdAt ? item.createdAt->toMSecsSinceEpoch() : qint64(0);
    };
    std::stable_sort(items.begin(), items.end(),
                     [&](const ActionRequiredItem &a, const ActionRequiredItem &b) { return created(a) > created(b); });
    m_items = items.mid(0, kMaxItems);
    moved();
}

void ActivityLight::takeAsks(const QVariantList &asks, quint64 generation) {
    if (generation != m_generation)
        return;
    QList<QVariantMap> kept;
    for (const QVariant &ask : asks.mid(0, kMaxAsks))
        kept.append(ask.toMap());
    if (kept == m_asks)
        return;
    m_asks = std::move(kept);
    moved();
}

void ActivityLight::onMinute() {
    const qint64 minute = minuteOf(m_clock());
    if (minute == m_minute)
        return;
    m_minute = minute;
    announce();
}

void ActivityLight::moved() {
    ++m_changes;
    announce();
}

void ActivityLight::announce() {
    Q_EMIT changed();
    // The process light is what the chat marks and lists read.
    if (Services::instance().tryFind<ActivityLight>().get() == this)
        ChatActivityState::instance().lightMoved();
}

QStringList ActivityLight::missingParentIds(const QList<Loop> &cards) {
    QSet<QString> ids;
    for (const Loop &card : cards)
        ids.insert(card.id);
    QStringList parents;
    QSet<QString> seen;
    for (const Loop &card : cards) {
        const QString parent = card.runParentRunId().trimmed();
        if (parent.isEmpty() || seen.contains(parent))
            continue;
        seen.insert(parent);
        if (!ids.contains(parent))
            parents.append(parent);
    }
    return parents;
}

ActivityLight::Result ActivityLight::snapshotOf(const QList<QVariantMap> &asks, const QList<ActionRequiredItem> &items,
                                                const QList<Loop> &cards, const LoopTime &now) {
    const ComputerAskSplit split = LoopsController::splitAsks(asks, now);
    QList<Loop> merged = ApprovalCards::merge(cards, items);
    merged.append(LoopsController::askCards(split.free, now));
    CanonicalIdOf canonicalOf = AssigneeDirectory::registeredCanonicalId();
    IsAvatarId isAvatar = AssigneeDirectory::registeredAvatarTest();
    Result result;
    result.cardsAsking = int(split.byCard.size());
    result.snapshot = std::make_shared<const ActivitySnapshot>(std::move(canonicalOf), std::move(merged),
                                                               BoardColumn::forDisplay(BoardColumn::defaults()),
                                                               BoardFilter::everyone(), std::move(isAvatar), now);
    return result;
}

const ActivityLight::Result &ActivityLight::current() const {
    const QString avatarKey =
        AssigneeDirectory::isRegistered() ? QString::number(AssigneeDirectory::to().avatars().size()) : QString();
    if (m_memo && m_memoChanges == m_changes && m_memoMinute == m_minute && m_memoAvatarKey == avatarKey)
        return *m_memo;
    m_memo = snapshotOf(m_asks, m_items, m_runCards + m_parentCards, m_clock());
    ++m_computations;
    m_memoChanges = m_changes;
    m_memoMinute = m_minute;
    m_memoAvatarKey = avatarKey;
    return *m_memo;
}

std::shared_ptr<const ActivitySnapshot> ActivityLight::snapshot() const { return current().snapshot; }

int ActivityLight::waitingCount() const {
    const Result &result = current();
    return result.snapshot->waitingCount() + result.cardsAsking;
}

QHash<QString, ChatActivity> ActivityLight::chats() const {
    return LoopsController::withLiveChats(current().snapshot->chats(), AgentRunsWatcher::instance().runs());
}

int ActivityLight::chatsWaiting() const {
    const QHash<QString, ChatActivity> all = chats();
    return int(std::count(all.cbegin(), all.cend(), ChatActivity::waiting));
}

// ---- the holder -------------------------------------------------------------------

ActivityLightHolder::ActivityLightHolder(QObject *parent) : QObject(parent) {
    if (ActivityLight::ready()) {
        take(false);
        return;
    }
    // Once more after the current frame (a holder gone by then is not called); a light
    // still not ready then is never held.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!held() && ActivityLight::ready())
                take(true);
        },
        Qt::QueuedConnection);
}

ActivityLightHolder::~ActivityLightHolder() {
    if (m_light)
        m_light->release();
}

void ActivityLightHolder::take(bool tell) {
    ActivityLight &light = ActivityLight::instance();
    m_light = &light;
    connect(&light, &ActivityLight::changed, this, [this] { lightMoved(); });
    light.retain();
    if (!tell)
        return;
    Q_EMIT heldChanged();
    lightMoved();
}

} // namespace qm
