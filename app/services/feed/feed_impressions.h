#pragma once
// Which public feed posts the signed-in person has seen, reported to the backend in
// batches. A post counts once per signed-in account: when at least half of its card
// stayed on screen for one second, or when a caller says it was seen (a short video
// that started). Counted ids wait in a queue sent at 30 ids or 15 s after the first
// of a batch, at most 100 a request and one request at a time, and before the
// window goes to the background or the account signs out. Nothing here reports a
// failure: a failed request loses its ids.
//
//   POST /api/v1/feed/impressions {"postIds": [...]} (15 s; the answer is not read)

#include "foundation/clock.h"
#include "foundation/services.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

template <class T>
class Completer;

class FeedImpressions {
public:
    static constexpr double kVisibleShare = 0.5;
    static constexpr qint64 kDwellMs = 1000;
    static constexpr int kBatchSize = 30;
    static constexpr qint64 kSendDelayMs = 15'000;
    static constexpr int kMaxPerRequest = 100;
    static constexpr qint64 kRequestTimeoutMs = 15'000;
    static constexpr qint64 kResetFlushLimitMs = 4000;
    static constexpr const char *kPath = "/api/v1/feed/impressions";

    static FeedImpressions &instance() { return StaticService<FeedImpressions>::instance(); }
    FeedImpressions() = default;
    ~FeedImpressions();
    FeedImpressions(const FeedImpressions &) = delete;
    FeedImpressions &operator=(const FeedImpressions &) = delete;

    // A card's visible share changed (0 to 1).
    void onVisibilityChanged(const QString &postId, double fraction);
    // Counts a post at once.
    void recordSeen(const QString &postId);
    // Sends everything queued, waiting for it.
    QCoro::Task<void> flush();
    // At sign-out or account change: flushes (4 s at most), then forgets everything.
    QCoro::Task<void> flushAndReset();
    // The window's lifecycle ("resumed", "inactive", "hidden", "paused", "detached").
    void didChangeAppLifecycleState(const QString &state);

    // For the tests and the screens' checks.
    QStringList queued() const { return m_queue; }
    bool isCounted(const QString &postId) const { return m_counted.contains(postId); }
    bool hasDwellTimer(const QString &postId) const { return m_dwell.contains(postId); }
    bool isSending() const { return m_inFlight != nullptr; }
    bool hasSendTimer() const { return m_sendTimer.has_value(); }

private:
    void start();
    void adoptCurrentAccount();
    void reset();
    void count(const QString &postId);
    void scheduleSend();
    void cancelSendTimer();
    void cancelDwellTimers();
    QCoro::Task<void> send();
    static QCoro::Task<void> post(QStringList ids);

    QSet<QString> m_counted;
    QHash<QString, Clock::TimerId> m_dwell;
    QStringList m_queue;
    std::optional<Clock::TimerId> m_sendTimer;
    std::shared_ptr<Completer<void>> m_inFlight;
    std::optional<QString> m_account;
    bool m_started = false;
    int m_lifecycleToken = -1;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
