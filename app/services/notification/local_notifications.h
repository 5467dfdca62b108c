#pragma once
// Local notifications of the application (persistent status notifications and the
// like). Desktop pop-ups are not wired here yet: a shown notification is kept as
// active until it is cancelled, so its owner and a later desktop notifier can see it.

#include <QList>
#include <QString>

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
    const QList<LocalNotification> &active() const { return m_active; }

    void resetForTests();

private:
    bool m_initialized = false;
    QList<LocalNotification> m_active;
};

} // namespace qm
