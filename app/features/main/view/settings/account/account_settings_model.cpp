#include "features/main/view/settings/account/account_settings_model.h"

#include "common/profile_cache/profile_screen_cache.h"
#include "common/storage_prefs/storage_prefs.h"
#include "core/api_client.h"
#include "core/screen_requests.h"
#include "features/auth/auth_controller.h"
#include "features/main/controller/home_controller.h"
#include "features/main/view/search_agent/widgets/images/quiet_image.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "platform/auth/auth_service.h"
#include "platform/kv/preferences_store.h"
#include "platform/kv/secure_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "platform/report/data_report.h"
#include "repositories/reels_repository.h"
#include "services/agent/conversations/agent_chat_storage_service.h"
#include "services/avatar/api_service.h"
#include "services/journal/journal_backup_service.h"
#include "services/music/library/lyrics.h"
#include "services/music/music_service.h"
#include "services/notification/notification_service.h"
#include "services/session/session_cleanup_service.h"
#include "services/storage/storage_usage_service.h"
#include "services/usage/user_activity_service.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTimeZone>

#include <cmath>
#include <exception>
#include <stdexcept>

namespace qm {

namespace {

void accountNote(const QString &line) { log::devLog(QStringLiteral("AccountSettings"), line); }

const QString kAccountNotAvailable = QStringLiteral("Not available");

std::optional<platform::AuthUser> accountUser() { return platform::Platform::instance().auth().currentUser(); }

QString accountError(const std::exception &error) {
    if (const auto *auth = dynamic_cast<const platform::AuthError *>(&error))
        return auth->code() + QStringLiteral(": ") + auth->message();
    return QString::fromUtf8(error.what());
}

} // namespace

AccountSettingsModel::AccountSettingsModel(QObject *parent) : QObject(parent) {
    connect(&platform::Platform::instance().auth(), &platform::AuthService::userChanged, this,
            &AccountSettingsModel::userChanged);
    // A link error another page left in the sign-in controller shows here too.
    if (std::shared_ptr<AuthController> existing = Services::instance().tryFind<AuthController>())
        attach(std::move(existing));
}

AccountSettingsModel::~AccountSettingsModel() = default;

std::shared_ptr<AuthController> AccountSettingsModel::controller() {
    if (!m_auth)
        attach(AuthController::registered());
    return m_auth;
}

void AccountSettingsModel::attach(std::shared_ptr<AuthController> auth) {
    m_auth = std::move(auth);
    connect(m_auth.get(), &AuthController::linkingChanged, this, &AccountSettingsModel::linkFormChanged);
}

// ---- login details ----

QString AccountSettingsModel::providerLabel(const QString &providerId) {
    if (providerId == QLatin1String("password"))
        return QStringLiteral("Email & Password");
    if (providerId == QLatin1String("phone"))
        return QStringLiteral("Phone Number");
    if (providerId == QLatin1String("google.com"))
        return QStringLiteral("Google");
    if (providerId == QLatin1String("facebook.com"))
        return QStringLiteral("Facebook");
    if (providerId == QLatin1String("apple.com"))
        return QStringLiteral("Apple");
    return providerId;
}

QString AccountSettingsModel::resolveLoginMethod(const std::optional<platform::AuthUser> &user) {
    if (!user || user->providerIds.isEmpty())
        return kAccountNotAvailable;
    QStringList labels;
    for (const QString &provider : user->providerIds) {
        const QString label = providerLabel(provider).trimmed();
        if (!label.isEmpty() && !labels.contains(label))
            labels << label;
    }
    return labels.isEmpty() ? kAccountNotAvailable : labels.join(QStringLiteral(" + "));
}

QString AccountSettingsModel::resolveAccountIdentifier(const std::optional<platform::AuthUser> &user) {
    if (!user)
        return kAccountNotAvailable;
    if (!user->email.isEmpty())
        return user->email;
    if (!user->phoneNumber.isEmpty())
        return user->phoneNumber;
    return kAccountNotAvailable;
}

QString AccountSettingsModel::formatDate(const QDateTime &time) {
    if (!time.isValid())
        return kAccountNotAvailable;
    return QLocale().toString(time.toUTC().date(), QStringLiteral("MMM d, yyyy"));
}

QString AccountSettingsModel::loginMethod() const { return resolveLoginMethod(accountUser()); }
QString AccountSettingsModel::accountId() const { return resolveAccountIdentifier(accountUser()); }

QString AccountSettingsModel::emailStatus() const {
    const auto user = accountUser();
    if (!user || user->email.isEmpty())
        return QStringLiteral("N/A");
    return user->emailVerified ? QStringLiteral("Verified") : QStringLiteral("Not Verified");
}

QString AccountSettingsModel::created() const {
    const auto user = accountUser();
    return formatDate(user ? user->creationTime : QDateTime());
}

QString AccountSettingsModel::lastSignIn() const {
    const auto user = accountUser();
    return formatDate(user ? user->lastSignInTime : QDateTime());
}

QString AccountSettingsModel::emailSection() const {
    const auto user = accountUser();
    if (!user)
        return QString();
    if (user->email.isEmpty())
        return QStringLiteral("add");
    return user->emailVerified ? QString() : QStringLiteral("verify");
}

void AccountSettingsModel::setShowLinkForm(bool show) {
    if (m_showLinkForm == show)
        return;
    m_showLinkForm = show;
    Q_EMIT linkFormChanged();
}

void AccountSettingsModel::setEmailInput(const QString &text) {
    if (m_emailInput == text)
        return;
    m_emailInput = text;
    Q_EMIT linkFormChanged();
}

void AccountSettingsModel::setPasswordInput(const QString &text) {
    if (m_passwordInput == text)
        return;
    m_passwordInput = text;
    Q_EMIT linkFormChanged();
}

void AccountSettingsModel::setShowPassword(bool show) {
    if (m_showPassword == show)
        return;
    m_showPassword = show;
    Q_EMIT linkFormChanged();
}

bool AccountSettingsModel::linking() const { return m_auth && m_auth->isLinkingEmail(); }

QString AccountSettingsModel::linkError() const { return m_auth ? m_auth->linkEmailError() : QString(); }

void AccountSettingsModel::cancelLink() {
    m_showLinkForm = false;
    m_emailInput.clear();
    m_passwordInput.clear();
    controller()->setLinkEmailError(QString());
    Q_EMIT linkFormChanged();
}

void AccountSettingsModel::linkEmail(QQuickItem *place) { spawn(linkEmailTask(QPointer<QQuickItem>(place))); }

QCoro::Task<void> AccountSettingsModel::linkEmailTask(QPointer<QQuickItem> place) {
    auto auth = controller();
    if (auth->isLinkingEmail())
        co_return;
    const QString email = m_emailInput.trimmed();
    const QString password = m_passwordInput;
    if (email.isEmpty() || password.isEmpty()) {
        auth->setLinkEmailError(QStringLiteral("Please fill in both fields"));
        co_return;
    }
    QPointer<AccountSettingsModel> self(this);
    const bool linked = co_await auth->linkEmailToAccount(place, email, password);
    if (!self || !linked)
        co_return;
    m_showLinkForm = false;
    m_emailInput.clear();
    m_passwordInput.clear();
    Q_EMIT linkFormChanged();
    Q_EMIT userChanged();
}

void AccountSettingsModel::resendVerification(QQuickItem *place) {
    spawn(controller()->resendLinkVerification(QPointer<QQuickItem>(place)));
}

void AccountSettingsModel::checkVerified(QQuickItem *place) { spawn(checkVerifiedTask(QPointer<QQuickItem>(place))); }

QCoro::Task<void> AccountSettingsModel::checkVerifiedTask(QPointer<QQuickItem> place) {
    QPointer<AccountSettingsModel> self(this);
    const bool verified = co_await controller()->checkLinkedEmailVerification(place);
    if (!self)
        co_return;
    if (verified)
        Q_EMIT userChanged();
    else
        screens::showErrorToast(QStringLiteral("Email not yet verified. Please check your inbox."));
}

// ---- storage ----

QString AccountSettingsModel::quotaText() const {
    return hasQuota() ? QStringLiteral("of ") + StorageUsage::formatBytes(m_usage->quotaBytes) : QString();
}

QString AccountSettingsModel::availableText() const {
    return hasQuota() ? m_usage->formattedAvailable() + QStringLiteral(" free") : QString();
}

QString AccountSettingsModel::trashedText() const {
    if (!m_usage || m_usage->trashedBytes <= 0)
        return QString();
    return m_usage->formattedTrashed() + QStringLiteral(" in trash still counts toward your limit");
}

QString AccountSettingsModel::usageStatus() const {
    if (!m_usage)
        return QString();
    if (m_usage->overQuota)
        return QStringLiteral("over");
    return m_usage->softLimitReached ? QStringLiteral("soft") : QString();
}

QString AccountSettingsModel::localStoreNote() const {
    const auto &report = platform::DataReport::instance();
    if (!report.storeOverLimit())
        return QString();
    return QStringLiteral("The data kept on this computer takes %1, more than %2. Nothing is removed for its size; "
                          "delete what you no longer need to make it smaller.")
        .arg(StorageUsage::formatBytes(report.storeBytes()), StorageUsage::formatBytes(report.storeLimitBytes()));
}

QVariantList AccountSettingsModel::categories() const {
    QVariantList rows;
    if (!m_usage)
        return rows;
    const QHash<QString, QColor> colors = m_usage->categoryColors();
    for (const StorageCategory &category : m_usage->categories) {
        const double value =
            m_usage->billedBytes > 0 ? static_cast<double>(category.bytes) / m_usage->billedBytes * 100.0 : 0.0;
        rows << QVariantMap{
            {QStringLiteral("key"), category.key},
            {QStringLiteral("label"), category.label()},
            {QStringLiteral("bytes"), category.bytes},
            {QStringLiteral("text"),
             category.label() + QStringLiteral(" (") + StorageUsage::formatBytes(category.bytes) + QLatin1Char(')')},
            {QStringLiteral("color"), colors.value(category.key)},
            {QStringLiteral("value"), value},
            {QStringLiteral("title"), value >= 5 ? QString::number(std::lround(value)) + QLatin1Char('%') : QString()},
        };
    }
    return rows;
}

void AccountSettingsModel::loadStorage() { spawn(loadStorageTask()); }

QCoro::Task<void> AccountSettingsModel::loadStorageTask() {
    QPointer<AccountSettingsModel> self(this);
    m_storageLoading = !m_usage.has_value();
    m_storageError.clear();
    Q_EMIT storageChanged();
    const std::optional<StorageUsage> usage = co_await StorageUsageService::fetch();
    if (!self)
        co_return;
    m_storageLoading = false;
    if (usage) {
        m_usage = usage;
        m_storageError.clear();
    } else if (!m_usage) {
        m_storageError = QStringLiteral("Unable to load storage data");
    }
    Q_EMIT storageChanged();
}

void AccountSettingsModel::performCleanup() { spawn(cleanupTask()); }

QCoro::Task<void> AccountSettingsModel::cleanupTask() {
    if (m_cleaningUp)
        co_return;
    QPointer<AccountSettingsModel> self(this);
    m_cleaningUp = true;
    Q_EMIT storageChanged();
    const std::optional<StorageCleanupResult> result = co_await StorageUsageService::cleanup();
    if (!self)
        co_return;
    m_cleaningUp = false;
    Q_EMIT storageChanged();
    if (result && result->deletedCount > 0) {
        screens::showInfoToast(QStringLiteral("Freed ") + result->formattedFreed() + QStringLiteral(" (") +
                               QString::number(result->deletedCount) + QStringLiteral(" files)"));
        spawn(loadStorageTask());
    } else if (result && result->deletedCount == 0) {
        screens::showInfoToast(QStringLiteral("No temporary files to clean up"));
    } else {
        screens::showErrorToast(QStringLiteral("Cleanup failed. Please try again."));
    }
}

// ---- journal backup ----

int AccountSettingsModel::restoreCount() const {
    return m_pendingRestore ? static_cast<int>(m_pendingRestore->entries.size()) : 0;
}

bool AccountSettingsModel::restoreUnrecorded() const {
    return m_pendingRestore && m_pendingRestore->firebaseUid.value_or(QString()).isEmpty();
}

void AccountSettingsModel::runJournalExport() { spawn(exportTask()); }

QCoro::Task<void> AccountSettingsModel::exportTask() {
    if (m_backupBusy)
        co_return;
    QPointer<AccountSettingsModel> self(this);
    m_backupBusy = true;
    Q_EMIT backupChanged();
    QString message;
    bool failed = false;
    try {
        const JournalBackupExportResult result = co_await JournalBackupService::exportJournalJsonDownload();
        if (result.cancelled)
            message = QStringLiteral("Download cancelled.");
        else if (result.entryCount > 0)
            message = QStringLiteral("Downloaded journal JSON (%1 entries). ").arg(result.entryCount) +
                      result.path.value_or(QString());
        else
            message = QStringLiteral("Downloaded empty journal JSON (0 entries). ") + result.path.value_or(QString());
    } catch (const std::exception &error) {
        failed = true;
        message = QStringLiteral("Download failed: ") + accountError(error);
    }
    if (!self)
        co_return;
    failed ? screens::showErrorToast(message) : screens::showInfoToast(message);
    m_backupBusy = false;
    Q_EMIT backupChanged();
}

void AccountSettingsModel::runJournalImport() { spawn(importTask()); }

QCoro::Task<void> AccountSettingsModel::importTask() {
    if (m_backupBusy || m_pendingRestore)
        co_return;
    QPointer<AccountSettingsModel> self(this);
    m_backupBusy = true;
    Q_EMIT backupChanged();
    std::optional<JournalBackupParseResult> parsed;
    try {
        parsed = co_await JournalBackupService::pickAndParseBackup();
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        screens::showErrorToast(QStringLiteral("Invalid JSON for upload: ") + accountError(error));
        m_backupBusy = false;
        Q_EMIT backupChanged();
        co_return;
    }
    if (!self)
        co_return;
    m_backupBusy = false;
    Q_EMIT backupChanged();
    if (!parsed)
        co_return;
    const QString fileUid = parsed->firebaseUid.value_or(QString());
    const auto user = accountUser();
    if (!fileUid.isEmpty() && user && user->uid != fileUid) {
        screens::showErrorToast(
            QStringLiteral("This backup was created on a different account. Sign in with that account to restore it."));
        co_return;
    }
    m_pendingRestore = std::make_unique<JournalBackupParseResult>(std::move(*parsed));
    Q_EMIT backupChanged();
}

void AccountSettingsModel::cancelRestore() {
    m_pendingRestore.reset();
    Q_EMIT backupChanged();
}

void AccountSettingsModel::confirmRestore(bool eraseFirst) { spawn(restoreTask(eraseFirst)); }

QCoro::Task<void> AccountSettingsModel::restoreTask(bool eraseFirst) {
    if (!m_pendingRestore || m_backupBusy)
        co_return;
    QPointer<AccountSettingsModel> self(this);
    const std::unique_ptr<JournalBackupParseResult> restore = std::move(m_pendingRestore);
    m_backupBusy = true;
    Q_EMIT backupChanged();
    QString message;
    bool failed = false;
    try {
        const std::optional<QString> fileUid =
            restore->firebaseUid && !restore->firebaseUid->isEmpty() ? restore->firebaseUid : std::nullopt;
        const JournalBackupRestoreSummary summary =
            co_await StoragePrefs::restoreJournalFromBackup(eraseFirst, fileUid, restore->entries);
        message = QStringLiteral("Restored %1 entries (%2 day documents in cloud). Skipped invalid: %3.")
                      .arg(summary.imported)
                      .arg(summary.days)
                      .arg(summary.skipped);
    } catch (const std::exception &error) {
        failed = true;
        message = QStringLiteral("Restore failed: ") + accountError(error);
    }
    if (!self)
        co_return;
    failed ? screens::showErrorToast(message) : screens::showInfoToast(message);
    m_backupBusy = false;
    Q_EMIT backupChanged();
}

// ---- deletion ----

void AccountSettingsModel::checkRecentSignIn(const QString &idToken) {
    const QStringList parts = idToken.split(QLatin1Char('.'));
    if (parts.size() < 2)
        throw std::runtime_error(kRecentLoginError);
    const QByteArray payload = QByteArray::fromBase64(
        parts.at(1).toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    QJsonParseError parseError;
    const QJsonDocument claims = QJsonDocument::fromJson(payload, &parseError);
    if (parseError.error != QJsonParseError::NoError || !claims.isObject())
        throw std::runtime_error("the sign-in token could not be read");
    const QJsonValue authTime = claims.object().value(QStringLiteral("auth_time"));
    if (!authTime.isDouble())
        throw std::runtime_error(kRecentLoginError);
    const double nowSecs = static_cast<double>(Clock::instance().nowMs()) / 1000.0;
    if (nowSecs - authTime.toDouble() > kRecentSignInSecs)
        throw std::runtime_error(kRecentLoginError);
}

QList<AccountSettingsModel::WipeItem> AccountSettingsModel::wipeItems() {
    auto &platform = platform::Platform::instance();
    auto sync = [](std::function<void()> work) {
        return [work = std::move(work)]() -> QCoro::Task<void> {
            work();
            co_return;
        };
    };
    // The key that seals the account's journal on this computer goes with the account.
    const auto user = platform.auth().currentUser();
    const QString uid = user ? user->uid : QString();
    return {
        {QStringLiteral("push tokens"),
         []() -> QCoro::Task<void> { co_await NotificationService::cleanupUserTokens(); }},
        {QStringLiteral("journal key"),
         [uid]() -> QCoro::Task<void> {
             if (!uid.isEmpty())
                 co_await StoragePrefs::forgetLocalCopyKey(uid);
         }},
        {QStringLiteral("settings box"), sync([&platform] { platform.settings().clear(); })},
        {QStringLiteral("preferences"), sync([&platform] { platform.preferences().clear(); })},
        {QStringLiteral("secure store"),
         [&platform]() -> QCoro::Task<void> { co_await platform.secureStore().clear(); }},
        {QStringLiteral("picture cache"), sync([] { QuietImageLoader::clearCache(); })},
        {QStringLiteral("home controller"), sync([] {
             if (auto home = Services::instance().tryFind<HomeController>()) {
                 home->clearEntries();
                 home->forgetProfile();
             }
         })},
        {QStringLiteral("profile caches"), sync([] { ProfileScreenCache::clearAll(); })},
        {QStringLiteral("music cache"), sync([] { MusicService::clearCache(); })},
        {QStringLiteral("lyrics cache"), sync([] { LyricsExtractor::clearCache(); })},
        {QStringLiteral("short videos"), sync([] {
             if (auto reels = Services::instance().tryFind<ReelsRepository>())
                 reels->clearCache();
         })},
        {QStringLiteral("agent chat cache"), sync([] { AgentChatStorageService::clearCache(); })},
        // The cloud store's local cache drops the account's documents and the writes it
        // had not sent: the account is gone.
        {QStringLiteral("document cache"),
         [&platform]() -> QCoro::Task<void> { co_await platform.documents().clearCacheOfAccount(false); }},
    };
}

QCoro::Task<QString> AccountSettingsModel::performAccountDeletion(QList<WipeItem> items, QStringList *failedItems) {
    const QString failedPrefix = QStringLiteral("Failed to delete account. ");
    auto &auth = platform::Platform::instance().auth();
    const auto user = auth.currentUser();
    if (!user)
        co_return QStringLiteral("No user found. Please try again.");
    try {
        const QString token = co_await auth.idToken(false);
        checkRecentSignIn(token);

        ApiService api;
        auto deleting = api.deleteAccount(user->uid);
        co_await std::move(deleting);
        accountNote(QStringLiteral("deletion: backend data removed"));
        co_await auth.deleteUser();
        accountNote(QStringLiteral("deletion: sign-in account removed"));

        for (const WipeItem &item : items) {
            try {
                auto running = item.run();
                co_await std::move(running);
                accountNote(QStringLiteral("deletion: ") + item.name + QStringLiteral(" wiped"));
            } catch (const std::exception &error) {
                if (failedItems)
                    *failedItems << item.name;
                accountNote(QStringLiteral("deletion: ") + item.name + QStringLiteral(" failed: ") +
                            accountError(error));
            }
        }
        co_await SessionCleanupService::resetAllUserState();
    } catch (const std::exception &error) {
        const QString why = accountError(error);
        accountNote(QStringLiteral("deletion failed: ") + why);
        co_return failedPrefix + (why.contains(QLatin1String(kRecentLoginError))
                                      ? QStringLiteral("Please logout and login again, then try again.")
                                      : QStringLiteral("Please try again later."));
    }
    try {
        screens::startOverAt(QString::fromLatin1(kWelcomeScreen));
    } catch (const std::exception &error) {
        accountNote(QStringLiteral("deletion: the welcome screen could not be opened: ") + accountError(error));
    }
    co_return QStringLiteral("Your account has been permanently deleted.");
}

void AccountSettingsModel::deleteAccount() { spawn(deleteTask()); }

QCoro::Task<void> AccountSettingsModel::deleteTask() {
    if (m_deleting)
        co_return;
    QPointer<AccountSettingsModel> self(this);
    UserActivityService::trackAccountDeleteButtonClicked();
    m_deleting = true;
    Q_EMIT deletingChanged();
    const QString message = co_await performAccountDeletion(wipeItems());
    message.startsWith(QLatin1String("Your account")) ? screens::showInfoToast(message)
                                                      : screens::showErrorToast(message);
    if (!self)
        co_return;
    m_deleting = false;
    Q_EMIT deletingChanged();
}

} // namespace qm
