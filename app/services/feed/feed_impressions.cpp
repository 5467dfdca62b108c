#include "services/feed/feed_impressions.h"

#include "core/api_client.h"
#include "core/screen_requests.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"

namespace qm {

namespace {

std::optional<QString> impressionsAccount() {
    const auto user = platform::Platform::instance().auth().currentUser();
    if (!user)
        return std::nullopt;
    return user->uid;
}

} // namespace

FeedImpressions::~FeedImpressions() {
    *m_alive = false;
    cancelDwellTimers();
    cancelSendTimer();
    if (m_lifecycleToken >= 0)
        screens::removeLifecycleHandler(m_lifecycleToken);
}

void FeedImpressions::start() {
    if (m_started)
        return;
    m_started = true;
    m_account = impressionsAccount();
    m_lifecycleToken =
        screens::installLifecycleHandler([this](const QString &state) { didChangeAppLifecycleState(state); });
}

void FeedImpressions::adoptCurrentAccount() {
    const std::optional<QString> now = impressionsAccount();
    if (now == m_account)
        return;
    reset();
    m_account = now;
}

void FeedImpressions::cancelDwellTimers() {
    for (const Clock::TimerId id : std::as_const(m_dwell))
        Clock::instance().cancel(id);
    m_dwell.clear();
}

void FeedImpressions::cancelSendTimer() {
    if (m_sendTimer)
        Clock::instance().cancel(*m_sendTimer);
    m_sendTimer.reset();
}

void FeedImpressions::reset() {
    cancelDwellTimers();
    m_counted.clear();
    m_queue.clear();
    cancelSendTimer();
}

void FeedImpressions::onVisibilityChanged(const QString &postId, double fraction) {
    if (postId.isEmpty())
        return;
    start();
    adoptCurrentAccount();
    if (m_counted.contains(postId))
        return;
    if (fraction >= kVisibleShare) {
        if (m_dwell.contains(postId))
            return;
        const std::optional<QString> account = m_account;
        const auto alive = m_alive;
        const Clock::TimerId id = Clock::instance().schedule(kDwellMs, [this, alive, postId, account] {
            if (!*alive)
                return;
            if (impressionsAccount() == account)
                count(postId);
            else
                m_dwell.remove(postId);
        });
        m_dwell.insert(postId, id);
        return;
    }
    if (const auto it = m_dwell.find(postId); it != m_dwell.end()) {
        Clock::instance().cancel(it.value());
        m_dwell.erase(it);
    }
}

void FeedImpressions::recordSeen(const QString &postId) {
    if (postId.isEmpty())
        return;
    start();
    adoptCurrentAccount();
    if (m_counted.contains(postId))
        return;
    if (const auto it = m_dwell.find(postId); it != m_dwell.end()) {
        Clock::instance().cancel(it.value());
        m_dwell.erase(it);
    }
    count(postId);
}

void FeedImpressions::count(const QString &postId) {
    m_dwell.remove(postId);
    if (m_counted.contains(postId))
        return;
    m_counted.insert(postId);
    m_queue.append(postId);
    if (m_queue.size() >= kBatchSize)
        spawn(send());
    else
        scheduleSend();
}

void FeedImpressions::scheduleSend() {
    if (m_sendTimer)
        return;
    const auto alive = m_alive;
    m_sendTimer = Clock::instance().schedule(kSendDelayMs, [this, alive] {
        if (!*alive)
            return;
        m_sendTimer.reset();
        spawn(send());
    });
}

QCoro::Task<void> FeedImpressions::send() {
    cancelSendTimer();
    if (m_inFlight || m_queue.isEmpty())
        co_return;
    adoptCurrentAccount();
    if (m_queue.isEmpty())
        co_return;
    if (!m_account) {
        m_queue.clear();
        co_return;
    }
    const QStringList batch = m_queue.mid(0, kMaxPerRequest);
    m_queue.remove(0, batch.size());
    auto flight = std::make_shared<Completer<void>>();
    m_inFlight = flight;
    const auto alive = m_alive;
    co_await post(batch);
    flight->complete();
    if (!*alive)
        co_return;
    if (m_inFlight == flight)
        m_inFlight.reset();
    if (!m_queue.isEmpty())
        scheduleSend();
}

QCoro::Task<void> FeedImpressions::post(QStringList ids) {
    try {
        QVariantList list;
        for (const QString &id : ids)
            list.append(id);
        auto posting =
            ApiClient::post(QString::fromLatin1(kPath), {{QStringLiteral("postIds"), list}}, {}, kRequestTimeoutMs);
        co_await std::move(posting);
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("[feed] impressions not sent: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<void> FeedImpressions::flush() {
    const auto alive = m_alive;
    for (int round = 0; round < 20; ++round) {
        if (!*alive)
            co_return;
        if (m_inFlight) {
            const auto flight = m_inFlight;
            co_await flight->future();
            continue;
        }
        if (m_queue.isEmpty())
            co_return;
        co_await send();
    }
}

QCoro::Task<void> FeedImpressions::flushAndReset() {
    const auto alive = m_alive;
    auto done = std::make_shared<Completer<void>>();
    auto flushing = [](FeedImpressions *self, std::shared_ptr<Completer<void>> finished) -> QCoro::Task<void> {
        try {
            co_await self->flush();
        } catch (const std::exception &) {
        }
        finished->complete();
    };
    spawn(flushing(this, done));
    const Clock::TimerId limit = Clock::instance().schedule(kResetFlushLimitMs, [done] { done->complete(); });
    co_await done->future();
    Clock::instance().cancel(limit);
    if (!*alive)
        co_return;
    reset();
    m_account.reset();
}

void FeedImpressions::didChangeAppLifecycleState(const QString &state) {
    if (state == QLatin1String("resumed"))
        return;
    if (state != QLatin1String("inactive"))
        cancelDwellTimers();
    spawn(flush());
}

} // namespace qm
