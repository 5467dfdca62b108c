#include "services/avatar/social/verified_lookup.h"

#include "core/api_client.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"

#include <stdexcept>
#include <utility>

namespace qm {

VerifiedLookup &VerifiedLookup::instance() { return StaticService<VerifiedLookup>::instance(); }

QCoro::Task<QHash<QString, bool>> VerifiedLookup::askBackend(QStringList ids) {
    auto asking = ApiClient::post(QStringLiteral("/api/v1/reach/verified"), {{QStringLiteral("uids"), QVariant(ids)}},
                                  {}, kRequestTimeoutMs);
    const ApiResponse reply = co_await std::move(asking);
    if (reply.statusCode != 200)
        throw std::runtime_error(QStringLiteral("verified lookup %1").arg(reply.statusCode).toStdString());
    const std::optional<QVariantMap> decoded = json::decodeMap(reply.body);
    const QVariant verified = decoded ? decoded->value(QStringLiteral("verified")) : QVariant();
    if (!isList(verified))
        throw std::runtime_error("the verified lookup's answer holds no list");
    QHash<QString, bool> answers;
    for (const QVariant &id : verified.toList())
        answers.insert(scalarText(id), true);
    co_return answers;
}

std::optional<bool> VerifiedLookup::cached(const QString &userId) const {
    const auto it = m_cache.constFind(userId.trimmed());
    if (it == m_cache.constEnd())
        return std::nullopt;
    if (Clock::instance().elapsedMs() - it->atMs > kFreshMs)
        return std::nullopt;
    return it->verified;
}

QCoro::Task<bool> VerifiedLookup::isVerified(QString userId) {
    const QString id = userId.trimmed();
    if (id.isEmpty())
        co_return false;
    if (const auto known = cached(id))
        co_return *known;
    Completer<bool> completer = enqueue(id);
    const bool answer = co_await completer;
    co_return answer;
}

void VerifiedLookup::prefetch(const QStringList &userIds) {
    for (const QString &userId : userIds) {
        const QString id = userId.trimmed();
        if (!id.isEmpty() && !cached(id))
            enqueue(id);
    }
}

Completer<bool> VerifiedLookup::enqueue(const QString &id) {
    if (const auto it = m_waiting.constFind(id); it != m_waiting.constEnd())
        return it->completer;
    // Taken before the batch is scheduled: a full batch goes out at once and may
    // answer before this returns.
    Completer<bool> completer;
    m_waiting.insert(id, Pending{completer, ++m_lastTicket});
    m_queued.append(id);
    scheduleBatch();
    return completer;
}

void VerifiedLookup::scheduleBatch() {
    if (m_queued.size() >= kBatchLimit) {
        if (m_batchTimer != 0) {
            Clock::instance().cancel(m_batchTimer);
            m_batchTimer = 0;
        }
        sendQueued();
        return;
    }
    if (m_batchTimer != 0)
        return;
    m_batchTimer = Clock::instance().schedule(kBatchDelayMs, [this] {
        m_batchTimer = 0;
        sendQueued();
    });
}

void VerifiedLookup::sendQueued() {
    // Batches of at most 200 ids in the order asked, all on their way at once.
    while (!m_queued.isEmpty()) {
        const QStringList ids = m_queued.mid(0, kBatchLimit);
        m_queued.remove(0, ids.size());
        QList<Pending> carried;
        carried.reserve(ids.size());
        for (const QString &id : ids)
            carried.append(m_waiting.value(id));
        spawn(runBatch(ids, std::move(carried)));
    }
}

QCoro::Task<void> VerifiedLookup::runBatch(QStringList ids, QList<Pending> carried) {
    QHash<QString, bool> answers;
    bool failed = !m_query;
    if (m_query) {
        try {
            QCoro::Task<QHash<QString, bool>> question = m_query(ids);
            answers = co_await std::move(question);
        } catch (const std::exception &e) {
            failed = true;
            log::debug(QStringLiteral("verified"), QString::fromUtf8("lookup failed: ") + QString::fromUtf8(e.what()));
        }
    }
    // An id is stored only while its question is still the one this batch carried:
    // an answer remembered meanwhile, a newer question or a clear (whose waiters
    // already got false) is not overwritten by this late reply.
    const qint64 now = Clock::instance().elapsedMs();
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const QString &id = ids.at(i);
        const bool verified = !failed && answers.value(id, false);
        const auto it = m_waiting.find(id);
        if (it != m_waiting.end() && it->ticket == carried.at(i).ticket) {
            m_waiting.erase(it);
            if (!failed)
                m_cache.insert(id, Entry{verified, now});
        }
        carried[i].completer.complete(verified); // nothing when answered already
    }
    trim();
}

void VerifiedLookup::trim() {
    if (m_cache.size() <= kTrimAbove)
        return;
    const qint64 now = Clock::instance().elapsedMs();
    m_cache.removeIf([now](const auto &entry) { return now - entry.value().atMs > kFreshMs; });
    if (m_cache.size() > kTrimAbove)
        m_cache.clear();
}

void VerifiedLookup::remember(const QString &userId, bool verified) {
    const QString id = userId.trimmed();
    if (id.isEmpty())
        return;
    m_cache.insert(id, Entry{verified, Clock::instance().elapsedMs()});
    trim();
    const auto it = m_waiting.find(id);
    if (it != m_waiting.end()) {
        Completer<bool> completer = it->completer;
        m_waiting.erase(it);
        m_queued.removeAll(id);
        completer.complete(verified);
    }
}

void VerifiedLookup::clear() {
    if (m_batchTimer != 0) {
        Clock::instance().cancel(m_batchTimer);
        m_batchTimer = 0;
    }
    m_cache.clear();
    m_queued.clear();
    const auto waiting = std::exchange(m_waiting, {});
    for (auto pending : waiting)
        pending.completer.complete(false);
}

} // namespace qm
