#pragma once
// Whether people are verified (their identity confirmed), asked of the backend in
// batches (sent 60 ms after the first question, or at once when 200 are waiting) and
// remembered for 10 minutes. One pending question per id is shared by
// everyone who asks about it.
//
// Start-up installs the main backend's batch question (askBackend: POST
// /api/v1/reach/verified); tests install their own. Without one every question
// answers false and nothing is remembered. The answers are trimmed once more than
// 5,000 are held.

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "foundation/async.h"
#include "foundation/clock.h"

namespace qm {

class VerifiedLookup {
public:
    // Answers a batch of trimmed ids: id -> verified. Ids missing from the answer
    // count as not verified; a thrown error answers false for the whole batch
    // without remembering anything.
    using BatchQuery = std::function<QCoro::Task<QHash<QString, bool>>(QStringList ids)>;

    static constexpr qint64 kFreshMs = 10 * 60 * 1000;
    static constexpr qint64 kBatchDelayMs = 60;
    static constexpr int kBatchLimit = 200;
    static constexpr qint64 kRequestTimeoutMs = 15'000;
    static constexpr int kTrimAbove = 5000;

    // The backend's batch question: {"uids": [...]} answered by {"verified": [...]}.
    static QCoro::Task<QHash<QString, bool>> askBackend(QStringList ids);

    static VerifiedLookup &instance();

    void setBatchQuery(BatchQuery query) { m_query = std::move(query); }

    // The remembered answer for the trimmed id when it is at most 10 minutes old.
    std::optional<bool> cached(const QString &userId) const;
    // Whether the user is verified (false for an empty id).
    QCoro::Task<bool> isVerified(QString userId);
    // Asks about every id not blank and not known at once, so that marks drawn later
    // find their answers (or join the question already on its way) instead of each
    // asking on its own.
    void prefetch(const QStringList &userIds);
    // Stores an answer another reply carried as a fresh one (a blank id stores
    // nothing); a question waiting on that id gets it at once.
    void remember(const QString &userId, bool verified);
    // Forgets every answer and queued id and answers every waiting question false.
    void clear();

private:
    struct Entry {
        bool verified = false;
        qint64 atMs = 0;
    };
    // The one question on its way for an id; the ticket tells it from a later
    // question for the same id.
    struct Pending {
        Completer<bool> completer;
        quint64 ticket = 0;
    };
    Completer<bool> enqueue(const QString &id);
    void scheduleBatch();
    void sendQueued();
    QCoro::Task<void> runBatch(QStringList ids, QList<Pending> carried);
    void trim();

    BatchQuery m_query;
    QHash<QString, Entry> m_cache;
    QHash<QString, Pending> m_waiting; // asked and not yet answered
    QStringList m_queued;              // waiting for the next batch
    Clock::TimerId m_batchTimer = 0;
    quint64 m_lastTicket = 0;
};

} // namespace qm
