#pragma once
// Local notifications of the application (persistent status notifications and the
// like). A shown notification is kept as active until it is cancelled; one that a tap
// can route (it has a payload and is not ongoing) is also handed to the presenter the
// desktop installs, which shows it as a toast whose click comes back with the payload.

#include <QList>
#include <QString>

#include <functional>

namespace qm {

struct LocalNotification {
    int id = 0;
    QString title;
    QString text;
    QString channelId;
    QString channelName;
    bool ongoing = false;
    // What a tap opens (a conversation id for a finished agent turn); may be empty.
    QString payload;
};

class LocalNotifications {
public:
    static LocalNotifications &instance();

    void initialize() { m_initialized = true; }
    bool isInitialized() const { return m_initialized; }

    // Shows (or replaces) the notification with the same id.
    void show(const LocalNotification &notification);
    void cancel(int id);

    using Presenter = std::function<void(const LocalNotification &notification)>;
    void setPresenter(Presenter presenter) { m_presenter = std::move(presenter); }
    const QList<LocalNotification> &active() const { return m_active; }

    void resetForTests();

private:
    bool m_initialized = false;
    Presenter m_presenter;
    QList<LocalNotification> m_active;
};

} // namespace qm
