#include "services/loops/loops_repository.h"

#include "features/loops/model/board/assignees.h"
#include "features/loops/model/board/board_layout.h"
#include "features/loops/model/board/live_merge.h"
#include "features/loops/model/card_presentation.h"
#include "features/loops/model/time/activity_clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "services/agent/conversations/conversation_blocks_adapter.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTime>

#include <cmath>
#include <stdexcept>
#include <utility>

namespace qm {

namespace {

using platform::DocumentReference;
using platform::DocumentSnapshot;
using platform::FilterOp;
using platform::Query;
using platform::QuerySnapshot;

const QString kLoopsLogTag = QStringLiteral("[loops]");

QString loopsCollectionPath(const QString &uid) { return QStringLiteral("users/") + uid + QStringLiteral("/loops"); }

QVariant loopsTimeValue(const std::optional<LoopTime> &time) { return time ? QVariant(time->text()) : QVariant(); }

bool loopsHasInvalidAt(const QVariantMap &data) { return !isNull(data.value(QStringLiteral("invalid_at"))); }

// The cards of a one-off read: documents marked invalid and unreadable ones left out.
QList<Loop> loopsOfDocuments(const QList<DocumentSnapshot> &documents) {
    QList<Loop> cards;
    cards.reserve(documents.size());
    for (const DocumentSnapshot &document : documents) {
        if (loopsHasInvalidAt(document.data))
            continue;
        QString problem;
        if (std::optional<Loop> card = Loop::tryFromFirestore(document.id, document.data, &problem))
            cards << std::move(*card);
        else
            log::debug(kLoopsLogTag, problem);
    }
    return cards;
}

QVariantList loopsTextList(const QStringList &texts) {
    QVariantList list;
    for (const QString &text : texts)
        list << text;
    return list;
}

const QStringList &loopsActiveRunStatuses() {
    static const QStringList statuses{QStringLiteral("queued"),
                                      QStringLiteral("running"),
                                      QStringLiteral("waiting_for_editor"),
                                      QStringLiteral("waiting_for_desktop"),
                                      QStringLiteral("needs_input"),
                                      QStringLiteral("paused")};
    return statuses;
}

const QStringList &loopsWaitingRunStatuses() {
    static const QStringList statuses{QStringLiteral("needs_input"), QStringLiteral("failed"),
                                      QStringLiteral("abandoned"), QStringLiteral("waiting_for_editor")};
    return statuses;
}

std::exception_ptr loopsErrorOf(const platform::DocumentStoreError &error) { return std::make_exception_ptr(error); }

// A live source that follows the sign-ins of one auth service and opens its queries
// for each person in turn (the previous person's queries end first). Repeats of the
// same uid change nothing.
class LoopsUserSource {
public:
    using Open = std::function<void(const QString &uid)>;
    using Close = std::function<void()>;
    using SignedOut = std::function<void()>;

    LoopsUserSource(platform::AuthService &auth, Open open, Close close, SignedOut signedOut)
        : m_auth(&auth), m_open(std::move(open)), m_close(std::move(close)), m_signedOut(std::move(signedOut)) {}

    void start() {
        QObject::connect(m_auth, &platform::AuthService::userChanged, &m_context,
                         [this](const std::optional<platform::AuthUser> &user) { follow(user); });
        follow(m_auth->currentUser());
    }

private:
    void follow(const std::optional<platform::AuthUser> &user) {
        const std::optional<QString> uid =
            user && !user->uid.isEmpty() ? std::optional<QString>(user->uid) : std::nullopt;
        if (m_followed && uid == m_uid)
            return;
        m_followed = true;
        m_uid = uid;
        m_close();
        if (uid)
            m_open(*uid);
        else
            m_signedOut();
    }

    QPointer<platform::AuthService> m_auth;
    QObject m_context;
    Open m_open;
    Close m_close;
    SignedOut m_signedOut;
    bool m_followed = false;
    std::optional<QString> m_uid;
};

// The upstream of the shared card view: the three live queries of the signed-in
// person, merged into one view once each has delivered. Deliveries of one turn of the
// event loop (one write seen by several queries) come out as one view.
class LoopsViewSource : public std::enable_shared_from_this<LoopsViewSource> {
public:
    LoopsViewSource(platform::DocumentStore &store, StreamHandlers<LoopsView> handlers)
        : m_store(&store), m_handlers(std::move(handlers)) {}

    void open(const QString &uid) {
        const platform::CollectionReference loops(loopsCollectionPath(uid));
        const quint64 generation = ++m_generation;
        const Query page = loops.orderBy(QStringLiteral("updated_at"), true).limit(LoopsRepository::kPageSize);
        const Query runs =
            loops.where(QStringLiteral("run.status"), FilterOp::In, loopsTextList(loopsActiveRunStatuses()))
                .limit(LoopsRepository::kActiveRunsLimit);
        const Query scheduled = loops.where(QStringLiteral("state"), FilterOp::Equal, QStringLiteral("scheduled"))
                                    .limit(LoopsRepository::kScheduledLimit);
        m_page = listen(page, 0, generation);
        m_runs = listen(runs, 1, generation);
        m_scheduled = listen(scheduled, 2, generation);
    }

    void close() {
        ++m_generation;
        m_page.remove();
        m_runs.remove();
        m_scheduled.remove();
        for (Part &part : m_parts)
            part = Part();
        m_hasMore = false;
        m_fromCache = false;
        m_cursor.reset();
        m_flushPosted = false;
    }

    void signedOut() {
        if (m_handlers.onValue)
            m_handlers.onValue(LoopsView());
    }

private:
    struct Part {
        LoopDocCache cache;
        std::optional<QList<Loop>> cards;
    };

    platform::ListenerRegistration listen(const Query &query, int index, quint64 generation) {
        std::weak_ptr<LoopsViewSource> weak = weak_from_this();
        return m_store->listen(
            query,
            [weak, index, generation](const QuerySnapshot &snapshot) {
                if (auto self = weak.lock(); self && self->m_generation == generation)
                    self->onSnapshot(index, snapshot);
            },
            [weak, generation](const platform::DocumentStoreError &error) {
                if (auto self = weak.lock(); self && self->m_generation == generation && self->m_handlers.onError)
                    self->m_handlers.onError(loopsErrorOf(error));
            });
    }

    void onSnapshot(int index, const QuerySnapshot &snapshot) {
        Part &part = m_parts[index];
        part.cards = part.cache.readSnapshot(snapshot);
        if (index == 0) {
            m_fromCache = snapshot.fromCache();
            m_hasMore = snapshot.size() >= LoopsRepository::kPageSize;
            m_cursor = snapshot.empty() ? std::nullopt : std::optional<DocumentSnapshot>(snapshot.documents.last());
        }
        if (m_flushPosted)
            return;
        m_flushPosted = true;
        std::weak_ptr<LoopsViewSource> weak = weak_from_this();
        const quint64 generation = m_generation;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, generation] {
                if (auto self = weak.lock(); self && self->m_generation == generation)
                    self->deliver();
            },
            Qt::QueuedConnection);
    }

    void deliver() {
        m_flushPosted = false;
        for (const Part &part : m_parts) {
            if (!part.cards)
                return;
        }
        LoopsView view;
        view.loops = mergeActivitySnapshots({*m_parts[0].cards, *m_parts[1].cards, *m_parts[2].cards});
        view.hasMore = m_hasMore;
        view.fromCache = m_fromCache;
        view.cursor = m_cursor;
        if (m_handlers.onValue)
            m_handlers.onValue(view);
    }

    platform::DocumentStore *m_store;
    StreamHandlers<LoopsView> m_handlers;
    quint64 m_generation = 0;
    platform::ListenerRegistration m_page;
    platform::ListenerRegistration m_runs;
    platform::ListenerRegistration m_scheduled;
    Part m_parts[3];
    bool m_hasMore = false;
    bool m_fromCache = false;
    std::optional<DocumentSnapshot> m_cursor;
    bool m_flushPosted = false;
};

// One shared card view per store and sign-in; the sign-in is watched so that an entry
// left behind by a dropped platform (whose addresses a new one may reuse) is replaced.
struct LoopsSharedView {
    QPointer<platform::AuthService> auth;
    std::shared_ptr<SharedStream<LoopsView>> stream;
};

// A stream kept past the platform it was made on (its services dropped, their addresses
// free for others) is told so when it is followed again, instead of reading them.
template <class T>
StreamSubscription loopsStreamOfAGonePlatform(const StreamHandlers<T> &handlers) {
    if (handlers.onError)
        handlers.onError(std::make_exception_ptr(LoopStateError(QStringLiteral("The card store has closed"))));
    return StreamSubscription();
}

QHash<QString, LoopsSharedView> &loopsSharedViews() {
    static QHash<QString, LoopsSharedView> views;
    return views;
}

} // namespace

LoopStateError::LoopStateError(const QString &message)
    : std::runtime_error(message.toStdString()), m_message(message) {}

QString LoopStateError::text() const { return QStringLiteral("Bad state: ") + m_message; }

// ---- LoopDocCache ------------------------------------------------------------------

QList<Loop> LoopDocCache::readSnapshot(const QuerySnapshot &snapshot) {
    QSet<QString> changed;
    for (const platform::DocumentChange &change : snapshot.docChanges) {
        if (change.type != platform::DocumentChange::Type::Removed)
            changed.insert(change.document.id);
    }
    QHash<QString, Loop> next;
    next.reserve(snapshot.documents.size());
    QList<Loop> cards;
    cards.reserve(snapshot.documents.size());
    m_parsed = 0;
    for (const DocumentSnapshot &document : snapshot.documents) {
        if (!changed.contains(document.id)) {
            const auto kept = m_cards.constFind(document.id);
            if (kept != m_cards.constEnd()) {
                next.insert(document.id, *kept);
                cards << *kept;
                continue;
            }
        }
        if (loopsHasInvalidAt(document.data))
            continue;
        ++m_parsed;
        QString problem;
        std::optional<Loop> card = Loop::tryFromFirestore(document.id, document.data, &problem);
        if (!card) {
            log::debug(kLoopsLogTag, problem);
            continue;
        }
        next.insert(document.id, *card);
        cards << std::move(*card);
    }
    m_cards = std::move(next);
    return cards;
}

// ---- PendingWrite ------------------------------------------------------------------

QCoro::Task<void> PendingWrite::run(Action action) {
    const std::shared_ptr<State> state = m_state;
    if (state->inFlight || state->stopped)
        co_return;
    state->inFlight = true;
    std::exception_ptr failure;
    try {
        QCoro::Task<void> writing = action();
        co_await std::move(writing);
    } catch (...) {
        failure = std::current_exception();
    }
    state->inFlight = false;
    const QList<std::function<void()>> waiters = std::exchange(state->waiters, {});
    for (const auto &wake : waiters)
        wake();
    if (failure)
        std::rethrow_exception(failure);
}

namespace {

// Resumes an awaiting coroutine when the slot's write ends.
struct PendingWriteWaiter {
    QList<std::function<void()>> *waiters;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        waiters->append([handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};

} // namespace

QCoro::Task<void> PendingWrite::idle() {
    const std::shared_ptr<State> state = m_state;
    if (!state->inFlight)
        co_return;
    PendingWriteWaiter waiter{&state->waiters};
    co_await waiter;
}

// ---- LoopsRepository: binding ------------------------------------------------------

// A repository given no store or accounts uses the platform's current ones at each call,
// never a remembered pointer: the platform may have been set up again since.
platform::DocumentStore &LoopsRepository::store() {
    return m_store ? *m_store : platform::Platform::instance().documents();
}

platform::AuthService &LoopsRepository::auth() { return m_auth ? *m_auth : platform::Platform::instance().auth(); }

std::optional<QString> LoopsRepository::uid() {
    const std::optional<platform::AuthUser> user = auth().currentUser();
    if (!user || user->uid.isEmpty())
        return std::nullopt;
    return user->uid;
}

QString LoopsRepository::writableUid(const QString &cardId) {
    if (cardId.startsWith(QLatin1String("ar_")))
        throw std::invalid_argument("This card is not stored");
    if (cardId.trimmed().isEmpty())
        throw std::invalid_argument("A card needs an id");
    const std::optional<QString> current = uid();
    if (!current)
        throw std::runtime_error("Not signed in");
    return *current;
}

DocumentReference LoopsRepository::cardRef(const QString &uid, const QString &cardId) const {
    return platform::CollectionReference(loopsCollectionPath(uid)).doc(cardId);
}

void LoopsRepository::resetSharedViewsForTests() { loopsSharedViews().clear(); }

// ---- reads -------------------------------------------------------------------------

LoopStream<LoopsView> LoopsRepository::streamLoopsView() {
    platform::DocumentStore *documents = &store();
    platform::AuthService *signIn = &auth();
    const QString key =
        QStringLiteral("%1/%2/%3").arg(quintptr(documents), 0, 16).arg(quintptr(signIn), 0, 16).arg(kPageSize);
    auto &views = loopsSharedViews();
    auto found = views.find(key);
    if (found == views.end() || !found->auth) {
        const QPointer<platform::AuthService> signInAlive(signIn);
        auto stream = std::make_shared<SharedStream<LoopsView>>(
            [documents, signIn, signInAlive](StreamHandlers<LoopsView> handlers) {
                if (!signInAlive)
                    return loopsStreamOfAGonePlatform(handlers);
                auto source = std::make_shared<LoopsViewSource>(*documents, handlers);
                std::weak_ptr<LoopsViewSource> weak = source;
                auto follower = std::make_shared<LoopsUserSource>(
                    *signIn,
                    [weak](const QString &uid) {
                        if (auto s = weak.lock())
                            s->open(uid);
                    },
                    [weak] {
                        if (auto s = weak.lock())
                            s->close();
                    },
                    [weak] {
                        if (auto s = weak.lock())
                            s->signedOut();
                    });
                follower->start();
                return StreamSubscription([source, follower]() mutable {
                    source->close();
                    follower.reset();
                    source.reset();
                });
            },
            30'000, 2'000, 120'000);
        found = views.insert(key, LoopsSharedView{QPointer<platform::AuthService>(signIn), stream});
    }
    const std::shared_ptr<SharedStream<LoopsView>> shared = found->stream;
    return [shared](StreamHandlers<LoopsView> handlers) {
        return shared->listen(
            handlers.onValue ? handlers.onValue : [](const LoopsView &) {},
            handlers.onError ? handlers.onError : [](std::exception_ptr) {});
    };
}

LoopStream<QList<Loop>> LoopsRepository::streamLoops() {
    const LoopStream<LoopsView> views = streamLoopsView();
    return [views](StreamHandlers<QList<Loop>> handlers) {
        StreamHandlers<LoopsView> mapped;
        const auto onValue = handlers.onValue;
        mapped.onValue = [onValue](const LoopsView &view) {
            if (onValue)
                onValue(view.loops);
        };
        mapped.onError = handlers.onError;
        mapped.onDone = handlers.onDone;
        return views(mapped);
    };
}

LoopStream<QList<Loop>> LoopsRepository::streamWaitingRuns() {
    platform::DocumentStore *documents = &store();
    platform::AuthService *signIn = &auth();
    return [documents, signIn](StreamHandlers<QList<Loop>> handlers) {
        struct Waiting {
            LoopDocCache cache;
            platform::ListenerRegistration registration;
        };
        auto waiting = std::make_shared<Waiting>();
        std::weak_ptr<Waiting> weak = waiting;
        auto follower = std::make_shared<LoopsUserSource>(
            *signIn,
            [weak, documents, handlers](const QString &uid) {
                auto state = weak.lock();
                if (!state)
                    return;
                const Query query =
                    platform::CollectionReference(loopsCollectionPath(uid))
                        .where(QStringLiteral("run.status"), FilterOp::In, loopsTextList(loopsWaitingRunStatuses()))
                        .limit(kWaitingRunsLimit);
                state->registration = documents->listen(
                    query,
                    [weak, handlers](const QuerySnapshot &snapshot) {
                        if (auto s = weak.lock(); s && handlers.onValue)
                            handlers.onValue(s->cache.readSnapshot(snapshot));
                    },
                    [handlers](const platform::DocumentStoreError &error) {
                        if (handlers.onError)
                            handlers.onError(loopsErrorOf(error));
                    });
            },
            [weak] {
                if (auto state = weak.lock()) {
                    state->registration.remove();
                    state->cache = LoopDocCache();
                }
            },
            [handlers] {
                if (handlers.onValue)
                    handlers.onValue({});
            });
        follower->start();
        return StreamSubscription([waiting, follower]() mutable {
            follower.reset();
            waiting->registration.remove();
            waiting.reset();
        });
    };
}

QCoro::Task<std::optional<Loop>> LoopsRepository::fetchLoop(QString cardId) {
    const std::optional<QString> current = uid();
    if (!current || cardId.trimmed().isEmpty() || cardId.startsWith(QLatin1String("ar_")))
        co_return std::nullopt;
    const DocumentReference ref = cardRef(*current, cardId);
    auto reading = store().get(ref);
    const DocumentSnapshot snapshot = co_await std::move(reading);
    if (!snapshot.exists)
        co_return std::nullopt;
    co_return Loop::fromFirestore(snapshot.id, snapshot.data);
}

QCoro::Task<LoopsView> LoopsRepository::fetchOlder(DocumentSnapshot cursor) {
    const std::optional<QString> current = uid();
    if (!current)
        co_return LoopsView();
    const Query query = platform::CollectionReference(loopsCollectionPath(*current))
                            .orderBy(QStringLiteral("updated_at"), true)
                            .startAfter(cursor)
                            .limit(kPageSize);
    auto reading = store().query(query);
    const QuerySnapshot snapshot = co_await std::move(reading);
    LoopsView view;
    view.loops = loopsOfDocuments(snapshot.documents);
    view.hasMore = snapshot.size() >= kPageSize;
    if (!snapshot.empty())
        view.cursor = snapshot.documents.last();
    co_return view;
}

QCoro::Task<QList<Loop>> LoopsRepository::fetchClosedBetween(LoopTime from, LoopTime to) {
    const std::optional<QString> current = uid();
    if (!current)
        co_return QList<Loop>();
    const Query query = platform::CollectionReference(loopsCollectionPath(*current))
                            .where(QStringLiteral("closed_at"), FilterOp::GreaterThanOrEqual, from.text())
                            .where(QStringLiteral("closed_at"), FilterOp::LessThan, to.text())
                            .limit(kClosedRangeLimit);
    auto reading = store().query(query);
    const QuerySnapshot snapshot = co_await std::move(reading);
    co_return loopsOfDocuments(snapshot.documents);
}

QCoro::Task<QStringList> LoopsRepository::openBrowserChats(QString deviceId) {
    const std::optional<QString> current = uid();
    if (!current)
        co_return QStringList();
    QVariantList presences;
    try {
        const Query query =
            platform::CollectionReference(QStringLiteral("users/") + *current + QStringLiteral("/agent_sessions"))
                .orderBy(QStringLiteral("lastSeen"), true)
                .limit(kPresenceLimit);
        auto reading = store().query(query);
        const QuerySnapshot snapshot = co_await std::move(reading);
        for (const DocumentSnapshot &document : snapshot.documents)
            presences << document.data;
    } catch (const std::exception &error) {
        log::debug(kLoopsLogTag, QStringLiteral("editor presences not read: ") + QString::fromUtf8(error.what()));
        co_return QStringList();
    }
    co_return browserChatsOf(presences, ActivityClock::now(), deviceId);
}

QStringList LoopsRepository::browserChatsOf(const QVariantList &presences, const LoopTime &now,
                                            const QString &deviceId) {
    const QString device = deviceId.trimmed();
    const qint64 oldest = now.milliseconds() - kPresenceFreshMs;
    QStringList chats;
    for (const QVariant &entry : presences) {
        const QVariantMap presence = mapOf(entry);
        const QVariant client = presence.value(QStringLiteral("client"));
        if ((isNull(client) ? QStringLiteral("browser") : scalarText(client)) != QLatin1String("browser"))
            continue;
        if (!device.isEmpty() && scalarText(presence.value(QStringLiteral("executorDevice"))).trimmed() == device)
            continue;
        if (!scalarText(presence.value(QStringLiteral("supersededBy"))).trimmed().isEmpty())
            continue;
        const QVariant lastSeen = presence.value(QStringLiteral("lastSeen"));
        if (!isNumber(lastSeen) || lastSeen.toDouble() < double(oldest))
            continue;
        const QString conversation = scalarText(presence.value(QStringLiteral("conversationId"))).trimmed();
        if (conversation.isEmpty())
            continue;
        chats << ConversationBlocksAdapter::conversationIdFor(conversation);
    }
    return chats;
}

// ---- writes ------------------------------------------------------------------------

QCoro::Task<Loop> LoopsRepository::create(std::optional<LoopTime> due, bool hasTime, QString note, QString text,
                                          LoopCreateOptions options) {
    const std::optional<QString> current = uid();
    if (!current)
        throw std::runtime_error("Not signed in");
    const LoopTime now = ActivityClock::now();
    Loop card;
    card.id = Loop::newId();
    card.text = text.trimmed();
    card.kind = options.kind;
    card.note = note.trimmed();
    card.state = due ? QStringLiteral("scheduled") : QStringLiteral("committed");
    card.origin = options.origin;
    card.dueAt = due;
    card.nextFireAt = initialFireAt(due, hasTime);
    card.hasTime = hasTime;
    card.repeatFreq = options.repeatFreq;
    card.repeatWeekdays = options.repeatWeekdays;
    card.createdAt = now;
    card.context = options.cardContext.value_or(QVariantMap());
    QVariantMap document = card.toFirestore(now);
    if (!options.assignee.isEmpty() || options.agentTask) {
        const AssignmentFields assignment = ActivityAssignment::fields(card, options.assignee, options.agentTask, now);
        if (assignment.refused())
            throw std::runtime_error(assignment.refusal.toStdString());
        for (auto field = assignment.fields.cbegin(); field != assignment.fields.cend(); ++field)
            document.insert(field.key(), field.value());
    }
    auto writing = store().set(cardRef(*current, card.id), document);
    co_await std::move(writing);
    co_return Loop::fromFirestore(card.id, document);
}

QCoro::Task<void> LoopsRepository::patch(QString cardId, QVariantMap fields) {
    const QString current = writableUid(cardId);
    fields.insert(QStringLiteral("updated_at"), ActivityClock::now().text());
    auto writing = store().set(cardRef(current, cardId), fields, platform::SetOptions::mergeAll());
    co_await std::move(writing);
}

QCoro::Task<void> LoopsRepository::patchPath(QString cardId, QVariantMap paths) {
    const QString current = writableUid(cardId);
    paths.insert(QStringLiteral("updated_at"), ActivityClock::now().text());
    auto writing = store().update(cardRef(current, cardId), paths);
    co_await std::move(writing);
}

QCoro::Task<void> LoopsRepository::setState(Loop card, QString state) {
    writableUid(card.id);
    const bool closing = state == QLatin1String("done") || state == QLatin1String("dropped");
    const bool proposed = state == QLatin1String("proposed");
    const bool rescheduling = !closing && !proposed && card.dueAt.has_value();
    QString written = state;
    if (!closing && !proposed)
        written = card.dueAt ? QStringLiteral("scheduled") : QStringLiteral("committed");
    const QString now = ActivityClock::now().text();
    QVariantMap fields{{QStringLiteral("state"), written},
                       {QStringLiteral("closed_at"), closing ? QVariant(now) : QVariant()},
                       {QStringLiteral("next_fire_at"),
                        rescheduling ? loopsTimeValue(initialFireAt(card.dueAt, card.hasTime)) : QVariant()}};
    if (rescheduling) {
        fields.insert(QStringLiteral("last_fired_at"), QVariant());
        fields.insert(QStringLiteral("fired_by"), QVariant());
    }
    auto patching = patch(card.id, fields);
    co_await std::move(patching);

    if (closing && card.runOpen()) {
        const QString runStatus =
            state == QLatin1String("dropped") ? QStringLiteral("cancelled") : QStringLiteral("done");
        const QVariantMap paths{{QStringLiteral("run.status"), runStatus},
                                {QStringLiteral("run.finished_at"), now},
                                {QStringLiteral("run.updated_at"), now}};
        auto finishing = patchPath(card.id, paths);
        co_await std::move(finishing);
    }
    if (!closing && card.runStatus() == QLatin1String("done")) {
        const QVariantMap paths{
            {QStringLiteral("run.status"), QStringLiteral("needs_input")},
            {QStringLiteral("run.phase"), QStringLiteral("waiting_for_user")},
            {QStringLiteral("run.needs_kind"), QStringLiteral("interrupted")},
            {QStringLiteral("run.needs"), QStringLiteral("Reopened — continue when you are ready.")},
            {QStringLiteral("run.finished_at"), QVariant()},
            {QStringLiteral("run.updated_at"), now}};
        auto reopening = patchPath(card.id, paths);
        co_await std::move(reopening);
    }
    if (closing) {
        auto echoing = echo(card, written);
        co_await std::move(echoing);
    }
}

QCoro::Task<void> LoopsRepository::markDone(Loop card) {
    auto writing = setState(std::move(card), QStringLiteral("done"));
    co_await std::move(writing);
}

QCoro::Task<void> LoopsRepository::drop(Loop card) {
    auto writing = setState(std::move(card), QStringLiteral("dropped"));
    co_await std::move(writing);
}

QCoro::Task<void> LoopsRepository::reopen(Loop card) {
    auto writing = setState(std::move(card), QStringLiteral("committed"));
    co_await std::move(writing);
}

QCoro::Task<void> LoopsRepository::snooze(Loop card, std::chrono::seconds by) {
    writableUid(card.id);
    const LoopTime now = ActivityClock::now();
    LoopTime base = card.nextFireAt.value_or(card.dueAt.value_or(now));
    if (base <= now)
        base = now;
    const QString next = base.addSeconds(by.count()).text();
    const QVariantMap fields{{QStringLiteral("due_at"), next},
                             {QStringLiteral("next_fire_at"), next},
                             {QStringLiteral("has_time"), true},
                             {QStringLiteral("state"), QStringLiteral("scheduled")},
                             {QStringLiteral("snoozed_from"), loopsTimeValue(card.dueAt)},
                             {QStringLiteral("last_fired_at"), QVariant()},
                             {QStringLiteral("fired_by"), QVariant()}};
    auto writing = patch(card.id, fields);
    co_await std::move(writing);
}

QCoro::Task<void> LoopsRepository::reschedule(Loop card, std::optional<LoopTime> due, bool hasTime) {
    writableUid(card.id);
    QVariantMap fields;
    if (!due) {
        fields = {{QStringLiteral("due_at"), QVariant()},
                  {QStringLiteral("next_fire_at"), QVariant()},
                  {QStringLiteral("has_time"), false},
                  {QStringLiteral("state"), QStringLiteral("committed")}};
    } else {
        fields = {{QStringLiteral("due_at"), due->text()},
                  {QStringLiteral("next_fire_at"), loopsTimeValue(initialFireAt(due, hasTime))},
                  {QStringLiteral("has_time"), hasTime},
                  {QStringLiteral("state"), QStringLiteral("scheduled")},
                  {QStringLiteral("last_fired_at"), QVariant()},
                  {QStringLiteral("fired_by"), QVariant()}};
    }
    auto writing = patch(card.id, fields);
    co_await std::move(writing);
}

QCoro::Task<void> LoopsRepository::setColumn(Loop card, QString columnId) {
    const QVariant column = columnId.isEmpty() ? QVariant() : QVariant(columnId);
    const QVariantMap fields{{QStringLiteral("column_id"), column}};
    auto writing = patch(card.id, fields);
    co_await std::move(writing);
}

QCoro::Task<void> LoopsRepository::reorder(Loop card, std::optional<Loop> before, std::optional<Loop> after) {
    const QVariantMap fields{{QStringLiteral("sort_order"), sortOrderBetween(before, after)}};
    auto writing = patch(card.id, fields);
    co_await std::move(writing);
}

QCoro::Task<void> LoopsRepository::setArchived(Loop card, bool filed) {
    const DocumentReference ref = cardRef(writableUid(card.id), card.id);
    platform::TransactionFunction body = [ref, filed](platform::Transaction &tx) -> QCoro::Task<void> {
        const DocumentSnapshot snapshot = co_await tx.get(ref);
        if (!snapshot.exists)
            throw std::runtime_error("Task no longer exists");
        if (filed) {
            const QString reason =
                CardPresentation::archiveBlockReason(Loop::fromFirestore(snapshot.id, snapshot.data));
            if (!reason.isEmpty())
                throw std::runtime_error(reason.toStdString());
        }
        const QString now = ActivityClock::now().text();
        QVariantMap fields{{QStringLiteral("filed"), filed}, {QStringLiteral("updated_at"), now}};
        if (!filed)
            fields.insert(QStringLiteral("restored_at"), now);
        tx.update(ref, fields);
    };
    auto running = store().runTransaction(body);
    co_await std::move(running);
}

QCoro::Task<void> LoopsRepository::assignTask(Loop card, QString assigneeId, std::optional<QVariantMap> agentTask,
                                              bool runNow) {
    const DocumentReference ref = cardRef(writableUid(card.id), card.id);
    platform::TransactionFunction body = [ref, assigneeId, agentTask,
                                          runNow](platform::Transaction &tx) -> QCoro::Task<void> {
        const DocumentSnapshot snapshot = co_await tx.get(ref);
        if (!snapshot.exists)
            throw LoopStateError(QStringLiteral("This card no longer exists."));
        Loop stored = Loop::fromFirestore(snapshot.id, snapshot.data);
        if (runNow)
            stored.state = QStringLiteral("committed");
        const AssignmentFields assignment =
            ActivityAssignment::fields(stored, assigneeId, agentTask, ActivityClock::now());
        if (assignment.refused())
            throw std::runtime_error(assignment.refusal.toStdString());
        QVariantMap fields = assignment.fields;
        if (runNow) {
            fields.insert(QStringLiteral("due_at"), QVariant());
            fields.insert(QStringLiteral("has_time"), false);
        }
        tx.update(ref, fields);
    };
    auto running = store().runTransaction(body);
    co_await std::move(running);
}

QCoro::Task<void> LoopsRepository::saveDraft(Loop opened, LoopDraft draft) {
    const DocumentReference ref = cardRef(writableUid(opened.id), opened.id);
    platform::TransactionFunction body = [ref, opened, draft](platform::Transaction &tx) -> QCoro::Task<void> {
        const DocumentSnapshot snapshot = co_await tx.get(ref);
        if (!snapshot.exists)
            throw LoopStateError(QStringLiteral("This card no longer exists."));
        const Loop stored = Loop::fromFirestore(snapshot.id, snapshot.data);
        if (stored.updatedAt != opened.updatedAt)
            throw LoopStateError(QStringLiteral("This card changed on another device. Reopen it before saving."));
        const bool timeChanged = !(stored.dueAt == draft.due && stored.hasTime == draft.hasTime);
        QVariantList weekdays;
        for (const qint64 day : draft.repeatWeekdays)
            weekdays << day;
        const QVariant storedRepeat = snapshot.data.value(QStringLiteral("repeat"));
        const QVariant until = isMap(storedRepeat) ? mapOf(storedRepeat).value(QStringLiteral("until")) : QVariant();
        QVariantMap update{
            {QStringLiteral("text"), draft.text.trimmed()},
            {QStringLiteral("kind"), draft.kind},
            {QStringLiteral("note"), draft.note.trimmed()},
            {QStringLiteral("context"), draft.context},
            {QStringLiteral("repeat"),
             QVariantMap{{QStringLiteral("freq"), draft.repeatFreq},
                         {QStringLiteral("weekdays"), weekdays},
                         {QStringLiteral("day"), stored.repeatDay ? QVariant(*stored.repeatDay) : QVariant()},
                         {QStringLiteral("until"), until}}}};
        if (timeChanged) {
            update.insert(QStringLiteral("due_at"), loopsTimeValue(draft.due));
            update.insert(QStringLiteral("has_time"), draft.due ? draft.hasTime : false);
            update.insert(QStringLiteral("next_fire_at"), loopsTimeValue(initialFireAt(draft.due, draft.hasTime)));
            update.insert(QStringLiteral("state"),
                          draft.due ? QStringLiteral("scheduled") : QStringLiteral("committed"));
            update.insert(QStringLiteral("last_fired_at"), QVariant());
            update.insert(QStringLiteral("fired_by"), QVariant());
        }
        const AssignmentFields edit =
            ActivityAssignment::editFields(stored, update, draft.assignee, draft.agentTask, ActivityClock::now());
        if (edit.refused())
            throw std::runtime_error(edit.refusal.toStdString());
        tx.update(ref, edit.fields);
    };
    auto running = store().runTransaction(body);
    co_await std::move(running);
}

QCoro::Task<bool> LoopsRepository::claimForLocalFire(Loop card, std::optional<LoopTime> nextFireAt,
                                                     QString executorDevice) {
    const std::optional<QString> current = uid();
    if (!current || card.isVirtual() || card.id.trimmed().isEmpty())
        co_return false;
    const DocumentReference ref = cardRef(*current, card.id);
    const QVariant expected = loopsTimeValue(card.nextFireAt);
    auto claimed = std::make_shared<bool>(false);
    platform::TransactionFunction body = [ref, card, nextFireAt, executorDevice, expected,
                                          claimed](platform::Transaction &tx) -> QCoro::Task<void> {
        *claimed = false;
        const DocumentSnapshot snapshot = co_await tx.get(ref);
        if (!snapshot.exists)
            co_return;
        if (snapshot.data.value(QStringLiteral("filed")) == QVariant(true))
            co_return;
        const QVariant storedNext = snapshot.data.value(QStringLiteral("next_fire_at"));
        if (!isNull(storedNext) && storedNext.typeId() != QMetaType::QString)
            co_return;
        if (isNull(storedNext) != isNull(expected) ||
            (!isNull(expected) && storedNext.toString() != expected.toString()))
            co_return;
        const Loop stored = Loop::fromFirestore(snapshot.id, snapshot.data);
        if (stored.assignee != card.assignee || stored.updatedAt != card.updatedAt)
            co_return;
        if (card.agentTask && isMap(snapshot.data.value(QStringLiteral("run"))))
            co_return;

        const QString now = ActivityClock::now().text();
        const QVariant next = loopsTimeValue(nextFireAt);
        QVariantMap fields{{QStringLiteral("next_fire_at"), next},
                           {QStringLiteral("last_fired_at"), now},
                           {QStringLiteral("fired_by"), QStringLiteral("desktop")},
                           {QStringLiteral("updated_at"), now}};
        if (nextFireAt)
            fields.insert(QStringLiteral("due_at"), next);
        if (card.agentTask) {
            const QVariant prompt = card.agentTask->value(QStringLiteral("prompt"));
            const QVariant requires_ = card.agentTask->value(QStringLiteral("requires"));
            const QString agent = card.assignee.isEmpty() ? QStringLiteral("primary") : card.assignee;
            fields.insert(
                QStringLiteral("run"),
                QVariantMap{{QStringLiteral("status"), QStringLiteral("queued")},
                            {QStringLiteral("phase"), QStringLiteral("queued")},
                            {QStringLiteral("agent_id"), agent},
                            {QStringLiteral("prompt"), isNull(prompt) ? QVariant(card.text) : prompt},
                            {QStringLiteral("requires"), isNull(requires_) ? QVariant(QVariantList()) : requires_},
                            {QStringLiteral("executor_device"), executorDevice},
                            {QStringLiteral("conversation_id"), QStringLiteral("chat_run_") + card.id},
                            {QStringLiteral("queued_at"), now},
                            {QStringLiteral("updated_at"), now}});
        }
        tx.update(ref, fields);
        *claimed = true;
    };
    try {
        auto running = store().runTransaction(body);
        co_await std::move(running);
    } catch (const std::exception &error) {
        log::debug(kLoopsLogTag,
                   QStringLiteral("fire claim of %1 failed: %2").arg(card.id, QString::fromUtf8(error.what())));
        co_return false;
    }
    co_return *claimed;
}

QCoro::Task<bool> LoopsRepository::writeProgress(QString claimId, QString conversationId, QVariantMap progress) {
    const std::optional<QString> current = uid();
    const QString id = conversationId.trimmed();
    if (!current || id.isEmpty())
        co_return false;
    const DocumentReference ref = ConversationBlocksAdapter::conversationRef(id, *current);
    progress.insert(QStringLiteral("claim_id"), claimId);
    auto written = std::make_shared<bool>(false);
    platform::TransactionFunction body = [ref, progress, written](platform::Transaction &tx) -> QCoro::Task<void> {
        *written = false;
        const DocumentSnapshot snapshot = co_await tx.get(ref);
        if (!snapshot.exists)
            co_return;
        tx.update(ref, {{QStringLiteral("streamingProgress"), progress}});
        *written = true;
    };
    auto running = store().runTransaction(body);
    co_await std::move(running);
    co_return *written;
}

QCoro::Task<void> LoopsRepository::echoDone(Loop card) {
    auto echoing = echo(std::move(card), QStringLiteral("done"));
    co_await std::move(echoing);
}

QCoro::Task<void> LoopsRepository::echo(Loop card, QString state) {
    const QString eventId = card.ideaEventId();
    const std::optional<QString> current = uid();
    if (eventId.isEmpty() || !current)
        co_return;
    try {
        const DocumentReference ref(QStringLiteral("users/") + *current + QStringLiteral("/action_required_events/") +
                                    eventId);
        auto reading = store().get(ref);
        const DocumentSnapshot event = co_await std::move(reading);
        if (!event.exists || event.data.value(QStringLiteral("status")) != QVariant(QStringLiteral("pending")))
            co_return;
        const QVariantMap fields{{QStringLiteral("status"), QStringLiteral("dismissed")},
                                 {QStringLiteral("updatedAt"), ActivityClock::now().text()},
                                 {QStringLiteral("dismissedVia"), QStringLiteral("today_board")},
                                 {QStringLiteral("loopState"), state}};
        auto writing = store().update(ref, fields);
        co_await std::move(writing);
    } catch (const std::exception &error) {
        log::debug(kLoopsLogTag,
                   QStringLiteral("idea echo of %1 failed: %2").arg(card.id, QString::fromUtf8(error.what())));
    }
}

// ---- boards and columns ------------------------------------------------------------

namespace {

// Follows the sign-ins and keeps one live query of the person open: each snapshot is
// read by `read` and delivered; signed out, `signedOutValue` is delivered once.
template <class T>
LoopStream<T> loopsFollowQuery(platform::DocumentStore *documents, platform::AuthService *signIn,
                               std::function<Query(const QString &uid)> makeQuery,
                               std::function<T(const QuerySnapshot &)> read, T signedOutValue) {
    const QPointer<platform::AuthService> signInAlive(signIn);
    return [=](StreamHandlers<T> handlers) {
        if (!signInAlive)
            return loopsStreamOfAGonePlatform(handlers);
        auto registration = std::make_shared<platform::ListenerRegistration>();
        std::weak_ptr<platform::ListenerRegistration> weak = registration;
        auto follower = std::make_shared<LoopsUserSource>(
            *signIn,
            [weak, documents, handlers, makeQuery, read](const QString &uid) {
                auto current = weak.lock();
                if (!current)
                    return;
                *current = documents->listen(
                    makeQuery(uid),
                    [handlers, read](const QuerySnapshot &snapshot) {
                        if (handlers.onValue)
                            handlers.onValue(read(snapshot));
                    },
                    [handlers](const platform::DocumentStoreError &error) {
                        if (handlers.onError)
                            handlers.onError(loopsErrorOf(error));
                    });
            },
            [weak] {
                if (auto current = weak.lock())
                    current->remove();
            },
            [handlers, signedOutValue] {
                if (handlers.onValue)
                    handlers.onValue(signedOutValue);
            });
        follower->start();
        return StreamSubscription([registration, follower]() mutable {
            follower.reset();
            registration->remove();
            registration.reset();
        });
    };
}

QList<Board> loopsBoardsOf(const QuerySnapshot &snapshot) {
    QList<Board> boards;
    for (const DocumentSnapshot &document : snapshot.documents) {
        QString problem;
        if (std::optional<Board> board = Board::tryFromFirestore(document.id, document.data, &problem))
            boards << std::move(*board);
        else
            log::debug(kLoopsLogTag, problem);
    }
    return boards;
}

QList<BoardColumn> loopsColumnsOf(const QuerySnapshot &snapshot) {
    if (snapshot.empty())
        return BoardColumn::defaults();
    QList<BoardColumn> columns;
    for (const DocumentSnapshot &document : snapshot.documents) {
        QString problem;
        if (std::optional<BoardColumn> column = BoardColumn::tryFromFirestore(document.id, document.data, &problem))
            columns << std::move(*column);
        else
            log::debug(kLoopsLogTag, problem);
    }
    return BoardColumn::healed(columns);
}

// The board a stored column belongs to: its "board_id" trimmed, "main" when blank,
// missing or not text.
QString loopsStoredBoardOf(const QVariantMap &data) {
    const QString board = stringText(data.value(QStringLiteral("board_id"))).trimmed();
    return board.isEmpty() ? QString::fromLatin1(Board::kMainId) : board;
}

} // namespace

LoopStream<QList<Board>> LoopsRepository::streamBoards() {
    return loopsFollowQuery<QList<Board>>(
        &store(), &auth(), [](const QString &uid) -> Query { return Board::collection(uid); }, loopsBoardsOf, {});
}

LoopStream<QList<BoardColumn>> LoopsRepository::streamColumns() {
    return loopsFollowQuery<QList<BoardColumn>>(
        &store(), &auth(), [](const QString &uid) -> Query { return BoardColumn::collection(uid); }, loopsColumnsOf,
        BoardColumn::defaults());
}

QCoro::Task<void> LoopsRepository::saveColumns(QList<BoardColumn> columns, QString boardId) {
    const std::optional<QString> current = uid();
    if (!current)
        throw std::runtime_error("Not signed in");
    const platform::CollectionReference collection = BoardColumn::collection(*current);
    auto reading = store().query(collection);
    const QuerySnapshot snapshot = co_await std::move(reading);
    QSet<QString> kept;
    for (const BoardColumn &column : columns)
        kept.insert(column.id);
    platform::WriteBatch batch = store().batch();
    for (const DocumentSnapshot &document : snapshot.documents)
        if (loopsStoredBoardOf(document.data) == boardId && !kept.contains(document.id))
            batch.remove(collection.doc(document.id));
    for (qsizetype i = 0; i < columns.size(); ++i)
        batch.set(collection.doc(columns[i].id), columns[i].withOrder(i).toFirestore());
    auto committing = batch.commit();
    co_await std::move(committing);
}

QCoro::Task<void> LoopsRepository::saveBoard(Board board) {
    if (board.isMain())
        co_return;
    const std::optional<QString> current = uid();
    if (!current)
        throw std::runtime_error("Not signed in");
    auto writing = store().set(Board::collection(*current).doc(board.id), board.toFirestore());
    co_await std::move(writing);
}

QCoro::Task<void> LoopsRepository::deleteBoard(Board board, QList<Loop> cards) {
    if (board.isMain())
        co_return;
    const std::optional<QString> current = uid();
    if (!current)
        throw std::runtime_error("Not signed in");
    const platform::CollectionReference columns = BoardColumn::collection(*current);
    const Query ofBoard = columns.where(QStringLiteral("board_id"), FilterOp::Equal, board.id);
    auto reading = store().query(ofBoard);
    const QuerySnapshot snapshot = co_await std::move(reading);
    platform::WriteBatch batch = store().batch();
    for (const DocumentSnapshot &document : snapshot.documents)
        batch.remove(columns.doc(document.id));
    batch.remove(Board::collection(*current).doc(board.id));
    auto committing = batch.commit();
    co_await std::move(committing);
    for (const Loop &card : cards) {
        if (card.isVirtual())
            continue;
        auto releasing = setColumn(card, QString());
        co_await std::move(releasing);
    }
}

// ---- pure rules --------------------------------------------------------------------

std::optional<LoopTime> LoopsRepository::initialFireAt(const std::optional<LoopTime> &due, bool hasTime) {
    if (!due)
        return std::nullopt;
    if (hasTime)
        return due;
    QDateTime nine = due->toLocalTime();
    nine.setTime(QTime(9, 0));
    return LoopTime::fromDateTime(nine);
}

double LoopsRepository::handOrder(const Loop &card) { return BoardLayout::handOrder(card); }

double LoopsRepository::sortOrderBetween(const std::optional<Loop> &before, const std::optional<Loop> &after) {
    if (before && after)
        return (handOrder(*before) + handOrder(*after)) / 2;
    if (before)
        return handOrder(*before) - 1;
    if (after)
        return handOrder(*after) + 1;
    return 0;
}

} // namespace qm
