#pragma once
// This computer's side of the loop run protocol on the main backend: the four calls
// through which it takes a card's agent work (claim), proves it still works on it
// (beat), hands in the outcome (report) and takes back a run whose owner vanished
// (reclaim):
//
//   POST <main backend>/api/v1/loops/<card id, percent-encoded>/run/<verb>
//   "Content-Type: application/json", "Authorization: Bearer <ID token>", 30 s limit
//
// Only status 200 with a JSON object counts as a reply. Statuses 500 and above,
// network failures and time-outs are "no answer"; 401, 403, 408 and 429 may pass
// (transient); any other status is a refusal for good.
//
// Every report is written to the account's outbox (RunReportOutbox) before its first
// attempt and removed only when the backend has answered it for good; the
// scheduler's sweep delivers what is left (flushOutbox), and the quit waits up to 2 s
// for queued outbox writes (settleOutbox).
//
// Calls that act for an account carry its id and are refused locally, as status 401,
// when the signed-in account has changed. A claim whose answer timed out is read back
// from the card store: when the backend granted it to this computer moments ago, it is
// handed back as "interrupted" at once instead of waiting for a reclaim.
//
// Log lines are debug lines (off unless debug printing is switched on).

#include "foundation/services.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

// The answer to a claim or a reclaim.
enum class RunAsk {
    granted,
    refused,     // the backend answered and said no
    unreachable, // no usable answer: none at all, a time-out or a status that may pass
};

// One earlier turn of a claimed run's conversation.
struct RunHistoryTurn {
    QString role;
    QString content;
    bool operator==(const RunHistoryTurn &) const = default;
};

// A granted claim: the claim reply as received and the account that made the claim.
struct RunClaim {
    QVariantMap reply;
    QString accountId;

    // Each text getter gives "" when the key is missing.
    QString claimId() const;
    QString prompt() const;
    QString conversationId() const;
    // The card's record as the backend holds it (empty when missing or not a map).
    QVariantMap loop() const;
    // True only when "editor_results" is the boolean true.
    bool editorResults() const;
    // The map elements of "history" ("role" default "user", "content" default "").
    QList<RunHistoryTurn> history() const;
};

struct ClaimResult {
    RunAsk answer = RunAsk::unreachable;
    std::optional<RunClaim> claim; // only when granted
    QString reason;                // why not granted; empty when granted

    // The backend says this computer cannot do the card's work.
    bool isNotForMe() const;
};

// The answer to a beat.
struct RunBeat {
    bool current = false;
    bool stop = false;
    QStringList notes; // steering notes, trimmed, empty ones dropped
    QString status;    // trimmed

    static RunBeat fromReply(const QVariantMap &reply);
};

// The answer to an accepted report.
struct RunReport {
    bool transitioned = false;
    QString status;
};

class RunProtocolClient {
public:
    static constexpr qint64 kRequestTimeoutMs = 30'000;
    static constexpr qint64 kSecondAttemptAfterMs = 4'000;
    static constexpr qint64 kThirdAttemptAfterMs = 8'000;
    static constexpr qint64 kLostClaimFirstLookMs = 3'000;
    static constexpr qint64 kLostClaimSecondLookMs = 10'000;
    static constexpr qint64 kLostClaimFreshMs = 120'000;
    static constexpr qint64 kCardReadTimeoutMs = 10'000;
    static constexpr qint64 kLegacyLookEveryMs = 3600'000;

    RunProtocolClient() = default;
    ~RunProtocolClient() { *m_alive = false; }
    RunProtocolClient(const RunProtocolClient &) = delete;
    RunProtocolClient &operator=(const RunProtocolClient &) = delete;

    static RunProtocolClient &instance() { return StaticService<RunProtocolClient>::instance(); }

    // Reads the card users/{account}/loops/{card id} from the store itself, never from
    // a local cache: its fields, or none when it does not exist; throws when it cannot
    // be read. The default reads the platform's document store.
    using CardReader = std::function<QCoro::Task<std::optional<QVariantMap>>(QString accountId, QString cardId)>;
    void setCardReader(CardReader reader) { m_readCard = std::move(reader); }

    // executor: this computer's executor record ("id", "name", "display_name",
    // "machine_id", "can"). Acts for the account signed in when it starts.
    QCoro::Task<ClaimResult> claim(QString cardId, QVariantMap executor);
    // None when the beat got no reply. Under an account that is no longer signed in,
    // gives at once a stop (not current, stop, no notes) and sends nothing.
    QCoro::Task<std::optional<RunBeat>> beat(QString cardId, QString claimId, QString accountId = {});
    // Keeps the report in the outbox, then sends it (at once, 4 s and 8 s after the
    // previous attempt ended). The report when the backend accepted it, else none.
    // The account defaults to the signed-in one; with none, nothing is sent or kept.
    QCoro::Task<std::optional<RunReport>> report(QString cardId, QVariantMap body, QString accountId = {});
    // granted when the backend took the run back.
    QCoro::Task<RunAsk> reclaim(QString cardId, QString claimId);
    // Hands a run of this computer back as interrupted, a transient failure for the
    // reason given; it goes through the outbox like every report.
    QCoro::Task<std::optional<RunReport>> handBack(QString cardId, QString claimId, QString reason,
                                                   QString accountId = {});
    // The claims whose report waits in the signed-in account's outbox; throws when the
    // outbox cannot be read.
    QCoro::Task<QSet<QString>> claimsInOutbox();
    // Whether the backend answered a report of this claim for good since the program
    // started (the card view may not show it yet).
    bool settledHere(const QString &claimId) const { return m_settled.contains(claimId); }
    // Delivers the signed-in account's outbox in order, stopping at the first entry
    // without an answer or with a transient status. A flush while one runs returns at
    // once; failures are logged.
    QCoro::Task<void> flushOutbox();
    bool isFlushing() const { return m_flushing; }
    // Whether the outbox may hold a report to deliver: until a flush of the signed-in
    // account found nothing left, and again from the next report on.
    bool outboxMayHold() const { return m_outboxMayHold; }
    // Completes when the outbox steps queued so far are on disk, or after 2 s.
    static QCoro::Task<void> settleOutbox();

    // The statuses after which a report stays for a later delivery.
    static bool isTransientStatus(int status);

private:
    struct PostResult {
        enum class Kind { Reply, Status, TimedOut, Nothing };
        Kind kind = Kind::Nothing;
        QVariantMap reply;
        int status = 0;
    };

    QCoro::Task<PostResult> post(QString cardId, QString verb, QVariantMap body, QString accountId = {},
                                 bool markTimeout = false);
    static RunAsk noAnswerOrRefusal(const PostResult &result);
    QCoro::Task<void> releaseLostClaim(QString cardId, QString executorId, QString accountId);
    QCoro::Task<std::optional<QVariantMap>> readCard(QString accountId, QString cardId);
    QCoro::Task<void> migrateLegacy(QString accountId);

    void settled(const QVariantMap &body);

    CardReader m_readCard;
    bool m_flushing = false;
    bool m_outboxMayHold = true;
    quint64 m_reportsKept = 0; // reports written to the outbox by this process
    QSet<QString> m_settled;   // claim ids
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QHash<QString, qint64> m_legacyLook; // account -> process clock ms of the last look
};

} // namespace qm
