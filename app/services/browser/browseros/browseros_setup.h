#pragma once
// Switching BrowserOS on for the agent, and giving avatars BrowserOS profiles of their own.
//
// BrowserOsSetup makes BrowserOS's tool server one of the agent's MCP apps: when
// BrowserOS is installed and no BrowserOS-like app is configured it writes the entry
// "browseros" ({"type": "http", "url": "http://127.0.0.1:<port>/mcp"}) into
// ~/.quillmere/mcp.json and marks that it did (settings key
// "qm_browseros_auto_connected"); only an entry it wrote itself is later kept in step
// with the port BrowserOS announces. An entry the person made is never touched, and a
// configuration file that cannot be read is never overwritten.
//
// BrowserOsProfiles lists BrowserOS's profile names, matches an avatar against them and
// makes an avatar's profile: BrowserOS started with a new profile folder, the profile
// named after the avatar through BrowserOS's settings page, and checked by name.

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

#include "services/browser/browseros/browseros_host.h"

namespace qm {

class BrowserOsSetup {
public:
    static constexpr const char *kEntryKey = "browseros";
    static constexpr const char *kAutoConnectedKey = "qm_browseros_auto_connected";
    static constexpr int kDefaultMcpPort = 9200;
    static constexpr qint64 kStartWaitMs = 25000;

    struct State {
        bool configured = false;
        bool enabled = false;
        std::optional<QString> key;
    };

    // "not_installed", "connected", "already" or "off". One call at a time; never fails.
    static QCoro::Task<QString> ensureConnected();
    static QCoro::Task<State> state();
    // "http://127.0.0.1:<proxy, else server, else 9200>/mcp".
    static QString mcpUrlFromConfig(const std::optional<QVariantMap> &config);
    // The first BrowserOS configuration file that decodes as a JSON object.
    static std::optional<QVariantMap> _readConfig();
    static QCoro::Task<void> _write(QString address, bool onlyIfChanged = false);
    // True when BrowserOS answers on its DevTools port, starting its default profile and
    // waiting up to 25 s when it does not.
    static QCoro::Task<bool> ensureRunning();
    // Switches the BrowserOS app on (adding it first when none is configured).
    static QCoro::Task<void> turnOn();
};

class BrowserOsProfiles {
public:
    static constexpr qint64 kCreateWaitMs = 25000;
    static constexpr qint64 kListedWaitMs = 6000;

    // The profile names, trimmed and lowercased, without the empty name; none when the
    // list cannot be read.
    static QCoro::Task<std::optional<QSet<QString>>> names();
    static BrowserOsHost::ProfileMatch match(const QString &name, const QSet<QString> &profileNames);
    // {"ok", "error", "renamed", "existed", "directory"}; never fails.
    static QCoro::Task<QVariantMap> create(QString avatarName);
    static QCoro::Task<bool> _listed(QString name);
    // "Profile <highest n + 1>", "Profile 1" when no folder is named "Profile <n>".
    static QString nextProfileDirectory(const QStringList &folderNames);
};

} // namespace qm
