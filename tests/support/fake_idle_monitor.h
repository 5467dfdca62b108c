#pragma once
// An idle monitor on a private bus, as a desktop publishes one: GNOME's
// (org.gnome.Mutter.IdleMonitor, milliseconds) or the freedesktop screen saver's
// (org.freedesktop.ScreenSaver, seconds). It answers the idle time it is given; a
// test changes it with setValue.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QString>

#include <atomic>

namespace qm::test {

class FakeIdleMonitor : public QDBusVirtualObject {
public:
    FakeIdleMonitor(QDBusConnection bus, QString service, QString path, QString interface, QString method,
                    quint64 value)
        : m_bus(std::move(bus)), m_service(std::move(service)), m_path(std::move(path)),
          m_interface(std::move(interface)), m_method(std::move(method)), m_value(value) {}

    void setValue(quint64 value) { m_value = value; }
    bool publish() { return m_bus.registerVirtualObject(m_path, this) && m_bus.registerService(m_service); }
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
        if (message.interface() != m_interface || message.member() != m_method)
            return false;
        connection.send(message.createReply(QVariant::fromValue(m_value.load())));
        return true;
    }

private:
    QDBusConnection m_bus;
    QString m_service, m_path, m_interface, m_method;
    std::atomic<quint64> m_value;
};

} // namespace qm::test
