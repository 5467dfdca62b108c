#pragma once
// The banner shown on this computer while another of the person's devices operates it
// through a screen share: what is shared and for how long (ticking every second),
// "Stop sharing", and "Allow full control" while the remote input is held back and the
// input helper can be installed. RemoteSessionBanner.qml draws it.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class Timer;

// What the banner reads and calls; the defaults are the screen-share host's.
struct RemoteSessionBannerHooks {
    struct Session {
        QString id;
        QString source;
        QDateTime startedAt;
    };
    std::function<std::optional<Session>()> current;
    std::function<bool()> needsFullControl;
    std::function<void()> clearNeedsFullControl;
    std::function<bool()> canInstallHelper;
    // None when the helper was installed and answers, else a text for the person.
    std::function<QCoro::Task<std::optional<QString>>()> installHelper;
    std::function<void(const QString &sessionId)> stop;
    std::function<void(const QString &text)> snackbar;
    // Connects a callback to the host's changes of its current share and its needs.
    std::function<void(QObject *context, std::function<void()> changed)> watch;

    static RemoteSessionBannerHooks defaults();
};

class RemoteSessionBannerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString sourceName READ sourceName NOTIFY changed)
    Q_PROPERTY(QString elapsed READ elapsed NOTIFY ticked)
    Q_PROPERTY(bool offerFullControl READ offerFullControl NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)

public:
    static constexpr const char *kTitle = "This computer is being operated remotely";
    static constexpr const char *kInstalled = "Full control is on. Your phone can now control every window here.";

    explicit RemoteSessionBannerModel(QObject *parent = nullptr);
    explicit RemoteSessionBannerModel(RemoteSessionBannerHooks hooks, QObject *parent = nullptr);
    ~RemoteSessionBannerModel() override;

    bool shown() const { return m_session.has_value(); }
    QString sourceName() const { return m_session ? m_session->source : QString(); }
    QString elapsed() const;
    bool offerFullControl() const;
    bool busy() const { return m_busy; }
    QString title() const { return QString::fromUtf8(kTitle); }

    Q_INVOKABLE void stopSharing();
    Q_INVOKABLE void allowFullControl();
    // Reads the host's state again (the host's change signals call it).
    void refresh();

Q_SIGNALS:
    void changed();
    void ticked();

private:
    QCoro::Task<void> install();

    RemoteSessionBannerHooks m_hooks;
    std::optional<RemoteSessionBannerHooks::Session> m_session;
    bool m_needs = false;
    bool m_busy = false;
    // Counts the banners shown (one per share, and none between shares).
    quint64 m_banner = 0;
    Timer *m_tick;
};

} // namespace qm
