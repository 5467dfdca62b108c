#pragma once
// An X server of a test's own (Xvfb), so that tests that move the pointer or capture
// the screen do not meet the other tests running at the same time on a shared display.
// The display number is picked at random from a wide range, never the lowest free
// one: a test that ends its server must not find another test's new server under the
// same name a moment later. The server reports it on a pipe (-displayfd) once ready.
// QM_TEST_X_DISPLAYS ("first-last", e.g. "151-159") narrows the range, for a machine
// whose display numbers are shared out between users.

#include <QString>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <poll.h>
#include <random>
#include <utility>

namespace qm::test {

class PrivateXServer {
public:
    explicit PrivateXServer(int width = 1280, int height = 720) {
        // A number another server took first (its lock file appears between the look
        // and the start) makes the start fail: try another.
        for (int attempt = 0; attempt < 5 && m_display.isEmpty(); ++attempt)
            start(width, height, freeDisplayNumber());
    }
    ~PrivateXServer() { stop(); }
    PrivateXServer(const PrivateXServer &) = delete;
    PrivateXServer &operator=(const PrivateXServer &) = delete;

    bool ok() const { return !m_display.isEmpty(); }
    QString display() const { return m_display; }

private:
    static std::pair<int, int> displayRange() {
        const QByteArray given = qgetenv("QM_TEST_X_DISPLAYS");
        const qsizetype dash = given.indexOf('-');
        bool firstOk = false;
        bool lastOk = false;
        const int first = given.left(dash).trimmed().toInt(&firstOk);
        const int last = given.mid(dash + 1).trimmed().toInt(&lastOk);
        if (dash > 0 && firstOk && lastOk && first > 0 && first <= last)
            return {first, last};
        return {1000, 30999};
    }
    static int freeDisplayNumber() {
        static std::mt19937 random(std::random_device{}());
        const auto [first, last] = displayRange();
        std::uniform_int_distribution<int> range(first, last);
        // A narrow range may be all taken: then the start fails and says so.
        int n = range(random);
        for (int tries = 0; tries < 1000; ++tries, n = range(random)) {
            if (access(QByteArray("/tmp/.X" + QByteArray::number(n) + "-lock").constData(), F_OK) != 0 &&
                access(QByteArray("/tmp/.X11-unix/X" + QByteArray::number(n)).constData(), F_OK) != 0)
                return n;
        }
        return n;
    }
    void stop() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
    }
    void start(int width, int height, int displayNumber) {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        const QByteArray screen = QByteArray::number(width) + 'x' + QByteArray::number(height) + "x24";
        const QByteArray fdText = QByteArray::number(fds[1]);
        const QByteArray displayName = ':' + QByteArray::number(displayNumber);
        m_pid = fork();
        if (m_pid == 0) {
            // The server ends with the test program even when nothing destroys this
            // object (a server shared by a whole program), so none is left running.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            const int devnull = open("/dev/null", O_WRONLY);
            if (devnull >= 0) {
                dup2(devnull, 1);
                dup2(devnull, 2);
            }
            // -noreset: by default the server starts over whenever its last client
            // leaves, refusing connections meanwhile and putting the pointer back in
            // the middle; the desktop code opens a connection per question, so each
            // answer would race a reset.
            execlp("Xvfb", "Xvfb", displayName.constData(), "-displayfd", fdText.constData(), "-noreset", "-screen",
                   "0", screen.constData(), "-nolisten", "tcp", "+extension", "XTEST", "+extension", "RANDR",
                   static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        QByteArray number;
        pollfd p{fds[0], POLLIN, 0};
        while (poll(&p, 1, 10000) > 0) {
            char buf[16];
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0)
                break;
            number.append(buf, n);
            if (number.contains('\n'))
                break;
        }
        close(fds[0]);
        number = number.trimmed();
        if (!number.isEmpty())
            m_display = QStringLiteral(":") + QString::fromLatin1(number);
        else
            stop();
    }

    pid_t m_pid = -1;
    QString m_display;
};

} // namespace qm::test
