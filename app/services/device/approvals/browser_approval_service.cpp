#include "services/device/approvals/browser_approval_service.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/agent/profiles/agent_registry.h"
#include "services/device/presence/device_presence.h"
#include "services/device/user_ping.h"
#include "services/requests/approval_words.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaObject>

#include <algorithm>

namespace qm {

using platform::CollectionReference;
using platform::DocumentReference;
using platform::DocumentSnapshot;
using platform::DocumentStore;
using platform::DocumentStoreError;
using platform::FieldValue;
using platform::ListenerRegistration;
using platform::Platform;
using platform::QuerySnapshot;
using platform::SetOptions;

namespace {

const QString kLegacyPrefix = QStringLiteral("c_legacy_");

using ListStream = SharedStream<QVariantList>;

QHash<QString, std::shared_ptr<ListStream>> &pendingShared() {
    static QHash<QString, std::shared_ptr<ListStream>> streams;
    return streams;
}

QHash<QString, std::shared_ptr<ListStream>> &threadShared() {
    static QHash<QString, std::shared_ptr<ListStream>> streams;
    return streams;
}

QSet<QString> &retiring() {
    static QSet<QString> paths;
    return paths;
}

std::optional<QString> signedInUid() {
    try {
        const auto user = Platform::instance().auth().currentUser();
        if (!user || user->uid.isEmpty())
            return std::nullopt;
        return user->uid;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

QString collectionPath(const QString &uid) {
    return QStringLiteral("users/") + uid + QLatin1Char('/') + QLatin1String(BrowserApprovalService::kCollection);
}

// The card collection of the signed-in account; none when nobody is signed in.
std::optional<CollectionReference> approvalsCollection() {
    const auto uid = signedInUid();
    if (!uid)
        return std::nullopt;
    try {
        return CollectionReference(collectionPath(*uid));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

bool isTime(const QVariant &value) { return value.typeId() == QMetaType::QDateTime && value.toDateTime().isValid(); }

QVariantMap cardOf(const DocumentSnapshot &document) {
    QVariantMap card = document.data;
    card.insert(QStringLiteral("id"), document.id);
    return card;
}

QString idOf(const QVariantMap &card) { return card.value(QStringLiteral("id")).toString(); }

QVariantList liveOnly(const QVariantList &cards) {
    QVariantList out;
    for (const QVariant &card : cards) {
        if (BrowserApprovalService::isLive(card.toMap()))
            out.append(card);
    }
    return out;
}

QString stripLegacy(const QString &id) {
    const QString t = id.trimmed();
    return t.startsWith(kLegacyPrefix) ? t.mid(kLegacyPrefix.size()) : t;
}

// A live query as an upstream of a shared stream.
ListStream::UpstreamFactory queryUpstream(std::function<platform::Query()> makeQuery,
                                          std::function<QVariantList(const QuerySnapshot &)> toList) {
    return [makeQuery, toList](StreamHandlers<QVariantList> handlers) -> StreamSubscription {
        try {
            DocumentStore &store = Platform::instance().documents();
            auto registration = std::make_shared<ListenerRegistration>(store.listen(
                makeQuery(), [handlers, toList](const QuerySnapshot &snapshot) { handlers.onValue(toList(snapshot)); },
                [handlers](const DocumentStoreError &error) { handlers.onError(std::make_exception_ptr(error)); }));
            return StreamSubscription([registration] { registration->remove(); });
        } catch (...) {
            handlers.onError(std::current_exception());
            return {};
        }
    };
}

QCoro::Task<void> deliverAnswer(BrowserApprovalService::DecidedCallback onDecided,
                                BrowserApprovalService::AnswerCallback onAnswer, bool approved, bool always) {
    try {
        if (onDecided) {
            auto deciding = onDecided(approved);
            co_await std::move(deciding);
        }
        if (onAnswer) {
            auto answering = onAnswer(approved, always);
            co_await std::move(answering);
        }
    } catch (const std::exception &error) {
        log::debug(QString::fromUtf8("approvals"),
                   QString::fromUtf8("answer callback failed: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<void> retireOne(QString path) {
    try {
        QVariantMap fields;
        fields.insert(QString::fromUtf8("status"), QString::fromUtf8("expired"));
        fields.insert(QString::fromUtf8("expiredAt"), FieldValue::serverTimestamp());
        auto updating = Platform::instance().documents().update(DocumentReference(path), fields);
        co_await std::move(updating);
    } catch (const std::exception &) {
        // A later snapshot tries again.
        retiring().remove(path);
    }
}

} // namespace

// ---------------------------------------------------------------------------------
// ApprovalListStream

StreamSubscription ApprovalListStream::listen(ValueListener onValue, ErrorListener onError) const {
    return m_listen(std::move(onValue), std::move(onError));
}

ApprovalListStream ApprovalListStream::once(QVariantList list) {
    return ApprovalListStream([list](ValueListener onValue, ErrorListener) {
        auto alive = std::make_shared<bool>(true);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [alive, onValue, list] {
                if (*alive && onValue)
                    onValue(list);
            },
            Qt::QueuedConnection);
        return StreamSubscription([alive] { *alive = false; });
    });
}

// ---------------------------------------------------------------------------------
// The service

struct BrowserApprovalService::Watch {
    ListenerRegistration registration;
    bool answered = false;
};

BrowserApprovalService &BrowserApprovalService::instance() {
    return StaticService<BrowserApprovalService>::instance([] { return new BrowserApprovalService(); });
}

void BrowserApprovalService::resetForTests() {
    StaticService<BrowserApprovalService>::resetInstanceForTests();
    pendingShared().clear();
    threadShared().clear();
    retiring().clear();
}

bool BrowserApprovalService::isWatching(const QString &approvalId) const {
    return m_watches.find(approvalId) != m_watches.end();
}

void BrowserApprovalService::dropWatch(const QString &approvalId) {
    const auto it = m_watches.find(approvalId);
    if (it == m_watches.end())
        return;
    const std::shared_ptr<Watch> watch = it->second;
    m_watches.erase(it);
    watch->registration.remove();
}

QCoro::Task<ApprovalReach> BrowserApprovalService::raise(QString action, QString approvalId, bool attended,
                                                         QString detail, DecidedCallback onDecided, QString runId,
                                                         QString url, RaiseOptions options) {
    const std::optional<CollectionReference> collection = approvalsCollection();
    if (!collection)
        co_return ApprovalReach{};

    const std::optional<AgentProfile> active = AgentRegistry::instance().activeProfile();
    QString agentId = options.agentId.value_or(QString());
    if (agentId.isEmpty() && active)
        agentId = active->id;
    const QString agentName = active ? active->name : QString();
    const QString device = DevicePresence::id().trimmed();
    const QString conversation = options.conversationId.value_or(QString()).trimmed();

    QVariantMap card;
    card.insert(QString::fromUtf8("status"), QString::fromUtf8(kPending));
    card.insert(QString::fromUtf8("action"), action);
    card.insert(QString::fromUtf8("detail"), detail);
    card.insert(QString::fromUtf8("url"), url);
    card.insert(QString::fromUtf8("runId"), runId);
    if (!agentId.isEmpty())
        card.insert(QString::fromUtf8("agentId"), agentId);
    if (!agentName.isEmpty())
        card.insert(QString::fromUtf8("agentName"), agentName);
    card.insert(QString::fromUtf8("attended"), attended);
    if (options.requester)
        card.insert(QString::fromUtf8("requester"), *options.requester);
    if (!conversation.isEmpty())
        card.insert(QString::fromUtf8("conversationId"), conversation);
    if (!device.isEmpty())
        card.insert(QString::fromUtf8("raisedBy"), device);
    for (auto it = options.card.constBegin(); it != options.card.constEnd(); ++it) {
        if (it.key() != QString::fromUtf8("createdAt"))
            card.insert(it.key(), it.value());
    }
    card.insert(QString::fromUtf8("createdAt"), FieldValue::serverTimestamp());

    DocumentReference reference;
    try {
        reference = collection->doc(approvalId);
        auto writing = Platform::instance().documents().set(reference, card);
        co_await std::move(writing);
    } catch (const std::exception &error) {
        log::debug(QString::fromUtf8("approvals"),
                   QString::fromUtf8("could not store the card: ") + QString::fromUtf8(error.what()));
        co_return ApprovalReach{};
    }

    // One watch per card: the first snapshot that shows an answer ends it.
    dropWatch(approvalId);
    auto watch = std::make_shared<Watch>();
    std::weak_ptr<Watch> weak = watch;
    AnswerCallback onAnswer = options.onAnswer;
    try {
        watch->registration = Platform::instance().documents().listen(
            reference,
            [weak, approvalId, onDecided, onAnswer](const DocumentSnapshot &snapshot) {
                const std::shared_ptr<Watch> w = weak.lock();
                if (!w || w->answered || !snapshot.exists)
                    return;
                const QString status = snapshot.data.value(QString::fromUtf8("status")).toString().trimmed();
                if (status != QLatin1String("approved") && status != QLatin1String("denied"))
                    return;
                w->answered = true;
                const bool approved = status == QLatin1String("approved");
                const QVariant alwaysValue = snapshot.data.value(QString::fromUtf8("always"));
                const bool always = alwaysValue.typeId() == QMetaType::Bool && alwaysValue.toBool();
                // Leave the store's callback before dropping the listener it runs in.
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [w, approvalId, onDecided, onAnswer, approved, always] {
                        // The instance as it is now (a test may have started over), if any.
                        if (auto service = Services::instance().tryFind<BrowserApprovalService>()) {
                            const auto it = service->m_watches.find(approvalId);
                            if (it != service->m_watches.end() && it->second == w)
                                service->dropWatch(approvalId);
                        }
                        w->registration.remove();
                        spawn(deliverAnswer(onDecided, onAnswer, approved, always));
                    },
                    Qt::QueuedConnection);
            },
            [](const DocumentStoreError &) {});
        m_watches[approvalId] = watch;
    } catch (const std::exception &error) {
        log::debug(QString::fromUtf8("approvals"),
                   QString::fromUtf8("could not watch the card: ") + QString::fromUtf8(error.what()));
    }

    ApprovalReach reach;
    reach.stored = true;
    if (attended)
        co_return reach;

    try {
        const QString title = pushQuestion(action, options.card);
        const QString body = pushBody(agentName, options.card, detail);
        UserPing::Options ping;
        if (!agentId.isEmpty())
            ping.agentId = agentId;
        ping.deviceApprovalId = approvalId;
        auto sending = UserPing::send(body, QString::fromUtf8("agent"), title, ping);
        const QVariantMap answer = co_await std::move(sending);
        const QVariant delivered = answer.value(QString::fromUtf8("delivered"));
        reach.pushed = delivered.typeId() == QMetaType::Bool && delivered.toBool();
    } catch (const std::exception &) {
        reach.pushed = false;
    }
    co_return reach;
}

QCoro::Task<void> BrowserApprovalService::settle(QString approvalId) {
    dropWatch(approvalId);
    const std::optional<CollectionReference> collection = approvalsCollection();
    if (!collection)
        co_return;
    try {
        QVariantMap fields;
        fields.insert(QString::fromUtf8("releasedAt"), FieldValue::serverTimestamp());
        auto writing =
            Platform::instance().documents().set(collection->doc(approvalId), fields, SetOptions::mergeAll());
        co_await std::move(writing);
    } catch (const std::exception &) {
    }
}

QCoro::Task<void> BrowserApprovalService::withdraw(QString approvalId) {
    auto closing = close(approvalId, QString::fromUtf8("stopped"));
    co_await std::move(closing);
}

QCoro::Task<void> BrowserApprovalService::close(QString approvalId, std::optional<QString> reason) {
    dropWatch(approvalId);
    const std::optional<CollectionReference> collection = approvalsCollection();
    if (!collection)
        co_return;
    try {
        const DocumentReference reference = collection->doc(approvalId);
        DocumentStore &store = Platform::instance().documents();
        auto reading = store.get(reference);
        const DocumentSnapshot snapshot = co_await std::move(reading);
        if (!snapshot.exists ||
            snapshot.data.value(QString::fromUtf8("status")).toString().trimmed() != QString::fromUtf8(kPending))
            co_return;
        QVariantMap fields;
        fields.insert(QString::fromUtf8("status"), QString::fromUtf8("expired"));
        fields.insert(QString::fromUtf8("expiredAt"), FieldValue::serverTimestamp());
        if (reason) {
            fields.insert(QString::fromUtf8("closedReason"), *reason);
            fields.insert(QString::fromUtf8("closedAt"), isoString(Clock::instance().now()));
        }
        auto writing = store.set(reference, fields, SetOptions::mergeAll());
        co_await std::move(writing);
    } catch (const std::exception &) {
    }
}

QCoro::Task<bool> BrowserApprovalService::decide(QString approvalId, bool always, bool approved) {
    const std::optional<CollectionReference> collection = approvalsCollection();
    if (!collection)
        co_return false;
    try {
        QVariantMap fields;
        fields.insert(QString::fromUtf8("status"),
                      approved ? QString::fromUtf8("approved") : QString::fromUtf8("denied"));
        if (approved && always)
            fields.insert(QString::fromUtf8("always"), true);
        fields.insert(QString::fromUtf8("decidedAt"), FieldValue::serverTimestamp());
        auto writing =
            Platform::instance().documents().set(collection->doc(approvalId), fields, SetOptions::mergeAll());
        co_await std::move(writing);
        co_return true;
    } catch (const std::exception &) {
        co_return false;
    }
}

// ---------------------------------------------------------------------------------
// Lists

bool BrowserApprovalService::isLive(const QVariantMap &card) {
    const QVariant created = card.value(QStringLiteral("createdAt"));
    if (!isTime(created))
        return true;
    return Clock::instance().nowMs() - createdMs(created) < kLiveMs;
}

qint64 BrowserApprovalService::createdMs(const QVariant &createdAt) {
    return isTime(createdAt) ? createdAt.toDateTime().toMSecsSinceEpoch() : 0;
}

void BrowserApprovalService::retireAbandoned(const QList<DocumentSnapshot> &documents) {
    const QString here = DevicePresence::id().trimmed();
    const qint64 now = Clock::instance().nowMs();
    for (const DocumentSnapshot &document : documents) {
        const QVariant created = document.data.value(QStringLiteral("createdAt"));
        if (!isTime(created))
            continue;
        const QString raisedBy = document.data.value(QStringLiteral("raisedBy")).toString().trimmed();
        const qint64 threshold = !here.isEmpty() && here == raisedBy ? kRetireOwnMs : kRetireOtherMs;
        if (now - createdMs(created) < threshold || retiring().contains(document.path))
            continue;
        retiring().insert(document.path);
        // Written from a later turn of the loop, outside the store's snapshot callback.
        const QString path = document.path;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [path] { spawn(retireOne(path)); }, Qt::QueuedConnection);
    }
}

ApprovalListStream BrowserApprovalService::pending() {
    const auto uid = signedInUid();
    if (!uid)
        return ApprovalListStream::once({});
    std::shared_ptr<ListStream> shared = pendingShared().value(*uid);
    if (!shared) {
        const QString path = collectionPath(*uid);
        auto makeQuery = [path]() -> platform::Query {
            return CollectionReference(path).where(QStringLiteral("status"), platform::FilterOp::Equal,
                                                   QString::fromUtf8(kPending));
        };
        auto toList = [](const QuerySnapshot &snapshot) {
            retireAbandoned(snapshot.documents);
            QList<QVariantMap> cards;
            for (const DocumentSnapshot &document : snapshot.documents) {
                QVariantMap card = cardOf(document);
                if (isLive(card))
                    cards.append(card);
            }
            sortCards(cards);
            QVariantList out;
            for (const QVariantMap &card : cards)
                out.append(card);
            return out;
        };
        shared = std::make_shared<ListStream>(queryUpstream(makeQuery, toList), kLingerMs, kRetryBaseMs, kRetryMaxMs);
        pendingShared().insert(*uid, shared);
    }
    return ApprovalListStream([shared](ApprovalListStream::ValueListener onValue,
                                       ApprovalListStream::ErrorListener onError) {
        return shared->listen([onValue](const QVariantList &cards) { onValue(liveOnly(cards)); }, std::move(onError));
    });
}

ApprovalListStream BrowserApprovalService::pendingFor(const QString &threadId, bool liveTurnHere) {
    const ApprovalListStream all = pending();
    return ApprovalListStream([all, threadId, liveTurnHere](ApprovalListStream::ValueListener onValue,
                                                            ApprovalListStream::ErrorListener onError) {
        return all.listen(
            [onValue, threadId, liveTurnHere](const QVariantList &cards) {
                QVariantList mine;
                for (const QVariant &card : cards) {
                    if (belongsToThread(card.toMap(), threadId, liveTurnHere))
                        mine.append(card);
                }
                onValue(mine);
            },
            std::move(onError));
    });
}

ApprovalListStream BrowserApprovalService::ofThread(const QString &threadId) {
    const auto uid = signedInUid();
    const QString thread = stripLegacy(threadId);
    if (!uid || thread.isEmpty())
        return ApprovalListStream::once({});
    const QString key = *uid + QLatin1Char('/') + thread;
    std::shared_ptr<ListStream> shared = threadShared().value(key);
    if (!shared) {
        const QString path = collectionPath(*uid);
        auto makeQuery = [path, thread]() -> platform::Query {
            return CollectionReference(path).where(QStringLiteral("conversationId"), platform::FilterOp::In,
                                                   QVariantList{thread, kLegacyPrefix + thread});
        };
        auto toList = [](const QuerySnapshot &snapshot) {
            QVariantList out;
            for (const DocumentSnapshot &document : snapshot.documents)
                out.append(cardOf(document));
            return out;
        };
        shared = std::make_shared<ListStream>(queryUpstream(makeQuery, toList), kLingerMs, kRetryBaseMs, kRetryMaxMs);
        threadShared().insert(key, shared);
    }
    return ApprovalListStream(
        [shared](ApprovalListStream::ValueListener onValue, ApprovalListStream::ErrorListener onError) {
            return shared->listen(std::move(onValue), std::move(onError));
        });
}

ApprovalListStream BrowserApprovalService::forThreadView(const QString &threadId) {
    if (threadId.trimmed().isEmpty())
        return pending();
    const ApprovalListStream waiting = pending();
    const ApprovalListStream thread = ofThread(threadId);
    return ApprovalListStream(
        [waiting, thread](ApprovalListStream::ValueListener onValue, ApprovalListStream::ErrorListener onError) {
            struct State {
                QVariantList waiting;
                QVariantList thread;
                StreamSubscription first;
                StreamSubscription second;
            };
            auto state = std::make_shared<State>();
            std::weak_ptr<State> weak = state;
            state->first = waiting.listen(
                [weak, onValue](const QVariantList &cards) {
                    if (auto s = weak.lock()) {
                        s->waiting = cards;
                        onValue(mergeApprovals(s->waiting, s->thread));
                    }
                },
                onError);
            state->second = thread.listen(
                [weak, onValue](const QVariantList &cards) {
                    if (auto s = weak.lock()) {
                        s->thread = cards;
                        onValue(mergeApprovals(s->waiting, s->thread));
                    }
                },
                onError);
            return StreamSubscription([state] {
                state->first.cancel();
                state->second.cancel();
            });
        });
}

QVariantList BrowserApprovalService::mergeApprovals(const QVariantList &first, const QVariantList &second) {
    QHash<QString, QVariantMap> byId;
    QStringList order;
    for (const QVariantList *list : {&first, &second}) {
        for (const QVariant &item : *list) {
            const QVariantMap card = item.toMap();
            const QString id = idOf(card);
            if (!byId.contains(id))
                order.append(id);
            byId.insert(id, card);
        }
    }
    QList<QVariantMap> cards;
    for (const QString &id : order)
        cards.append(byId.value(id));
    sortCards(cards);
    QVariantList out;
    for (const QVariantMap &card : cards)
        out.append(card);
    return out;
}

void BrowserApprovalService::sortCards(QList<QVariantMap> &cards) {
    std::stable_sort(cards.begin(), cards.end(), [](const QVariantMap &a, const QVariantMap &b) {
        const qint64 ca = createdMs(a.value(QStringLiteral("createdAt")));
        const qint64 cb = createdMs(b.value(QStringLiteral("createdAt")));
        // A card the server has not stamped yet is the newest one: it comes last.
        if ((ca == 0) != (cb == 0))
            return cb == 0;
        if (ca != cb)
            return ca < cb;
        return idOf(a) < idOf(b);
    });
}

bool BrowserApprovalService::sameThread(const QString &first, const QString &second) {
    const QString a = stripLegacy(first);
    if (a.isEmpty())
        return false;
    return a == stripLegacy(second);
}

bool BrowserApprovalService::belongsToThread(const QVariantMap &card, const QString &threadId, bool liveTurnHere) {
    const QString thread = threadId.trimmed();
    const QVariant conversationValue = card.value(QStringLiteral("conversationId"));
    const QString conversation =
        conversationValue.typeId() == QMetaType::QString ? conversationValue.toString().trimmed() : QString();
    if (!conversation.isEmpty())
        return !thread.isEmpty() && sameThread(conversation, thread);
    const QVariant attended = card.value(QStringLiteral("attended"));
    if (attended.typeId() == QMetaType::Bool && !attended.toBool())
        return false;
    const QVariant requester = card.value(QStringLiteral("requester"));
    if (requester.typeId() == QMetaType::QVariantMap && !requester.toMap().isEmpty())
        return false;
    if (!liveTurnHere)
        return false;
    const QVariant created = card.value(QStringLiteral("createdAt"));
    return !isTime(created) || Clock::instance().nowMs() - createdMs(created) < kRecentMs;
}

QString BrowserApprovalService::pushQuestion(const QString &action, const QVariantMap &card) {
    const QVariant target = card.value(QStringLiteral("target"));
    const QVariant what = card.value(QStringLiteral("what"));
    return ApprovalWords::of(action, target.typeId() == QMetaType::QString ? target.toString() : QString(),
                             what.isValid() && !what.isNull() ? what.toString() : QString())
        .title;
}

QString BrowserApprovalService::pushBody(const QString &agentName, const QVariantMap &card, const QString &detail) {
    QStringList parts;
    if (!agentName.isEmpty())
        parts.append(agentName);
    const QString reason = card.value(QStringLiteral("reason")).toString().trimmed();
    if (!reason.isEmpty())
        parts.append(reason);
    else if (!detail.trimmed().isEmpty())
        parts.append(detail.trimmed());
    return parts.join(QStringLiteral(" \u00B7 "));
}

} // namespace qm
