#include "services/context_signals/context_events.h"

#include "core/api_client.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"

#include <exception>
#include <optional>

namespace qm {

namespace {

struct ContextSignalsState {
    std::optional<qint64> lastResumeMs;
    std::function<QString()> deviceId;
    std::function<void()> followUp;
    QString cachedDeviceId;
};

ContextSignalsState &contextState() {
    static ContextSignalsState state;
    return state;
}

} // namespace

QString ContextEvents::defaultDeviceId() {
    ContextSignalsState &state = contextState();
    if (!state.cachedDeviceId.isEmpty())
        return state.cachedDeviceId;
    try {
        auto &prefs = platform::Platform::instance().preferences();
        QString id = prefs.getString(QStringLiteral("life_track_device_id")).value_or(QString());
        if (id.isEmpty()) {
            id = QStringLiteral("linux-") + QString::number(Clock::instance().nowUs(), 36);
            prefs.setString(QStringLiteral("life_track_device_id"), id);
        }
        state.cachedDeviceId = id;
    } catch (...) {
        state.cachedDeviceId = QStringLiteral("linux");
    }
    return state.cachedDeviceId;
}

void ContextEvents::setDeviceIdSource(std::function<QString()> source) { contextState().deviceId = std::move(source); }

void ContextEvents::setResumeFollowUp(std::function<void()> followUp) { contextState().followUp = std::move(followUp); }

QCoro::Task<void> ContextEvents::init() {
    auto resuming = onAppResumed();
    co_await std::move(resuming);
}

QCoro::Task<void> ContextEvents::post(QVariantMap event) {
    try {
        if (!platform::Platform::instance().auth().currentUser())
            co_return;
        auto building = ApiClient::getAuthHeaders();
        const HeaderMap headers = co_await std::move(building);
        if (!headers.contains(QStringLiteral("Authorization")))
            co_return;
        try {
            const QString id = contextState().deviceId ? contextState().deviceId() : defaultDeviceId();
            if (!id.isEmpty())
                event.insert(QStringLiteral("device_id"), id);
        } catch (...) {
        }
        auto posting = ApiClient::post(QString::fromLatin1(kPath), event, headers, kTimeoutMs);
        const ApiResponse answer = co_await std::move(posting);
        Q_UNUSED(answer);
    } catch (...) {
    }
}

QCoro::Task<void> ContextEvents::onAppBackgrounded() {
    auto posting = post(QVariantMap{{QStringLiteral("type"), QStringLiteral("app_background")}});
    co_await std::move(posting);
}

QCoro::Task<void> ContextEvents::onAppResumed() {
    ContextSignalsState &state = contextState();
    const qint64 now = Clock::instance().nowMs();
    if (state.lastResumeMs && now - *state.lastResumeMs < kResumeGapMs)
        co_return;
    state.lastResumeMs = now;
    QVariantMap event;
    try {
        auto &prefs = platform::Platform::instance().preferences();
        const QString today = Clock::instance().now().toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
        const bool firstOfDay = prefs.getString(QStringLiteral("ctx_last_open_day")).value_or(QString()) != today;
        prefs.setString(QStringLiteral("ctx_last_open_day"), today);
        event = {{QStringLiteral("type"), QStringLiteral("app_open")},
                 {QStringLiteral("first_of_day"), firstOfDay},
                 {QStringLiteral("features"), QVariantList{QStringLiteral("music_play")}}};
        const QString location = prefs.getString(QStringLiteral("user_current_location")).value_or(QString());
        if (location.contains(QLatin1Char(','))) {
            const QStringList parts = location.split(QLatin1Char(','));
            bool latOk = false;
            bool lngOk = false;
            const double latitude = parts.value(0).trimmed().toDouble(&latOk);
            const double longitude = parts.value(1).trimmed().toDouble(&lngOk);
            if (!latOk || !lngOk)
                co_return;
            event.insert(QStringLiteral("latitude"), latitude);
            event.insert(QStringLiteral("longitude"), longitude);
        }
    } catch (...) {
        co_return;
    }
    // The opening goes out first (the task runs until its first wait); then what else
    // a resume starts, neither waited for by the other.
    auto posting = post(event);
    try {
        if (state.followUp)
            state.followUp();
    } catch (...) {
    }
    co_await std::move(posting);
}

void ContextEvents::resetForTests() { contextState() = ContextSignalsState(); }

} // namespace qm
