#include "features/main/view/settings/settings_page_model.h"

#include "core/api_client.h"
#include "core/screen_requests.h"
#include "features/main/controller/home_controller.h"
#include "features/main/view/search_agent/widgets/images/quiet_image.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "platform/auth/auth_service.h"
#include "platform/kv/preferences_store.h"
#include "platform/kv/secure_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "repositories/reels_repository.h"
#include "services/auth/device_auth_loopback.h"
#include "services/notification/notification_service.h"
#include "services/privacy/journal_privacy_service.h"
#include "services/publishing/reviews/posting_review_policy_service.h"
#include "services/session/session_cleanup_service.h"
#include "services/storage/disk_space_watch.h"
#include "services/theme/app_theme_service.h"

#include <QColor>
#include <QDesktopServices>
#include <QPointer>
#include <QUrl>

#include <exception>

namespace qm {

namespace {

void note(const QString &line) { log::devLog(QStringLiteral("SettingsView"), line); }

} // namespace

SettingsPageModel::SettingsPageModel(QObject *parent) : QObject(parent) {}

SettingsPageModel::~SettingsPageModel() = default;

bool SettingsPageModel::lockEnabled() const { return m_privacy ? m_privacy->lockEnabled() : true; }

bool SettingsPageModel::revealHidden() const { return m_privacy && m_privacy->revealHidden(); }

void SettingsPageModel::start() {
    // The page binds to the home controller: the registered one, else one of its own
    // that goes with the page.
    if (!Services::instance().tryFind<HomeController>())
        Services::instance().putOwned(std::make_shared<HomeController>(), this);
    if (!m_privacy) {
        m_privacy = JournalPrivacyService::registered();
        if (m_privacy)
            connect(m_privacy.get(), &JournalPrivacyService::versionChanged, this, &SettingsPageModel::privacyChanged);
        Q_EMIT privacyChanged();
    }
    if (!m_reviewWatch) {
        m_reviewWatch = PostingReviewPolicyService::watchReviewRequired();
        connect(m_reviewWatch.get(), &ReviewRequiredWatch::value, this, [this](bool required) {
            m_reviewRequired = required;
            Q_EMIT reviewChanged();
        });
        if (const auto latest = m_reviewWatch->latest()) {
            m_reviewRequired = *latest;
            Q_EMIT reviewChanged();
        }
    }
}

void SettingsPageModel::setLockEnabled(bool on) {
    if (m_privacy)
        m_privacy->setLockEnabled(on);
    Q_EMIT privacyChanged();
}

void SettingsPageModel::setRevealHidden(bool show) {
    if (m_privacy)
        m_privacy->setRevealHidden(show);
    Q_EMIT privacyChanged();
}

void SettingsPageModel::setReviewRequired(bool required) { writeReview(required); }

QCoro::Task<void> SettingsPageModel::writeReview(bool required) {
    QPointer<SettingsPageModel> self(this);
    try {
        co_await PostingReviewPolicyService::setReviewRequired(required);
    } catch (const std::exception &error) {
        note(QStringLiteral("posting review write failed: ") + QString::fromUtf8(error.what()));
        if (self)
            Q_EMIT reviewChanged();
        co_return;
    }
    if (!self)
        co_return;
    const bool light = AppThemeService::instance().isLightMode();
    screens::showSnackbar(required ? QStringLiteral("Professional review is ON before publishing.")
                                   : QStringLiteral("Professional review is OFF. Publishing can proceed directly."),
                          QStringLiteral("Posting Review"),
                          light ? AppThemeService::instance().cardColor() : QColor(0, 0, 0, 217));
}

void SettingsPageModel::openLegal(const QString &page) {
    const QString address = EnvConfig::publicWebsiteUrl() + QLatin1Char('/') + page;
    if (!QDesktopServices::openUrl(QUrl(address)))
        screens::showSnackbar(QStringLiteral("Could not launch ") + address, QString(), QColor());
}

QList<SettingsPageModel::Step> SettingsPageModel::wipeSteps() {
    auto &platform = platform::Platform::instance();
    return {
        {QStringLiteral("journal entries"),
         []() -> QCoro::Task<void> {
             if (auto home = Services::instance().tryFind<HomeController>())
                 home->clearEntries();
             co_return;
         }},
        {QStringLiteral("picture cache"),
         []() -> QCoro::Task<void> {
             QuietImageLoader::clearCache();
             co_return;
         }},
        {QStringLiteral("settings box"),
         [&platform]() -> QCoro::Task<void> {
             platform.settings().clear();
             co_return;
         }},
        {QStringLiteral("preferences"),
         [&platform]() -> QCoro::Task<void> {
             platform.preferences().clear();
             co_return;
         }},
        // Reads the refresh token from the secure store, so it goes first.
        {QStringLiteral("desktop sign-in"),
         []() -> QCoro::Task<void> { co_await DesktopSessionStore::revokeAndClear(); }},
        {QStringLiteral("secure store"),
         [&platform]() -> QCoro::Task<void> { co_await platform.secureStore().clear(); }},
        {QStringLiteral("push token"),
         []() -> QCoro::Task<void> { co_await NotificationService::cleanupUserTokens(); }},
        // Forgets the short-video feed held in memory, at once.
        {QStringLiteral("short videos"),
         []() -> QCoro::Task<void> {
             if (auto reels = Services::instance().tryFind<ReelsRepository>())
                 reels->clearCache();
             co_return;
         }},
        {QStringLiteral("user state"),
         []() -> QCoro::Task<void> { co_await SessionCleanupService::resetAllUserState(); }},
        // The cloud store's local cache drops the person's documents (what was not sent
        // yet is kept apart); the embedded store, the person's own copy, keeps them.
        {QStringLiteral("document cache"),
         [&platform]() -> QCoro::Task<void> { co_await platform.documents().clearCacheOfAccount(true); }},
    };
}

QCoro::Task<QStringList> SettingsPageModel::runLogout(QList<Step> steps) {
    QStringList failed;
    for (const Step &step : steps) {
        try {
            auto running = step.run();
            co_await std::move(running);
            note(QStringLiteral("logout: ") + step.name + QStringLiteral(" done"));
        } catch (const std::exception &error) {
            failed << step.name;
            note(QStringLiteral("logout: ") + step.name + QStringLiteral(" failed: ") +
                 QString::fromUtf8(error.what()));
        }
    }
    try {
        co_await platform::Platform::instance().auth().signOut();
    } catch (const std::exception &error) {
        failed << QStringLiteral("sign-out");
        note(QStringLiteral("logout: sign-out failed: ") + QString::fromUtf8(error.what()));
    }
    try {
        screens::startOverAt(QString::fromLatin1(kWelcomeScreen));
    } catch (const std::exception &error) {
        note(QStringLiteral("Critical error during logout: ") + QString::fromUtf8(error.what()));
    }
    co_return failed;
}

void SettingsPageModel::logout() { doLogout(); }

QCoro::Task<void> SettingsPageModel::doLogout() {
    if (m_loggingOut)
        co_return;
    QPointer<SettingsPageModel> self(this);
    m_loggingOut = true;
    Q_EMIT loggingOutChanged();
    // A sign-out rewrites the settings, the preferences and the secure store and ends the
    // session: on a full disk it would be half done (the secrets kept on the disk, the
    // person shown the welcome screen), so it is not begun, and the person is told.
    const DiskSpaceWatch::Room room = co_await DiskSpaceWatch::instance().lookNow();
    if (!self)
        co_return;
    if (room == DiskSpaceWatch::Room::Full) {
        note(QStringLiteral("logout: not begun, the disk is full"));
        screens::showActionToast(
            QStringLiteral("Retry"), DiskSpaceWatch::refusedStepText(QStringLiteral("You are still signed in.")),
            [self] {
                if (self)
                    self->logout();
            },
            DiskSpaceWatch::kRefusedStepShownMs);
        m_loggingOut = false;
        Q_EMIT loggingOutChanged();
        co_return;
    }
    co_await runLogout(wipeSteps());
    if (!self)
        co_return;
    m_loggingOut = false;
    Q_EMIT loggingOutChanged();
}

} // namespace qm
