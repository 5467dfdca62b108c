#pragma once
// The WhatsApp row at the end of an avatar's social connections: the state of the
// avatar's link in a few words and the next step. It asks the local helper service
// when it opens and every 20 seconds after; "Try again" asks at once, "Reconnect"
// repairs this computer's place on the device mesh and looks again 3 seconds later.

#include "services/avatar/social/avatar_whatsapp_view.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm {

class Timer;

class WhatsAppAvatarRowController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString avatarId READ avatarId WRITE setAvatarId NOTIFY changed)
    Q_PROPERTY(QString avatarName READ avatarName WRITE setAvatarName NOTIFY changed)
    // The name the texts use: the trimmed name, else "This avatar".
    Q_PROPERTY(QString shownName READ shownName NOTIFY changed)
    // "checking", "connected", "connecting", "computerOffline", "loggedOut",
    // "notConnected" or "unknown".
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QString words READ words NOTIFY changed)
    // "Try again", "Connect", "Link again", "Reconnect" or "" (no button).
    Q_PROPERTY(QString actionLabel READ actionLabel NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool spinning READ spinning NOTIFY changed)
    Q_PROPERTY(bool canManage READ canManage NOTIFY changed)
    Q_PROPERTY(QString lastMessage READ lastMessage NOTIFY changed)
    // For the connect sheet: the free accounts as {"id", "line"} and the avatar's own
    // number ("" when none).
    Q_PROPERTY(QVariantList unassignedRows READ unassignedRows NOTIFY changed)
    Q_PROPERTY(QString ownNumber READ ownNumber NOTIFY changed)
    // The manage sheet, over the view it was opened with.
    Q_PROPERTY(QString manageTitle READ manageTitle NOTIFY changed)
    Q_PROPERTY(QString manageNumberLine READ manageNumberLine NOTIFY changed)
    Q_PROPERTY(QString manageStatus READ manageStatus NOTIFY changed)
    Q_PROPERTY(bool managePersonal READ managePersonal NOTIFY changed)
    Q_PROPERTY(bool awareness READ awareness NOTIFY changed)
    // "", "unlink", "remove" or "learn".
    Q_PROPERTY(QString manageBusy READ manageBusy NOTIFY changed)

public:
    static constexpr qint64 kRefreshMs = 20'000;
    static constexpr qint64 kReconnectLookMs = 3'000;

    explicit WhatsAppAvatarRowController(QObject *parent = nullptr);
    ~WhatsAppAvatarRowController() override;

    QString avatarId() const { return m_avatarId; }
    void setAvatarId(const QString &id);
    QString avatarName() const { return m_avatarName; }
    void setAvatarName(const QString &name);
    QString shownName() const;
    QString state() const;
    QString words() const { return AvatarWhatsAppView::words(m_view); }
    QString actionLabel() const;
    bool busy() const { return m_busy; }
    bool spinning() const { return m_busy || m_view.state == WhatsAppRowState::checking; }
    bool canManage() const;
    QString lastMessage() const { return m_lastMessage; }
    const AvatarWhatsAppView &view() const { return m_view; }
    QVariantList unassignedRows() const;
    QString ownNumber() const;
    QString manageTitle() const { return shownName() + QStringLiteral("'s WhatsApp"); }
    QString manageNumberLine() const;
    QString manageStatus() const;
    bool managePersonal() const { return m_manageView.account && m_manageView.account->isPersonal(); }
    bool awareness() const { return m_awareness; }
    QString manageBusy() const { return m_manageBusy; }
    // A finished connect sheet: look again, and the success words when it linked.
    Q_INVOKABLE void connectClosed(bool success);
    // Opens the manage sheet over the current view; false when there is no account.
    Q_INVOKABLE bool openManage();
    Q_INVOKABLE void manageClosed();
    Q_INVOKABLE void unlink();
    Q_INVOKABLE void removeFromAvatar();
    Q_INVOKABLE void learn();
    Q_INVOKABLE void setAwareness(bool on);

    // Starts the refreshes (the row is shown).
    Q_INVOKABLE void start();
    Q_INVOKABLE void act();

    QCoro::Task<void> refresh();
    QCoro::Task<void> reconnect();

    QCoro::Task<void> runManage(QString marker);
    QCoro::Task<void> writeAwareness(bool on);

Q_SIGNALS:
    void changed();
    // The manage sheet's work is done (it closes).
    void manageFinished();
    // "Connect" or "Link again": the connect sheet opens.
    void connectRequested(bool relink);

private:
    QString m_avatarId;
    QString m_avatarName;
    AvatarWhatsAppView m_view;
    bool m_busy = false;
    QString m_lastMessage;
    std::unique_ptr<Timer> m_timer;
    AvatarWhatsAppView m_manageView;
    bool m_manageOpen = false;
    bool m_awareness = false;
    QString m_manageBusy;
    void say(const QString &message);
};

} // namespace qm
