#include "services/avatar/social/verified_lookup.h"

#include "foundation/diagnostics.h"
#include "foundation/services.h"

#include <utility>

namespace qm {

VerifiedLookup &VerifiedLookup::instance() { return StaticService<VerifiedLookup>::instance(); }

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
        return it.value();
    // Taken before the batch is scheduled: a full batch goes out at once and may
    // answer before this returns.
    Completer<bool> completer;
    m_waiting.insert(id, completer);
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
        spawn(runBatch());
        return;
    }
    if (m_batchTimer != 0)
        return;
    m_batchTimer = Clock::instance().schedule(kBatchDelayMs, [this] {
        m_batchTimer = 0;
        spawn(runBatch());
    });
}

QCoro::Task<void> VerifiedLookup::runBatch() {
    const QStringList ids = m_queued;
    m_queued.clear();
    if (ids.isEmpty())
        co_return;
    const quint64 generation = m_generation;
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
    if (generation != m_generation)
        co_return; // cleared meanwhile: the waiters already got false
    const qint64 now = Clock::instance().elapsedMs();
    for (const QString &id : ids) {
        const bool verified = !failed && answers.value(id, false);
        if (!failed)
            m_cache.insert(id, Entry{verified, now});
        const auto it = m_waiting.find(id);
        if (it != m_waiting.end()) {
            Completer<bool> completer = it.value();
            m_waiting.erase(it);
            completer.complete(verified);
        }
    }
}

void VerifiedLookup::remember(const QString &userId, bool verified) {
    const QString id = userId.trimmed();
    if (id.isEmpty())
        return;
    m_cache.insert(id, Entry{verified, Clock::instance().elapsedMs()});
    const auto it = m_waiting.find(id);
    if (it != m_waiting.end()) {
        Completer<bool> completer = it.value();
        m_waiting.erase(it);
        m_queued.removeAll(id);
        completer.complete(verified);
    }
}

void VerifiedLookup::clear() {
    ++m_generation;
    if (m_batchTimer != 0) {
        Clock::instance().cancel(m_batchTimer);
        m_batchTimer = 0;
    }
    m_cache.clear();
    m_queued.clear();
    const auto waiting = std::exchange(m_waiting, {});
    for (auto completer : waiting)
        completer.complete(false);
}

} // namespace qm
