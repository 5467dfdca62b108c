#pragma once
// A private D-Bus message bus for one test: a dbus-daemon of its own on a socket in a
// temporary folder, and named connections to it that are let go with the bus. Tests
// publish fake services on it (a desktop portal, an idle monitor) and point the code
// under test at its address.

#include "support/await.h"

#include <QDBusConnection>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

namespace qm::test {

class PrivateBus {
public:
    PrivateBus() {
        m_config = m_dir.path() + QStringLiteral("/bus.conf");
        QFile config(m_config);
        if (!config.open(QIODevice::WriteOnly))
            return;
        config.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                         .arg(m_dir.path())
                         .toUtf8());
        config.close();
        m_daemon.setProgram(QStringLiteral("dbus-daemon"));
        m_daemon.setArguments({QStringLiteral("--config-file=") + m_config, QStringLiteral("--nofork"),
                               QStringLiteral("--print-address=1")});
        m_daemon.start();
        if (!m_daemon.waitForStarted(5000))
            return;
        QByteArray line;
        qm::test::waitUntil([&] {
            m_daemon.waitForReadyRead(50);
            line += m_daemon.readAllStandardOutput();
            return line.contains('\n');
        });
        m_address = QString::fromUtf8(line.trimmed());
    }
    ~PrivateBus() {
        for (const QString &name : m_connections)
            QDBusConnection::disconnectFromBus(name);
        m_daemon.kill();
        m_daemon.waitForFinished();
    }
    // Whether dbus-daemon is installed at all.
    static bool available() { return !QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty(); }
    bool isUp() const { return !m_address.isEmpty(); }
    const QString &address() const { return m_address; }
    QDBusConnection connect(const QString &name) {
        m_connections << name;
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    QTemporaryDir m_dir;
    QString m_config;
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};

} // namespace qm::test
