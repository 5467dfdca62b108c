#include "services/agent/loop/ads_card_wait.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "services/requests/ads_cards.h"

namespace qm {

namespace {

AdsCardWait::EventSource &source() {
    static AdsCardWait::EventSource s;
    return s;
}

// One wait: the latest event, when it began, when the card was first seen running,
// and the reason it ended.
struct Wait {
    std::optional<QVariantMap> latest;
    qint64 startedMs = 0;
    std::optional<qint64> runningSinceMs;
    std::function<bool()> interrupted;
    Completer<QString> reason;

    void check() {
        if (reason.isCompleted())
            return;
        const qint64 now = Clock::instance().elapsedMs();
        const QString state = AdsCards::stateOf(latest);
        if (state == QLatin1String("done") || state == QLatin1String("failed") || state == QLatin1String("declined") ||
            state == QLatin1String("lapsed")) {
            reason.complete(QString());
        } else if (state == QLatin1String("running")) {
            if (!runningSinceMs)
                runningSinceMs = now;
            if (now - *runningSinceMs >= AdsCardWait::kFinishForMs)
                reason.complete(QString());
        } else if (interrupted && interrupted()) {
            reason.complete(QStringLiteral("message"));
        } else if (now - startedMs >= AdsCardWait::kHoldForMs) {
            reason.complete(QStringLiteral("timeout"));
        }
    }
};

} // namespace

platform::ListenerRegistration AdsCardWait::storeEvents(const QString &cardId,
                                                        std::function<void(std::optional<QVariantMap>)> onData) {
    auto &p = platform::Platform::instance();
    const auto user = p.auth().currentUser();
    if (!user || user->uid.isEmpty())
        return {};
    return AdsCards::event(
        user->uid, cardId, [onData](const std::optional<QVariantMap> &fields) { onData(fields); },
        [](const platform::DocumentStoreError &) {}); // stream errors leave the timer to end the wait
}

void AdsCardWait::setEventSource(EventSource s) { source() = std::move(s); }

QCoro::Task<QVariantMap> AdsCardWait::outcome(QVariantMap result, std::function<bool()> interrupted) {
    const QString cardId = result.value(QString::fromUtf8("card_id")).toString().trimmed();
    if (!AdsCards::isCardId(cardId))
        co_return result;
    auto wait = std::make_shared<Wait>();
    wait->startedMs = Clock::instance().elapsedMs();
    wait->interrupted = std::move(interrupted);
    std::weak_ptr<Wait> weak = wait;
    auto onData = [weak](std::optional<QVariantMap> data) {
        if (auto w = weak.lock()) {
            w->latest = std::move(data);
            w->check();
        }
    };
    platform::ListenerRegistration events;
    try {
        events = source() ? source()(cardId, onData) : storeEvents(cardId, onData);
    } catch (const std::exception &) {
        // No stream: the checks every second still end the wait.
    }
    Timer ticks;
    QObject::connect(&ticks, &Timer::timeout, [weak] {
        if (auto w = weak.lock())
            w->check();
    });
    ticks.startPeriodic(kCheckEveryMs);
    const QString reason = co_await wait->reason;
    ticks.stop();
    events.remove();
    co_return AdsCards::outcome(result, wait->latest, reason);
}

} // namespace qm
