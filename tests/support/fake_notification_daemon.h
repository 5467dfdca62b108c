#pragma once
// A notification server for tests, published on a private bus as
// org.freedesktop.Notifications: it records every Notify call, answers with its own
// ids (or refuses, when told), and sends ActionInvoked and NotificationClosed as a
// person's clicks would.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <utility>

namespace qm::test {

struct NotifyCall {
    QString appName;
    uint replacesId = 0;
    QString appIcon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int timeout = 0;
    uint answeredId = 0;
};

class FakeNotificationDaemon : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit FakeNotificationDaemon(QDBusConnection bus) : m_bus(bus) {
        m_bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                             QDBusConnection::ExportScriptableSlots);
        m_published = m_bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    bool published() const { return m_published; }

    QList<NotifyCall> calls;
    bool refuse = false;
    QList<uint> closed; // ids the program asked to close
    QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body")};
    int capabilityQuestions = 0;
    // Sent as ActionInvoked for the next toast before the answer to its Notify, as a
    // busy program may see them: its signal handled ahead of the answer.
    QString pressBeforeAnswering;

    void invoke(uint id, const QString &action) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("ActionInvoked"));
        signal << id << action;
        m_bus.send(signal);
    }

public Q_SLOTS:
    Q_SCRIPTABLE uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                             const QString &body, const QStringList &actions, const QVariantMap &hints, int timeout,
                             const QDBusMessage &message) {
        if (refuse) {
            message.setDelayedReply(true);
            m_bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.Notifications.Error.Refused"),
                                                QStringLiteral("not now")));
            return 0;
        }
        const uint id = replacesId != 0 ? replacesId : ++m_lastId;
        calls << NotifyCall{appName, replacesId, appIcon, summary, body, actions, hints, timeout, id};
        if (!pressBeforeAnswering.isEmpty()) {
            invoke(id, std::exchange(pressBeforeAnswering, QString()));
            message.setDelayedReply(true);
            m_bus.send(message.createReply(QVariant::fromValue(id)));
        }
        return id;
    }
    // Recorded only: the toast stays known to the program until the test says it closed.
    Q_SCRIPTABLE void CloseNotification(uint id) { closed << id; }
    Q_SCRIPTABLE QStringList GetCapabilities() {
        ++capabilityQuestions;
        return capabilities;
    }

private:
    QDBusConnection m_bus;
    bool m_published = false;
    uint m_lastId = 0;
};

} // namespace qm::test
