#include "features/notifications/companion_notification_settings.h"

#include "features/notifications/notification_screen_services.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "services/theme/app_theme_service.h"
#include "widgets/toast/qm_toast.h"

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

constexpr int kNoticeMs = 3000;

// A save's answer: green or red at 80 %, its words dark on a light theme and white on a dark one.
void showSaveAnswer(const QString &title, const QString &message, bool success) {
    const QColor background =
        success ? QColor::fromRgbF(0.16f, 0.65f, 0.35f, 0.8f) : QColor::fromRgbF(0.84f, 0.27f, 0.27f, 0.8f);
    const QColor ink = AppThemeService::instance().isLightMode() ? QColor(0xFF1A1A2E) : QColor(Qt::white);
    QmToast::instance().showBottomSnackbar(message, title, background, kNoticeMs, ink);
}

} // namespace

CompanionNotificationSettings::CompanionNotificationSettings(QObject *parent) : QObject(parent) {}

CompanionNotificationSettings::~CompanionNotificationSettings() { *m_alive = false; }

QString CompanionNotificationSettings::limitPill() const {
    return m_dailyLimit > 0 ? QStringLiteral("%1 / day").arg(m_dailyLimit) : QStringLiteral("∞ unlimited");
}

QString CompanionNotificationSettings::descriptionOf(const QString &consent) {
    if (consent == QLatin1String("precise"))
        return QStringLiteral("Exact places, so I can tell the studio from the gym.");
    if (consent == QLatin1String("off"))
        return QStringLiteral("I won't ask where you are, and I won't guess.");
    return QStringLiteral("Rounded to about a kilometre before it leaves your phone — enough to learn your regular "
                          "places, never your doorstep.");
}

void CompanionNotificationSettings::setPrompt(const QString &prompt) {
    if (prompt == m_prompt)
        return;
    m_prompt = prompt;
    Q_EMIT changed();
}

void CompanionNotificationSettings::setExpanded(bool expanded) {
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    Q_EMIT changed();
}

int CompanionNotificationSettings::limitFromStored(qint64 stored) {
    return stored > 0 ? int(std::clamp<qint64>(stored, 1, 10)) : -1;
}

QCoro::Task<void> CompanionNotificationSettings::load() {
    const std::shared_ptr<bool> alive = m_alive;
    m_prefsLoading = true;
    Q_EMIT changed();
    // Copies: the functions in use may be replaced while this load waits.
    const auto getPreferences = NotificationScreenServices::current().getPreferences;
    const auto getConsent = NotificationScreenServices::current().getConsent;
    try {
        const CompanionPreferences prefs = co_await getPreferences();
        if (!*alive)
            co_return;
        const QString consent = co_await getConsent();
        if (!*alive)
            co_return;
        m_dailyLimit = limitFromStored(prefs.dailyLimit);
        m_prompt = prefs.customPrompt;
        m_checkIn = prefs.checkInPreference;
        m_consent = consent;
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("Error loading preferences: ") + QString::fromUtf8(error.what()));
        if (!*alive)
            co_return;
    }
    m_prefsLoading = false;
    Q_EMIT changed();
}

void CompanionNotificationSettings::reload() { spawn(load()); }

void CompanionNotificationSettings::moveSlider(double position) {
    const int rounded = int(std::lround(position));
    const int limit = rounded > 10 ? -1 : std::max(1, rounded);
    if (limit == m_dailyLimit)
        return;
    m_dailyLimit = limit;
    Q_EMIT changed();
}

void CompanionNotificationSettings::setCheckIn(const QString &key) {
    if (key == m_checkIn)
        return;
    m_checkIn = key;
    Q_EMIT changed();
}

void CompanionNotificationSettings::setLocationConsent(const QString &consent) { spawn(chooseConsent(consent)); }

QCoro::Task<void> CompanionNotificationSettings::chooseConsent(QString consent) {
    if (consent == m_consent)
        co_return;
    m_consent = consent;
    Q_EMIT changed();
    const auto setConsent = NotificationScreenServices::current().setConsent;
    try {
        co_await setConsent(consent);
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("Error saving location consent: ") + QString::fromUtf8(error.what()));
    }
}

void CompanionNotificationSettings::wipeTrail() { spawn(wipe()); }

QCoro::Task<void> CompanionNotificationSettings::wipe() {
    if (m_wipingTrail)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    m_wipingTrail = true;
    Q_EMIT changed();
    int removed = 0;
    const auto deleteTrail = NotificationScreenServices::current().wipeTrail;
    try {
        removed = co_await deleteTrail();
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("Error wiping location trail: ") + QString::fromUtf8(error.what()));
    }
    if (!*alive)
        co_return;
    m_wipingTrail = false;
    Q_EMIT changed();
    const QString message =
        removed != 0 ? QStringLiteral("Removed %1 days.").arg(removed) : QStringLiteral("There was nothing stored.");
    QmToast::instance().showBottomSnackbar(message, QStringLiteral("Deleted"), AppThemeService::instance().cardColor(),
                                           kNoticeMs);
    Q_EMIT notice(QStringLiteral("Deleted"), message, true);
}

void CompanionNotificationSettings::savePreferences() { spawn(save()); }

QCoro::Task<void> CompanionNotificationSettings::save() {
    if (m_saving)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    m_saving = true;
    Q_EMIT changed();
    const QString checkIn = m_checkIn;
    const QString prompt = m_prompt.trimmed();
    const int limit = m_dailyLimit;
    bool failed = false;
    bool accepted = false;
    const auto send = NotificationScreenServices::current().savePreferences;
    try {
        accepted = co_await send(checkIn, prompt, limit);
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("Error saving notification preferences: ") + QString::fromUtf8(error.what()));
        failed = true;
    }
    // The answer shows even when the screen has closed meanwhile; the screen itself is left alone then.
    const QString title = failed || !accepted ? QStringLiteral("Error") : QStringLiteral("Saved");
    const QString message = failed     ? QStringLiteral("Something went wrong")
                            : accepted ? QStringLiteral("Preferences updated")
                                       : QStringLiteral("Failed to save");
    showSaveAnswer(title, message, !failed && accepted);
    if (!*alive)
        co_return;
    Q_EMIT notice(title, message, !failed && accepted);
    m_saving = false;
    Q_EMIT changed();
}

} // namespace qm
