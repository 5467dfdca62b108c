#pragma once
// The desktop program's side of the input helper (quillmere_input_helper): the helper
// injects through the kernel's uinput device, which reaches sessions without an X
// server of their own; it runs as a per-user service and listens on a Unix socket of
// this login session (helperSocketPath). This client installs, updates and removes it
// by starting the helper program beside this one, keeps one connection for batches of
// input records, and asks whether the focused control takes text on a connection of
// its own. When the helper is not installed, not running or fails, callers inject in
// the program itself.

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace qm {

class RemoteInputHelper {
public:
    static RemoteInputHelper &instance();

    static constexpr qint64 kRetryMs = 3000;
    static constexpr int kInstallTries = 25;
    static constexpr qint64 kInstallPauseMs = 300;
    static constexpr int kExchangeTimeoutMs = 2000;

    // The installed helper's file exists.
    bool installed() const;
    // The helper beside this program exists.
    bool canInstall() const;
    // Installed, connected, and speaking an older protocol than this program.
    bool needsUpdate();
    // Makes sure a connection is open; attempts are at least 3 s apart.
    bool connect();
    // Hands count records (40 bytes each) to the helper; its reply (the number of
    // events injected), or none when there is no connection or the exchange failed.
    std::optional<std::uint32_t> send(const std::vector<unsigned char> &records, std::uint32_t count);
    // 1 → true, 0 → false; 2, anything else or no helper → none. Own connection.
    static std::optional<bool> focusTakesTextViaHelper();
    // None on success, else the words to show the person.
    QCoro::Task<std::optional<QString>> install();
    QCoro::Task<std::optional<QString>> uninstall();
    void close();
    std::optional<std::uint32_t> version() const { return m_version; }

    // Where things are: the helper beside this program, the installed copy, the socket.
    static QString bundledPath();
    static QString installedPath();
    static QString socketPath();

    // Tests: the folder the bundled helper is looked for in (empty restores).
    static void setProgramFolderForTests(const QString &folder);

private:
    RemoteInputHelper() = default;
    std::optional<std::uint32_t> exchange(const std::vector<unsigned char> &message);
    QCoro::Task<std::optional<QString>> elevated(QString mode, bool waitForHelper);

    int m_socket = -1;
    qint64 m_nextTry = -1;
    std::optional<std::uint32_t> m_version;
};

} // namespace qm
