#pragma once
// The account page: how the person signs in (with linking and verifying an e-mail
// address), the storage the account uses with its clean-up, the journal backup to and
// from a file on this computer, and the deletion of the account with the full local
// wipe. The page's state lives here; every asynchronous step changes it only while the
// page is still shown.

#include "services/storage/storage_usage.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class AuthController;
struct JournalBackupParseResult;

namespace platform {
struct AuthUser;
}

class AccountSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Login details.
    Q_PROPERTY(QString loginMethod READ loginMethod NOTIFY userChanged)
    Q_PROPERTY(QString accountId READ accountId NOTIFY userChanged)
    Q_PROPERTY(bool accountIdIsEmail READ accountIdIsEmail NOTIFY userChanged)
    Q_PROPERTY(QString emailStatus READ emailStatus NOTIFY userChanged)
    Q_PROPERTY(QString created READ created NOTIFY userChanged)
    Q_PROPERTY(QString lastSignIn READ lastSignIn NOTIFY userChanged)
    // "add", "verify" or "".
    Q_PROPERTY(QString emailSection READ emailSection NOTIFY userChanged)
    Q_PROPERTY(bool showLinkForm READ showLinkForm WRITE setShowLinkForm NOTIFY linkFormChanged)
    Q_PROPERTY(QString emailInput READ emailInput WRITE setEmailInput NOTIFY linkFormChanged)
    Q_PROPERTY(QString passwordInput READ passwordInput WRITE setPasswordInput NOTIFY linkFormChanged)
    Q_PROPERTY(bool showPassword READ showPassword WRITE setShowPassword NOTIFY linkFormChanged)
    Q_PROPERTY(bool linking READ linking NOTIFY linkFormChanged)
    Q_PROPERTY(QString linkError READ linkError NOTIFY linkFormChanged)
    // Storage usage.
    Q_PROPERTY(bool storageLoading READ storageLoading NOTIFY storageChanged)
    Q_PROPERTY(QString storageError READ storageError NOTIFY storageChanged)
    Q_PROPERTY(bool hasUsage READ hasUsage NOTIFY storageChanged)
    Q_PROPERTY(bool usageEmpty READ usageEmpty NOTIFY storageChanged)
    Q_PROPERTY(QString usedText READ usedText NOTIFY storageChanged)
    Q_PROPERTY(bool hasQuota READ hasQuota NOTIFY storageChanged)
    Q_PROPERTY(QString quotaText READ quotaText NOTIFY storageChanged)
    Q_PROPERTY(QString availableText READ availableText NOTIFY storageChanged)
    Q_PROPERTY(double barFraction READ barFraction NOTIFY storageChanged)
    Q_PROPERTY(QString usageMessage READ usageMessage NOTIFY storageChanged)
    Q_PROPERTY(QString trashedText READ trashedText NOTIFY storageChanged)
    // "over", "soft" or "" (the accent colour).
    Q_PROPERTY(QString usageStatus READ usageStatus NOTIFY storageChanged)
    // The size of the data kept on this computer, when past the mark start-up measured it
    // against (nothing is removed for its size); empty otherwise.
    Q_PROPERTY(QString localStoreNote READ localStoreNote NOTIFY storageChanged)
    // Each: key, label, bytes, text ("Label (1.0 MB)"), color, value (percent), title.
    Q_PROPERTY(QVariantList categories READ categories NOTIFY storageChanged)
    // The ring chart's sections: the categories, none while nothing is billed.
    Q_PROPERTY(QVariantList ringSections READ ringSections NOTIFY storageChanged)
    Q_PROPERTY(bool cleaningUp READ cleaningUp NOTIFY storageChanged)
    // Journal backup.
    Q_PROPERTY(bool backupBusy READ backupBusy NOTIFY backupChanged)
    Q_PROPERTY(bool restorePending READ restorePending NOTIFY backupChanged)
    Q_PROPERTY(int restoreCount READ restoreCount NOTIFY backupChanged)
    Q_PROPERTY(bool restoreUnrecorded READ restoreUnrecorded NOTIFY backupChanged)
    // Account deletion.
    Q_PROPERTY(bool deleting READ deleting NOTIFY deletingChanged)

public:
    explicit AccountSettingsModel(QObject *parent = nullptr);
    ~AccountSettingsModel() override;

    // ---- login details ----
    static QString providerLabel(const QString &providerId);
    static QString resolveLoginMethod(const std::optional<platform::AuthUser> &user);
    static QString resolveAccountIdentifier(const std::optional<platform::AuthUser> &user);
    // "MMM d, yyyy" of the UTC date; "Not available" when absent.
    static QString formatDate(const QDateTime &time);

    QString loginMethod() const;
    QString accountId() const;
    bool accountIdIsEmail() const { return accountId().contains(QLatin1Char('@')); }
    QString emailStatus() const;
    QString created() const;
    QString lastSignIn() const;
    QString emailSection() const;

    bool showLinkForm() const { return m_showLinkForm; }
    void setShowLinkForm(bool show);
    QString emailInput() const { return m_emailInput; }
    void setEmailInput(const QString &text);
    QString passwordInput() const { return m_passwordInput; }
    void setPasswordInput(const QString &text);
    bool showPassword() const { return m_showPassword; }
    void setShowPassword(bool show);
    bool linking() const;
    QString linkError() const;

    Q_INVOKABLE void cancelLink();
    Q_INVOKABLE void linkEmail(QQuickItem *place = nullptr);
    Q_INVOKABLE void resendVerification(QQuickItem *place = nullptr);
    Q_INVOKABLE void checkVerified(QQuickItem *place = nullptr);
    QCoro::Task<void> linkEmailTask(QPointer<QQuickItem> place);
    QCoro::Task<void> checkVerifiedTask(QPointer<QQuickItem> place);

    // ---- storage ----
    bool storageLoading() const { return m_storageLoading; }
    QString storageError() const { return m_storageError; }
    bool hasUsage() const { return m_usage.has_value(); }
    bool usageEmpty() const { return m_usage && m_usage->categories.isEmpty(); }
    QString usedText() const { return m_usage ? m_usage->formattedUsed() : QString(); }
    bool hasQuota() const { return m_usage && m_usage->quotaBytes >= 1; }
    QString quotaText() const;
    QString availableText() const;
    double barFraction() const { return m_usage ? m_usage->barFraction() : 0; }
    QString usageMessage() const { return m_usage ? m_usage->message : QString(); }
    QString trashedText() const;
    QString usageStatus() const;
    QString localStoreNote() const;
    QVariantList categories() const;
    QVariantList ringSections() const { return m_usage && m_usage->billedBytes > 0 ? categories() : QVariantList(); }
    bool cleaningUp() const { return m_cleaningUp; }

    // Started when the page opens, by the refresh icon, by "Tap to retry" and after a
    // clean-up that removed files.
    Q_INVOKABLE void loadStorage();
    Q_INVOKABLE void performCleanup();
    QCoro::Task<void> loadStorageTask();
    QCoro::Task<void> cleanupTask();

    // ---- journal backup ----
    bool backupBusy() const { return m_backupBusy; }
    bool restorePending() const { return m_pendingRestore != nullptr; }
    int restoreCount() const;
    bool restoreUnrecorded() const;

    Q_INVOKABLE void runJournalExport();
    Q_INVOKABLE void runJournalImport();
    // The answer of the "Upload journal to cloud?" dialog.
    Q_INVOKABLE void confirmRestore(bool eraseFirst);
    Q_INVOKABLE void cancelRestore();
    QCoro::Task<void> exportTask();
    QCoro::Task<void> importTask();
    QCoro::Task<void> restoreTask(bool eraseFirst);

    // ---- deletion ----
    bool deleting() const { return m_deleting; }
    Q_INVOKABLE void deleteAccount();

    static constexpr qint64 kRecentSignInSecs = 240;
    static constexpr const char *kRecentLoginError = "requires-recent-login";
    static constexpr const char *kWelcomeScreen = "WelcomeLoginScreen";

    // One item of the local wipe: its name for the log and what it does.
    struct WipeItem {
        QString name;
        std::function<QCoro::Task<void>()> run;
    };
    // What this computer keeps for the account, each item tried on its own.
    static QList<WipeItem> wipeItems();
    // Whether the ID token's "auth_time" is at most 240 s before now; throws
    // "requires-recent-login" otherwise (also for no token or an unreadable one).
    static void checkRecentSignIn(const QString &idToken);
    // The whole deletion: the recent sign-in check, the backend, the sign-in account,
    // the wipe, the reset of the user state, then the welcome screen. Gives the
    // message shown at its end.
    static QCoro::Task<QString> performAccountDeletion(QList<WipeItem> items, QStringList *failedItems = nullptr);

Q_SIGNALS:
    void userChanged();
    void linkFormChanged();
    void storageChanged();
    void backupChanged();
    void deletingChanged();

private:
    QCoro::Task<void> deleteTask();
    std::shared_ptr<AuthController> controller();
    void attach(std::shared_ptr<AuthController> auth);

    std::shared_ptr<AuthController> m_auth;
    bool m_showLinkForm = false;
    QString m_emailInput;
    QString m_passwordInput;
    bool m_showPassword = false;

    std::optional<StorageUsage> m_usage;
    bool m_storageLoading = true;
    QString m_storageError;
    bool m_cleaningUp = false;

    bool m_backupBusy = false;
    std::unique_ptr<JournalBackupParseResult> m_pendingRestore;

    bool m_deleting = false;
};

} // namespace qm
