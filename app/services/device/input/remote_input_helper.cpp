#include "services/device/input/remote_input_helper.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "platform/host/local_peers.h"
#include "platform/paths.h"
#include "platform/remote/input_records.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace qm {

namespace {

QString &programFolderOverride() {
    static QString folder;
    return folder;
}

// A connection to the helper's socket with bounded waits, or -1. The socket is used only
// in a folder private to this user, and only when a process of this user answers it:
// input goes nowhere else.
int openSocket() {
    const std::string path = input::helperSocketPath();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(addr.sun_path))
        return -1;
    if (!platform::isPrivateFolder(QFile::decodeName(input::helperSocketFolder().c_str())))
        return -1;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    timeval tv{RemoteInputHelper::kExchangeTimeoutMs / 1000, (RemoteInputHelper::kExchangeTimeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    const std::optional<uid_t> peer = platform::unixPeerUid(fd);
    if (!peer || *peer != ::geteuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One request and its 4-byte reply on a connection.
std::optional<std::uint32_t> exchangeOn(int fd, const std::vector<unsigned char> &message) {
    if (fd < 0)
        return std::nullopt;
    const ssize_t sent = ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
    if (sent != static_cast<ssize_t>(message.size()))
        return std::nullopt;
    unsigned char reply[8];
    const ssize_t got = ::recv(fd, reply, sizeof reply, 0);
    if (got != 4)
        return std::nullopt;
    return input::detail::get32(reply);
}

std::vector<unsigned char> requestOf(std::uint32_t count, const std::vector<unsigned char> &records = {}) {
    std::vector<unsigned char> message(4 + records.size());
    input::detail::put32(message.data(), count);
    if (!records.empty())
        std::memcpy(message.data() + 4, records.data(), records.size());
    return message;
}

} // namespace

RemoteInputHelper &RemoteInputHelper::instance() {
    static RemoteInputHelper *helper = new RemoteInputHelper();
    return *helper;
}

void RemoteInputHelper::setProgramFolderForTests(const QString &folder) { programFolderOverride() = folder; }

QString RemoteInputHelper::bundledPath() {
    const QString folder =
        programFolderOverride().isEmpty() ? QCoreApplication::applicationDirPath() : programFolderOverride();
    return QDir(folder).filePath(QStringLiteral("quillmere_input_helper"));
}

QString RemoteInputHelper::installedPath() {
    // The helper's own choice of folder, mirrored here: the user's data folder.
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty()) {
        const QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty())
            return {};
        data = home + QStringLiteral("/.local/share");
    }
    return data + QStringLiteral("/quillmere/input-helper/quillmere_input_helper");
}

QString RemoteInputHelper::socketPath() { return QString::fromStdString(input::helperSocketPath()); }

bool RemoteInputHelper::installed() const {
    const QString path = installedPath();
    return !path.isEmpty() && QFileInfo(path).isFile();
}

bool RemoteInputHelper::canInstall() const { return QFileInfo(bundledPath()).isFile(); }

bool RemoteInputHelper::needsUpdate() {
    if (!installed() || !connect())
        return false;
    return m_version && *m_version < input::kHelperVersion;
}

bool RemoteInputHelper::connect() {
    if (m_socket >= 0)
        return true;
    const qint64 now = Clock::instance().nowMs();
    if (m_nextTry >= 0 && now < m_nextTry)
        return false;
    m_nextTry = now + kRetryMs;
    m_socket = openSocket();
    if (m_socket < 0)
        return false;
    const std::optional<std::uint32_t> version = exchange(requestOf(input::kVersionQuery));
    if (!version) {
        close();
        return false;
    }
    m_version = version;
    return true;
}

std::optional<std::uint32_t> RemoteInputHelper::exchange(const std::vector<unsigned char> &message) {
    return exchangeOn(m_socket, message);
}

void RemoteInputHelper::close() {
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
    m_version.reset();
}

std::optional<std::uint32_t> RemoteInputHelper::send(const std::vector<unsigned char> &records, std::uint32_t count) {
    if (count == 0 || count > input::kMaxRecords || records.size() != count * input::kRecordSize)
        return std::nullopt;
    if (!connect())
        return std::nullopt;
    const std::optional<std::uint32_t> reply = exchange(requestOf(count, records));
    if (!reply)
        close();
    return reply;
}

std::optional<bool> RemoteInputHelper::focusTakesTextViaHelper() {
    const int fd = openSocket();
    if (fd < 0)
        return std::nullopt;
    const std::optional<std::uint32_t> reply = exchangeOn(fd, requestOf(input::kFocusQuery));
    ::close(fd);
    if (reply == 1u)
        return true;
    if (reply == 0u)
        return false;
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> RemoteInputHelper::elevated(QString mode, bool waitForHelper) {
    const QString program = bundledPath();
    if (!QFileInfo(program).isFile())
        co_return QStringLiteral("This version of Quillmere cannot set this up.");
    // The helper runs as this user: a per-user service needs no elevation here. The
    // program is started with an argument vector and waited for on a worker.
    auto running = runOnWorker([program, mode]() -> int {
        QProcess process;
        process.setProgram(program);
        process.setArguments({mode});
        process.start();
        if (!process.waitForStarted(10'000))
            return -1;
        if (!process.waitForFinished(120'000)) {
            process.kill();
            process.waitForFinished(1000);
            return 259;
        }
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    });
    const int code = co_await std::move(running);
    if (code != 0)
        co_return QStringLiteral("Could not finish setting it up (code ") + QString::number(code) +
            QStringLiteral(").");
    if (!waitForHelper)
        co_return std::nullopt;
    for (int i = 0; i < kInstallTries; ++i) {
        m_nextTry = -1;
        if (connect())
            co_return std::nullopt;
        auto pause = delay(kInstallPauseMs);
        co_await std::move(pause);
    }
    co_return QStringLiteral("Set up, but it has not started yet. It will at the next sign-in.");
}

QCoro::Task<std::optional<QString>> RemoteInputHelper::install() {
    auto running = elevated(QStringLiteral("--install"), true);
    co_return co_await std::move(running);
}

QCoro::Task<std::optional<QString>> RemoteInputHelper::uninstall() {
    close();
    auto running = elevated(QStringLiteral("--uninstall"), false);
    co_return co_await std::move(running);
}

} // namespace qm
