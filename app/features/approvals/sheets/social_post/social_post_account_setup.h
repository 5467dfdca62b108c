#pragma once
// The posting account of an avatar on one platform, set up from the social post sheet
// for posts that go out through this computer's browser: the dialog's fields, filled
// from the avatar's current entry, and the save through the website
// (POST /api/studio/avatar-accounts {"avatar_id", "accounts": {platform: fields}}),
// which writes the avatar document and answers its accounts.

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

struct AccountSetupSpec {
    QString label;
    QString placeholder;
    QString help;
};

struct AccountSaveResult {
    // None when stored; else the sentence to show.
    std::optional<QString> error;
    // The avatar's accounts as the website answered them, when it did.
    std::optional<QVariantMap> accounts;
};

class SocialPostAccountSetup : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened by the social post sheet")

    Q_PROPERTY(QString platform READ platform CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString accountLabel READ accountLabel CONSTANT)
    Q_PROPERTY(QString accountPlaceholder READ accountPlaceholder CONSTANT)
    Q_PROPERTY(QString account READ account WRITE setAccount NOTIFY changed)
    Q_PROPERTY(bool showSubreddit READ showSubreddit CONSTANT)
    Q_PROPERTY(QString subreddit READ subreddit WRITE setSubreddit NOTIFY changed)
    Q_PROPERTY(bool showName READ showName CONSTANT)
    Q_PROPERTY(QString nameLabel READ nameLabel CONSTANT)
    Q_PROPERTY(QString namePlaceholder READ namePlaceholder CONSTANT)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString helpLine READ helpLine CONSTANT)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)

public:
    static constexpr const char *kPath = "/api/studio/avatar-accounts";
    static constexpr qint64 kTimeoutMs = 20'000;

    // The set-up of a platform; none for those without one ("quillmere", "whatsapp").
    static std::optional<AccountSetupSpec> specFor(const QString &platform);

    SocialPostAccountSetup(QString platform, QString avatarId, QString avatarName, const QVariant &entry,
                           QObject *parent = nullptr);

    QString platform() const { return m_platform; }
    QString title() const;
    QString accountLabel() const { return m_spec.label; }
    QString accountPlaceholder() const { return m_spec.placeholder; }
    QString account() const { return m_account; }
    void setAccount(const QString &text);
    bool showSubreddit() const { return m_platform == QLatin1String("reddit"); }
    QString subreddit() const { return m_subreddit; }
    void setSubreddit(const QString &text);
    bool showName() const;
    QString nameLabel() const;
    QString namePlaceholder() const { return m_avatarName; }
    QString name() const { return m_name; }
    void setName(const QString &text);
    QString helpLine() const;
    bool saving() const { return m_saving; }
    QString error() const { return m_error; }

    // What the save sends for the platform.
    QVariantMap fields() const;

    Q_INVOKABLE void save();
    Q_INVOKABLE void cancel();
    QCoro::Task<void> saveNow();

    static QCoro::Task<AccountSaveResult> saveAccount(QString avatarId, QString platform, QVariantMap fields);

Q_SIGNALS:
    void changed();
    // The dialog is done: saved with the website's accounts (when it gave them), or not.
    void finished(bool saved, const QVariantMap &accounts, bool hasAccounts);

private:
    QString m_platform;
    QString m_avatarId;
    QString m_avatarName;
    AccountSetupSpec m_spec;
    QString m_account;
    QString m_subreddit;
    QString m_name;
    bool m_saving = false;
    bool m_done = false;
    QString m_error;
};

} // namespace qm
