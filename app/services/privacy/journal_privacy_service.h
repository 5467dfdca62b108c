#pragma once
// JournalPrivacyService: the journal lock and the hidden entries of the signed-in
// account.
//
// Both are kept per account in the settings box ("journal_lock_enabled_<uid>",
// "journal_hidden_ids_<uid>", "journal_hidden_legacy_adopted_<uid>",
// "journal_privacy_stamp_<uid>") and mirrored with a merge to
// users/{uid}/settings/journal_privacy; at a pull the side with the newer stamp wins,
// but only the cloud side is ever copied over. The journal starts covered on every
// start and account change, is opened with the computer's own sign-in check
// (LocalSignInCheck), and is covered again after 30 s or more in the background.
// A computer without a sign-in check lets the person in and says once per run that a
// screen lock would protect the journal; a check that cannot be asked at all (no
// service or agent to show it) lets them in too and says so; only a refusal at the
// prompt keeps the journal covered.

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class JournalPrivacyService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool lockEnabled READ lockEnabled NOTIFY versionChanged)
    Q_PROPERTY(bool unlocked READ unlocked NOTIFY versionChanged)
    Q_PROPERTY(bool revealHidden READ revealHidden NOTIFY versionChanged)
    Q_PROPERTY(bool contentLocked READ contentLocked NOTIFY versionChanged)
    Q_PROPERTY(QStringList hiddenIdList READ hiddenIdList NOTIFY versionChanged)
    Q_PROPERTY(int version READ version NOTIFY versionChanged)

public:
    enum class Lifecycle { Resumed, Inactive, Paused, Detached, Hidden };

    static constexpr qint64 kRelockAfterMs = 30000;

    // The registered service, created and registered permanently (and started) when
    // missing.
    static std::shared_ptr<JournalPrivacyService> registered();

    explicit JournalPrivacyService(QObject *parent = nullptr);
    ~JournalPrivacyService() override;

    // Start-up: follows the application's state and sign-in changes, loads the
    // account's values and pulls the cloud copy. Resolves when the first pull ends.
    QCoro::Task<void> start();
    // Stops following lifecycle and sign-in changes.
    void close();

    bool lockEnabled() const { return m_lockEnabled; }
    bool unlocked() const { return m_unlocked; }
    bool revealHidden() const { return m_revealHidden; }
    int version() const { return m_version; }
    const QSet<QString> &hiddenIds() const { return m_hiddenIds; }
    QStringList hiddenIdList() const;
    QSet<QString> legacyAdoptedIds() const { return m_legacyAdopted; }
    bool contentLocked() const { return m_lockEnabled && !m_unlocked; }
    bool firstPullDone() const { return m_firstPullDone; }

    Q_INVOKABLE bool isEntryHidden(const QString &id) const;
    QCoro::Task<bool> setEntryHidden(QString id, bool hide);
    Q_INVOKABLE void undoHide(const QString &id);
    QCoro::Task<bool> setRevealHidden(bool show);
    QCoro::Task<bool> setLockEnabled(bool on);
    QCoro::Task<bool> unlockForReading();
    Q_INVOKABLE void lockNow();
    QCoro::Task<bool> canAuthenticate();
    QCoro::Task<bool> authenticate(QString reason);
    void adoptLegacyHidden(const QStringList &ids);

    // Lifecycle changes (also fed from the application's state).
    void onLifecycle(Lifecycle state);
    // The cloud pull for the current account.
    QCoro::Task<void> pull();

    static QString lockKey(const QString &uid) { return QStringLiteral("journal_lock_enabled_") + uid; }
    static QString hiddenKey(const QString &uid) { return QStringLiteral("journal_hidden_ids_") + uid; }
    static QString adoptedKey(const QString &uid) { return QStringLiteral("journal_hidden_legacy_adopted_") + uid; }
    static QString stampKey(const QString &uid) { return QStringLiteral("journal_privacy_stamp_") + uid; }
    static QString cloudPath(const QString &uid) {
        return QStringLiteral("users/%1/settings/journal_privacy").arg(uid);
    }

Q_SIGNALS:
    void versionChanged();

private:
    void hydrate();
    void raiseVersion();
    // Writes the local values; a local change also starts the cloud write.
    void write(std::optional<qint64> remoteStamp = std::nullopt);
    QCoro::Task<void> writeCloud(QString uid, QVariantMap data);
    void drain();
    void onAccountChanged(const QString &uid);

    QString m_uid;
    bool m_lockEnabled = true;
    bool m_unlocked = false;
    bool m_revealHidden = false;
    int m_version = 0;
    QSet<QString> m_hiddenIds;
    QSet<QString> m_legacyAdopted;
    QSet<QString> m_pendingLegacy;
    bool m_promptOpen = false;
    bool m_noScreenLockSaid = false; // the no-screen-lock notice was shown in this run
    bool m_firstPullDone = false;
    std::optional<qint64> m_backgroundSinceMs;
    quint64 m_pullGeneration = 0;
    QMetaObject::Connection m_authConnection;
    QMetaObject::Connection m_appStateConnection;
};

} // namespace qm
