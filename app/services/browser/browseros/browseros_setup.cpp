#include "services/browser/browseros/browseros_setup.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/ordered_map.h"
#include "foundation/values.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/browser/browseros/browseros_devtools.h"
#include "services/mcp/mcp_config.h"
#include "services/mcp/mcp_registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace qm {

namespace {

// The mark of a running ensureConnected; waiters resume when it ends.
struct ConnectGate {
    std::optional<Completer<void>> running;
};

ConnectGate &gate() {
    static ConnectGate instance;
    return instance;
}

std::optional<int> positivePort(const QVariantMap &ports, const char *key) {
    const std::optional<qint64> port = truncatedNumber(ports.value(QString::fromLatin1(key)));
    if (port && *port > 0 && *port <= 65535)
        return static_cast<int>(*port);
    return std::nullopt;
}

bool autoConnected() {
    platform::SettingsBox &box = platform::Platform::instance().settings();
    return box.isOpen() && box.get(QString::fromLatin1(BrowserOsSetup::kAutoConnectedKey)).toBool();
}

void markAutoConnected() {
    platform::SettingsBox &box = platform::Platform::instance().settings();
    if (box.isOpen())
        box.put(QString::fromLatin1(BrowserOsSetup::kAutoConnectedKey), true);
}

} // namespace

std::optional<QVariantMap> BrowserOsSetup::_readConfig() {
    for (const QString &candidate : BrowserOsHost::_configCandidates()) {
        QFile file(candidate);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const std::optional<QVariantMap> config = json::decodeMap(file.readAll());
        if (config)
            return config;
    }
    return std::nullopt;
}

QString BrowserOsSetup::mcpUrlFromConfig(const std::optional<QVariantMap> &config) {
    int port = kDefaultMcpPort;
    if (config) {
        const QVariantMap ports = mapOf(config->value(QStringLiteral("ports")));
        port = positivePort(ports, "proxy").value_or(positivePort(ports, "server").value_or(kDefaultMcpPort));
    }
    return QStringLiteral("http://127.0.0.1:%1/mcp").arg(port);
}

QCoro::Task<BrowserOsSetup::State> BrowserOsSetup::state() {
    McpRegistry &registry = McpRegistry::instance();
    auto loading = registry.ensureLoaded();
    co_await std::move(loading);
    for (const QString &key : registry.configuredKeys()) {
        if (McpRegistry::isBrowserApp(key))
            co_return State{true, registry.isEnabled(key), key};
    }
    co_return State{};
}

QCoro::Task<void> BrowserOsSetup::_write(QString address, bool onlyIfChanged) {
    const QString path = McpConfig::quillmereConfigFile();
    if (QFileInfo::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            co_return;
        const std::optional<QVariant> content = json::decode(file.readAll());
        // A file the person can still mend is never replaced by one of ours.
        if (!content || !isMap(*content))
            co_return;
        if (onlyIfChanged) {
            const QVariant existing =
                mapOf(mapOf(*content).value(QStringLiteral("mcpServers"))).value(QString::fromLatin1(kEntryKey));
            if (!isMap(existing) || readString(mapOf(existing), "url") == address)
                co_return;
        }
    } else if (onlyIfChanged) {
        co_return;
    }
    auto writing = McpConfig::updateOwnFile([address](OrderedMap &root) {
        OrderedMap servers = McpConfig::serversOf(root);
        servers.insert(QString::fromLatin1(kEntryKey),
                       QVariant::fromValue(OrderedMap{{QStringLiteral("type"), QStringLiteral("http")},
                                                      {QStringLiteral("url"), address}}));
        root.insert(QStringLiteral("mcpServers"), QVariant::fromValue(servers));
    });
    co_await std::move(writing);
    if (onlyIfChanged) {
        auto loading = McpRegistry::instance().load();
        co_await std::move(loading);
    }
}

QCoro::Task<QString> BrowserOsSetup::ensureConnected() {
    ConnectGate &g = gate();
    while (g.running) {
        const Completer<void> running = *g.running;
        co_await running;
    }
    const Completer<void> mine;
    g.running = mine;
    QString outcome = QStringLiteral("not_installed");
    try {
        if (BrowserOsHost::isInstalled()) {
            const QString address = mcpUrlFromConfig(_readConfig());
            auto reading = state();
            const State before = co_await std::move(reading);
            if (!before.configured) {
                auto writing = _write(address);
                co_await std::move(writing);
                markAutoConnected();
                McpRegistry &registry = McpRegistry::instance();
                auto loading = registry.load();
                co_await std::move(loading);
                registry.setEnabled(QString::fromLatin1(kEntryKey), true);
                outcome = QStringLiteral("connected");
            } else {
                if (before.key == QLatin1String(kEntryKey) && autoConnected()) {
                    auto keeping = _write(address, true);
                    co_await std::move(keeping);
                }
                outcome = before.enabled ? QStringLiteral("already") : QStringLiteral("off");
            }
        }
    } catch (const std::exception &e) {
        log::debug(browseros::logTag(), QStringLiteral("could not connect BrowserOS: ") + QString::fromUtf8(e.what()));
        outcome = QStringLiteral("not_installed");
    }
    g.running.reset();
    Completer<void> done = mine;
    done.complete();
    co_return outcome;
}

QCoro::Task<bool> BrowserOsSetup::ensureRunning() {
    auto asking = BrowserOsHost::cdpSocket();
    const std::optional<QString> running = co_await std::move(asking);
    if (running)
        co_return true;
    if (!BrowserOsHost::openDefaultProfile())
        co_return false;
    const qint64 deadline = Clock::instance().elapsedMs() + kStartWaitMs;
    while (Clock::instance().elapsedMs() < deadline) {
        auto waiting = delay(1000);
        co_await std::move(waiting);
        auto again = BrowserOsHost::cdpSocket();
        const std::optional<QString> up = co_await std::move(again);
        if (up)
            co_return true;
    }
    co_return false;
}

QCoro::Task<void> BrowserOsSetup::turnOn() {
    auto reading = state();
    const State now = co_await std::move(reading);
    if (!now.key) {
        auto connecting = ensureConnected();
        co_await std::move(connecting);
        co_return;
    }
    McpRegistry::instance().setEnabled(*now.key, true);
}

// ---- profiles ----

QCoro::Task<std::optional<QSet<QString>>> BrowserOsProfiles::names() {
    auto reading = BrowserOsHost::instance().profiles();
    const std::optional<QVariantList> profiles = co_await std::move(reading);
    if (!profiles)
        co_return std::nullopt;
    QSet<QString> out;
    for (const QVariant &profile : *profiles) {
        const QString name = readString(mapOf(profile), "name").trimmed().toLower();
        if (!name.isEmpty())
            out.insert(name);
    }
    co_return out;
}

BrowserOsHost::ProfileMatch BrowserOsProfiles::match(const QString &name, const QSet<QString> &profileNames) {
    QStringList sorted(profileNames.cbegin(), profileNames.cend());
    std::sort(sorted.begin(), sorted.end());
    return BrowserOsHost::matchProfile(name, sorted);
}

QString BrowserOsProfiles::nextProfileDirectory(const QStringList &folderNames) {
    static const QRegularExpression numbered(QStringLiteral("^Profile (\\d+)$"));
    qint64 highest = 0;
    for (const QString &name : folderNames) {
        const QRegularExpressionMatch found = numbered.match(name.trimmed());
        if (found.hasMatch())
            highest = std::max(highest, found.captured(1).toLongLong());
    }
    return QStringLiteral("Profile ") + QString::number(highest + 1);
}

QCoro::Task<bool> BrowserOsProfiles::_listed(QString name) {
    const QString wanted = name.toLower();
    const qint64 deadline = Clock::instance().elapsedMs() + kListedWaitMs;
    while (Clock::instance().elapsedMs() < deadline) {
        auto reading = BrowserOsHost::instance().profiles(true);
        const std::optional<QVariantList> profiles = co_await std::move(reading);
        for (const QVariant &profile : profiles.value_or(QVariantList())) {
            if (readString(mapOf(profile), "name").trimmed().toLower() == wanted)
                co_return true;
        }
        auto waiting = delay(800);
        co_await std::move(waiting);
    }
    co_return false;
}

QCoro::Task<QVariantMap> BrowserOsProfiles::create(QString avatarName) {
    const QString name = avatarName.trimmed();
    if (name.isEmpty())
        co_return QVariantMap{{QStringLiteral("ok"), false},
                              {QStringLiteral("error"), QStringLiteral("The avatar has no name.")}};
    auto listing = names();
    const std::optional<QSet<QString>> known = co_await std::move(listing);
    if (known) {
        const BrowserOsHost::ProfileMatch found = match(name, *known);
        if (!found.clash.isEmpty())
            co_return QVariantMap{{QStringLiteral("ok"), false},
                                  {QStringLiteral("error"), BrowserOsHost::profileClashMessage(name, found.clash)}};
        if (found.name)
            co_return QVariantMap{
                {QStringLiteral("ok"), true}, {QStringLiteral("renamed"), true}, {QStringLiteral("existed"), true}};
    }
    const std::optional<QString> program = BrowserOsHost::executable();
    const std::optional<QString> root = BrowserOsHost::userDataDir();
    if (!program || !root)
        co_return QVariantMap{{QStringLiteral("ok"), false},
                              {QStringLiteral("error"),
                               QStringLiteral("Quillmere could not find BrowserOS on this computer to add a profile. "
                                              "In BrowserOS, add a profile yourself and name it ") +
                                   browseros::quoted(name) + QStringLiteral(".")}};
    const QStringList folders = QDir(*root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    const QString folder = nextProfileDirectory(folders);
    if (const std::optional<QString> failure = BrowserOsHost::startDetached(folder))
        co_return QVariantMap{{QStringLiteral("ok"), false},
                              {QStringLiteral("error"), QStringLiteral("Could not start BrowserOS: ") + *failure}};
    const QString naming = QStringLiteral("BrowserOS opened a new profile. Name it ") + browseros::quoted(name) +
                           QStringLiteral(" in BrowserOS (its profile icon, then Edit) so Quillmere finds it.");
    QString context;
    const qint64 deadline = Clock::instance().elapsedMs() + kCreateWaitMs;
    while (context.isEmpty() && Clock::instance().elapsedMs() < deadline) {
        auto waiting = delay(1000);
        co_await std::move(waiting);
        auto reading = BrowserOsHost::instance().profiles(true);
        const std::optional<QVariantList> profiles = co_await std::move(reading);
        for (const QVariant &profile : profiles.value_or(QVariantList())) {
            const QVariantMap map = mapOf(profile);
            if (readString(map, "directory") == folder)
                context = readString(map, "browserContextId").trimmed();
        }
    }
    QVariantMap result{{QStringLiteral("ok"), true}, {QStringLiteral("directory"), folder}};
    bool named = false;
    if (!context.isEmpty()) {
        auto renaming = BrowserOsHost::instance().renameProfile(context, name);
        const bool renamed = co_await std::move(renaming);
        if (renamed) {
            auto checking = _listed(name);
            named = co_await std::move(checking);
        }
    }
    result.insert(QStringLiteral("renamed"), named);
    if (!named)
        result.insert(QStringLiteral("error"), naming);
    co_return result;
}

} // namespace qm
