#include "features/notifications/companion_status_card.h"

#include "core/api_client.h"
#include "core/screen_requests.h"
#include "foundation/async.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"

#include <cmath>

namespace qm {

namespace {

QString statusGlyph(char32_t code) { return QString::fromUcs4(&code, 1); }

QString field(const std::optional<QVariantMap> &status, const char *key) {
    return status ? scalarText(status->value(QString::fromLatin1(key))) : QString();
}

} // namespace

CompanionStatusCard::CompanionStatusCard(QObject *parent) : QObject(parent) {
    connect(&m_statusTimer, &Timer::timeout, this, [this] {
        if (inForeground())
            reload();
    });
    connect(&m_tickTimer, &Timer::timeout, this, [this] {
        if (m_status && inForeground())
            Q_EMIT changed();
        followCountdown();
    });
    // Back in front: the countdown shows the true time left at once.
    m_lifecycleToken = screens::installLifecycleHandler([this](const QString &) {
        if (m_status && inForeground())
            Q_EMIT changed();
    });
}

CompanionStatusCard::~CompanionStatusCard() {
    *m_alive = false;
    screens::removeLifecycleHandler(m_lifecycleToken);
}

QString CompanionStatusCard::humanCountdown(qint64 seconds) {
    if (seconds < 1)
        return QStringLiteral("any moment now");
    const qint64 minutes = std::llround(double(seconds) / 60.0);
    if (minutes < 1)
        return QStringLiteral("under a minute");
    if (minutes < 60)
        return QStringLiteral("~%1 min").arg(minutes);
    const double hours = double(seconds) / 3600.0;
    if (hours >= 2)
        return QStringLiteral("~%1 hours").arg(std::llround(hours));
    return QStringLiteral("~1 hour");
}

std::optional<qint64> CompanionStatusCard::liveNextCheckSeconds(const std::optional<QVariantMap> &status,
                                                                const std::optional<QDateTime> &arrivedAt,
                                                                const QDateTime &now) {
    if (!status || !arrivedAt)
        return std::nullopt;
    const QVariant raw = status->value(QStringLiteral("next_check_seconds"));
    const qint64 n = truncatedNumber(raw).value_or(0);
    if (n < 1)
        return 0;
    const qint64 elapsed = arrivedAt->msecsTo(now) / 1000;
    return std::max<qint64>(0, n - elapsed);
}

bool CompanionStatusCard::inForeground() const {
    const QString state = screens::lifecycleState();
    return state.isEmpty() || state == QLatin1String("resumed") || state == QLatin1String("inactive");
}

QString CompanionStatusCard::state() const {
    // Only a missing state is "attentive"; any text the card does not know, an empty one
    // included, looks attentive but keeps its countdown.
    const QVariant value = m_status ? m_status->value(QStringLiteral("state")) : QVariant();
    return isNull(value) ? QStringLiteral("attentive") : scalarText(value);
}

int CompanionStatusCard::secondsLeft() const {
    return int(liveNextCheckSeconds(m_status, m_statusAt, Clock::instance().now()).value_or(0));
}

QString CompanionStatusCard::title() const {
    const QString headline = field(m_status, "headline");
    return headline.isEmpty() ? QStringLiteral("Your companion") : headline;
}

QString CompanionStatusCard::detail() const {
    const int s = secondsLeft();
    if (state() == QLatin1String("resting") && s > 0)
        return QStringLiteral("I'll check in again in %1.").arg(humanCountdown(s));
    return field(m_status, "detail");
}

QString CompanionStatusCard::reason() const { return field(m_status, "reason"); }

QString CompanionStatusCard::pill() const {
    const int s = secondsLeft();
    if (!m_status || state() == QLatin1String("attentive") || s < 1)
        return {};
    return humanCountdown(s);
}

QString CompanionStatusCard::icon() const {
    const QString s = state();
    if (s == QLatin1String("resting_night"))
        return statusGlyph(0xf186);
    if (s == QLatin1String("resting"))
        return statusGlyph(0xf253);
    return statusGlyph(0xf004);
}

QString CompanionStatusCard::color() const {
    const QString s = state();
    if (s == QLatin1String("resting_night"))
        return QStringLiteral("#6C7BD1");
    if (s == QLatin1String("resting"))
        return QStringLiteral("#8B7CF6");
    return QStringLiteral("#34D399");
}

void CompanionStatusCard::startTimers() {
    m_statusTimer.startPeriodic(kReloadMs);
    m_timersStarted = true;
    followCountdown();
}

qint64 CompanionStatusCard::secondsToNextChange(qint64 s) {
    if (s < 1)
        return 0;
    // The words of humanCountdown: "under a minute" below 30 s, "~m min" while the
    // minutes round under 60, "~1 hour" below two hours, else "~h hours".
    if (s < 30)
        return s;
    if (s < 3570) {
        const qint64 minutes = std::llround(double(s) / 60.0);
        return s - (60 * minutes - 30) + 1;
    }
    if (s < 7200)
        return s - 3570 + 1;
    const qint64 hours = std::llround(double(s) / 3600.0);
    return std::min(s - (3600 * hours - 1800) + 1, s - 7200 + 1);
}

void CompanionStatusCard::followCountdown() {
    const qint64 next =
        m_timersStarted && m_status && state() != QLatin1String("attentive") ? secondsToNextChange(secondsLeft()) : 0;
    if (next <= 0) {
        m_tickTimer.stop();
        return;
    }
    m_tickTimer.start(std::min<qint64>(next * kTickMs, kReloadMs));
}

void CompanionStatusCard::reload() { spawn(load()); }

QCoro::Task<void> CompanionStatusCard::load() {
    const auto user = platform::Platform::instance().auth().currentUser();
    if (!user)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    const QString path = QStringLiteral("/api/v1/notifications/agent-status/") + user->uid;
    try {
        const ApiResponse response = co_await ApiClient::get(path);
        if (!*alive || response.statusCode != 200)
            co_return;
        const auto body = json::decodeMap(response.body);
        if (!body)
            co_return;
        m_status = *body;
        m_statusAt = Clock::instance().now();
        Q_EMIT changed();
        followCountdown();
    } catch (const std::exception &) {
        // The card keeps the last status and its countdown.
    }
}

} // namespace qm
