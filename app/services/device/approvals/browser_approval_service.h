#pragma once
// Approval cards that every device of the person can see and answer.
//
// When something on this computer needs the person's yes or no, the asker raises a
// card in users/{uid}/browser_approvals (document id = the approval id). The chat
// here shows it; when the person is not at this computer the question is also
// pushed to their phone. The service watches each card it raised until an answer
// arrives (from this chat, the phone or the website), and the asker then releases
// it (settle), closes it unanswered (close, time-out or nobody reachable) or
// withdraws it because the work was stopped (withdraw).
//
// It also gives live lists of waiting cards (the whole account, one chat thread,
// and both merged for a thread view) and retires cards that nobody will answer any
// more: 30 minutes after this computer raised them, 24 hours for other devices.

#include "core/shared_stream.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

namespace platform {
struct DocumentSnapshot;
}

// What raising a card reached: the card was written (`stored`), and a push about it
// reached at least one of the person's devices (`pushed`).
struct ApprovalReach {
    bool stored = false;
    bool pushed = false;
    bool operator==(const ApprovalReach &) const = default;
};

// A live list of cards (each a map of the card's fields plus "id").
class ApprovalListStream {
public:
    using ValueListener = std::function<void(const QVariantList &)>;
    using ErrorListener = std::function<void(std::exception_ptr)>;
    using ListenFn = std::function<StreamSubscription(ValueListener, ErrorListener)>;

    explicit ApprovalListStream(ListenFn listen) : m_listen(std::move(listen)) {}

    // Subscribes; values and errors arrive on later turns of the event loop.
    [[nodiscard]] StreamSubscription listen(ValueListener onValue, ErrorListener onError = {}) const;

    // A stream that gives one list and nothing more.
    static ApprovalListStream once(QVariantList list);

private:
    ListenFn m_listen;
};

class BrowserApprovalService {
public:
    static constexpr const char *kCollection = "browser_approvals";
    static constexpr const char *kPending = "pending_approval";
    static constexpr qint64 kLiveMs = 10 * 60 * 1000;
    static constexpr qint64 kRecentMs = 2 * 60 * 1000;
    static constexpr qint64 kRetireOwnMs = 30 * 60 * 1000;
    static constexpr qint64 kRetireOtherMs = 24LL * 60 * 60 * 1000;
    static constexpr qint64 kLingerMs = 30'000;
    static constexpr qint64 kRetryBaseMs = 2'000;
    static constexpr qint64 kRetryMaxMs = 120'000;

    // Called once with the answer (true for "approved").
    using DecidedCallback = std::function<QCoro::Task<void>(bool approved)>;
    // Called once with the answer and whether the person chose "always".
    using AnswerCallback = std::function<QCoro::Task<void>(bool approved, bool always)>;

    struct RaiseOptions {
        std::optional<QString> agentId;
        QVariantMap card; // extra fields; may replace any field but "createdAt"
        std::optional<QString> conversationId;
        AnswerCallback onAnswer;
        std::optional<QVariantMap> requester;
    };

    static BrowserApprovalService &instance();
    // Tests and sign-out: drops the instance (and its watches) and the shared streams.
    static void resetForTests();

    // Writes the card (replacing one with the same id), watches it for an answer and,
    // for an unattended ask, pushes the question to the person's devices.
    QCoro::Task<ApprovalReach> raise(QString action, QString approvalId, bool attended, QString detail,
                                     DecidedCallback onDecided, QString runId, QString url, RaiseOptions options = {});
    // Stops watching and stamps "releasedAt" (after an answer). Never throws.
    QCoro::Task<void> settle(QString approvalId);
    // Closes the card as "stopped". Never throws.
    QCoro::Task<void> withdraw(QString approvalId);
    // Stops watching and, when the card still waits, marks it "expired" (with the
    // reason, when one is given). Never throws.
    QCoro::Task<void> close(QString approvalId, std::optional<QString> reason = std::nullopt);

    // Whether this service still watches the card.
    bool isWatching(const QString &approvalId) const;
    int watchCount() const { return static_cast<int>(m_watches.size()); }

    // Writes the person's answer; false when nobody is signed in or the write failed.
    static QCoro::Task<bool> decide(QString approvalId, bool always, bool approved);

    // The account's waiting cards, oldest first, younger than 10 minutes.
    static ApprovalListStream pending();
    static ApprovalListStream pendingFor(const QString &threadId, bool liveTurnHere = true);
    // Every card of a thread, in any status.
    static ApprovalListStream ofThread(const QString &threadId);
    static ApprovalListStream forThreadView(const QString &threadId);

    static QVariantList mergeApprovals(const QVariantList &first, const QVariantList &second);
    // The one order of approval cards, in the waiting list and in a thread's view: oldest
    // first by "createdAt", a card the server has not stamped yet last (it is the newest),
    // cards of the same time by id.
    static void sortCards(QList<QVariantMap> &cards);
    static bool belongsToThread(const QVariantMap &card, const QString &threadId, bool liveTurnHere);
    static bool sameThread(const QString &first, const QString &second);

    // A card counts as waiting while its "createdAt" is unset or less than 10 minutes old.
    static bool isLive(const QVariantMap &card);
    // Milliseconds since the epoch of "createdAt"; 0 when it is not a time.
    static qint64 createdMs(const QVariant &createdAt);
    // The question and body of the push about a card (tests).
    static QString pushQuestion(const QString &action, const QVariantMap &card);
    static QString pushBody(const QString &agentName, const QVariantMap &card, const QString &detail);

private:
    BrowserApprovalService() = default;

    struct Watch;
    void dropWatch(const QString &approvalId);
    static void retireAbandoned(const QList<platform::DocumentSnapshot> &documents);

    std::map<QString, std::shared_ptr<Watch>> m_watches;
};

} // namespace qm
