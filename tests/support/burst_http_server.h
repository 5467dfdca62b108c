#pragma once
// An HTTP server in a process of its own (burst_http_server.py) that answers every
// request on 127.0.0.1 with a streamed body: its head at once, then, after a pause,
// megabytes in one write. Being outside the test's process, it goes on writing while
// the test holds its own thread (as a busy window's thread is held), so that the
// burst piles up in the client's reply and is read in one go. burstSent() tells how
// much of the burst the connection has taken.
//
//   qm::test::BurstHttpServer server(head, burst, 100);
//   ASSERT_TRUE(server.start());
//   ... call server.baseUrl() + "/anything" ...
//
// The process is killed with the object.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

#include <signal.h>
#include <unistd.h>

namespace qm::test {

class BurstHttpServer {
public:
    BurstHttpServer(QByteArray head, QByteArray burst, int pauseMs, QByteArray contentType = "text/event-stream")
        : m_head(std::move(head)), m_burst(std::move(burst)), m_pauseMs(pauseMs),
          m_contentType(std::move(contentType)) {}
    ~BurstHttpServer() { stop(); }

    BurstHttpServer(const BurstHttpServer &) = delete;
    BurstHttpServer &operator=(const BurstHttpServer &) = delete;

    // Starts it and waits (up to 30 s) until it names its port.
    bool start() {
        if (!m_dir.isValid() || !write(QStringLiteral("head"), m_head) || !write(QStringLiteral("burst"), m_burst))
            return false;
        m_process = std::make_unique<QProcess>();
        m_process->setProgram(QStringLiteral("python3"));
        m_process->setArguments({QString(QM_TEST_SUPPORT_DIR) + QStringLiteral("/burst_http_server.py"),
                                 m_dir.filePath(QStringLiteral("head")), m_dir.filePath(QStringLiteral("burst")),
                                 QString::number(m_pauseMs), QString::fromLatin1(m_contentType),
                                 m_dir.filePath(QStringLiteral("sent"))});
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process->setChildProcessModifier([] { ::setpgid(0, 0); });
        m_process->start();
        if (!m_process->waitForStarted(10000))
            return false;
        while (!m_process->canReadLine()) {
            if (!m_process->waitForReadyRead(30000))
                return false;
        }
        m_port = m_process->readLine().trimmed().toInt();
        return m_port > 0;
    }

    void stop() {
        if (!m_process)
            return;
        if (m_process->state() != QProcess::NotRunning) {
            ::kill(-static_cast<pid_t>(m_process->processId()), SIGKILL);
            m_process->waitForFinished(10000);
        }
        m_process.reset();
    }

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    int port() const { return m_port; }

    // How many bytes of the burst the connection has taken so far (the server writes a
    // quarter of a megabyte at a time and counts after each write).
    qint64 burstSent() const {
        QFile file(m_dir.filePath(QStringLiteral("sent")));
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        return file.readAll().trimmed().toLongLong();
    }

private:
    bool write(const QString &name, const QByteArray &bytes) {
        QFile file(m_dir.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    QTemporaryDir m_dir;
    QByteArray m_head;
    QByteArray m_burst;
    int m_pauseMs;
    QByteArray m_contentType;
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
};

} // namespace qm::test
