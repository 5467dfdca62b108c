#include "quit_signals.h"

#include "foundation/diagnostics.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace qm::platform {

namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Set once by install(), read by the handler: both ends of the pipe.
int g_pipe[2] = {-1, -1};
std::atomic<int> g_signalsSeen{0};

extern "C" void onQuitSignal(int signalNumber) {
    // A later signal while the quit runs: end now (only async-signal-safe calls here).
    if (g_signalsSeen.fetch_add(1) > 0)
        _exit(128 + signalNumber);
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &number, 1);
    errno = saved;
}

void note(const QString &message) { log::print(log::tagged(QStringLiteral("quit"), message)); }

} // namespace

QuitSignals &QuitSignals::instance() {
    static QuitSignals *watcher = new QuitSignals; // lives as long as the process: a handler may run at any time
    return *watcher;
}

bool QuitSignals::install() {
    if (m_installed)
        return true;
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        note(QStringLiteral("the quit signals are not caught: no pipe"));
        return false;
    }
    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    for (const int number : kQuitSignals)
        sigaddset(&action.sa_mask, number);
    action.sa_flags = SA_RESTART;
    for (const int number : kQuitSignals) {
        if (::sigaction(number, &action, nullptr) != 0) {
            note(QStringLiteral("the quit signals are not caught: signal %1").arg(number));
            return false;
        }
    }
    m_installed = true;
    return true;
}

void QuitSignals::watch() {
    if (!m_installed || m_notifier)
        return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::onReadable);
}

void QuitSignals::setQuitHandler(std::function<void()> handler) { m_handler = std::move(handler); }

void QuitSignals::onReadable() {
    unsigned char number = 0;
    bool read = false;
    while (::read(g_pipe[0], &number, 1) == 1)
        read = true;
    if (!read || m_received != 0)
        return;
    m_received = number;
    note(QStringLiteral("signal %1: quitting").arg(int(number)));
    Q_EMIT quitRequested(number);
    if (m_handler)
        m_handler();
    else
        QCoreApplication::exit(0);
}

} // namespace qm::platform
