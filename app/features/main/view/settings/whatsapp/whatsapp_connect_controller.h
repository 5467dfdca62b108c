#pragma once
// The connect sheet of an avatar's WhatsApp: links a number with a pairing code
// (counting down its validity and looking every 3 seconds whether the phone linked
// it), or gives the avatar an account that is already linked on this computer.

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm {

class Timer;

class WhatsAppConnectController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString phone READ phone WRITE setPhone NOTIFY changed)
    // "form", "code" or "connected".
    Q_PROPERTY(QString view READ view NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool relink READ relink NOTIFY changed)
    Q_PROPERTY(QString code READ code NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    // "", "code" or "use:" and the account's id.
    Q_PROPERTY(QString busy READ busy NOTIFY changed)
    Q_PROPERTY(int secondsLeft READ secondsLeft NOTIFY changed)
    // "Valid for 2:40 · waiting for WhatsApp..." or "This code expired.".
    Q_PROPERTY(QString validText READ validText NOTIFY changed)
    // {"id", "line", "button"} per account linked here and given to no avatar.
    Q_PROPERTY(QVariantList accounts READ accounts NOTIFY changed)
    Q_PROPERTY(QString doneLine READ doneLine NOTIFY changed)

public:
    static constexpr qint64 kTickMs = 1'000;
    static constexpr qint64 kPollMs = 3'000;
    static constexpr int kDefaultSeconds = 160;

    explicit WhatsAppConnectController(QObject *parent = nullptr);
    ~WhatsAppConnectController() override;

    QString phone() const { return m_phone; }
    void setPhone(const QString &phone);
    QString view() const;
    QString title() const;
    bool relink() const { return m_relink; }
    QString code() const { return m_code; }
    QString error() const { return m_error; }
    QString busy() const { return m_busy; }
    int secondsLeft() const { return m_secondsLeft; }
    QString validText() const;
    QVariantList accounts() const { return m_accounts; }
    QString doneLine() const;
    bool isDone() const { return m_done; }

    // The sheet opens for the avatar: its name as the texts use it, the accounts on
    // offer (rows of the WhatsApp row), its own number and whether it relinks.
    Q_INVOKABLE void setup(const QString &avatarId, const QString &name, const QVariantList &accounts,
                           const QString &number, bool relink);
    Q_INVOKABLE void requestCode();
    Q_INVOKABLE void useAccount(const QString &accountId);
    // Copies the code without its dashes; gives what was copied.
    Q_INVOKABLE QString copyCode();
    // The sheet closed: its timers stop and late answers are dropped.
    Q_INVOKABLE void close();

    QCoro::Task<void> askForCode();
    QCoro::Task<void> assign(QString accountId);
    QCoro::Task<void> poll();

Q_SIGNALS:
    void changed();

private:
    void stopTimers();

    QString m_avatarId;
    QString m_name;
    QString m_phone;
    bool m_relink = false;
    QString m_code;
    QString m_error;
    QString m_busy;
    int m_secondsLeft = 0;
    bool m_done = false;
    bool m_closed = false;
    QVariantList m_accounts;
    std::unique_ptr<Timer> m_ticker;
    std::unique_ptr<Timer> m_poller;
};

} // namespace qm
