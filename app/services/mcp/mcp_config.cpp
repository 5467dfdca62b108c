#include "services/mcp/mcp_config.h"

#include "foundation/async.h"
#include "foundation/ordered_map.h"
#include "foundation/values.h"
#include "platform/file_write.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

#include <deque>
#include <stdexcept>

namespace qm {

namespace {

// The Claude desktop app keeps its settings in the per-user configuration folder
// ($XDG_CONFIG_HOME, else ~/.config), the counterpart of its APPDATA folder.
QString desktopAppConfigFile() {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty())
        return {};
    return QDir(config).filePath(QStringLiteral("Claude/claude_desktop_config.json"));
}

// A member that must be text when present; throws when it is something else.
QString textMember(const QVariantMap &entry, const QString &name, const QString &fallback) {
    const QVariant value = entry.value(name);
    if (isNull(value))
        return fallback;
    if (value.typeId() != QMetaType::QString)
        throw std::runtime_error("not text");
    return value.toString().trimmed();
}

QMap<QString, QString> textMap(const QVariantMap &entry, const QString &name) {
    const QVariant value = entry.value(name);
    QMap<QString, QString> out;
    if (isNull(value))
        return out;
    if (!isMap(value))
        throw std::runtime_error("not an object");
    const QVariantMap map = value.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        out.insert(it.key(), textForm(it.value()));
    return out;
}

// The one writer of this program's own file: changes queue and run one at a time.
struct OwnFileWriter {
    struct Job {
        std::function<void(OrderedMap &)> change;
        Completer<QString> done; // empty text: written
    };
    std::deque<std::shared_ptr<Job>> queue;
    bool running = false;
};

OwnFileWriter &writer() {
    static OwnFileWriter instance;
    return instance;
}

// Reads, changes and replaces the file; the reason when it could not.
QString applyChange(const QString &file, const std::function<void(OrderedMap &)> &change) {
    // Other copies of the program (or a second build beside it) take the same lock.
    QLockFile lock(file + QStringLiteral(".lock"));
    lock.setStaleLockTime(10'000);
    if (!lock.tryLock(5'000))
        return QStringLiteral("the file ") + file + QStringLiteral(" is locked by another program");
    // Read and written in order: the person's own entries and keys keep their places.
    OrderedMap root;
    QFile in(file);
    if (in.exists()) {
        if (!in.open(QIODevice::ReadOnly))
            return QStringLiteral("could not read ") + file + QStringLiteral(": ") + in.errorString();
        const std::optional<OrderedMap> read = json::decodeOrdered(in.readAll());
        in.close();
        if (read) {
            root = *read;
        } else if (QFileInfo(file).size() > 0) {
            // A file that is not a JSON object is kept aside rather than overwritten.
            const QString aside = file + QStringLiteral(".corrupt");
            QFile::remove(aside);
            QFile::copy(file, aside);
        }
    }
    change(root);
    // The file may hold the servers' secrets (their environment): the person's alone.
    const platform::FileOutcome written =
        platform::writeFileDurably(file, json::encodeIndented(QVariant::fromValue(root), 2), platform::kOwnerOnlyFile);
    if (!written.ok())
        return QStringLiteral("could not write ") + file + QStringLiteral(": ") + written.reason;
    return {};
}

QCoro::Task<void> drain() {
    OwnFileWriter &w = writer();
    if (w.running)
        co_return;
    w.running = true;
    while (!w.queue.empty()) {
        const std::shared_ptr<OwnFileWriter::Job> job = w.queue.front();
        w.queue.pop_front();
        const QString file = McpConfig::quillmereConfigFile();
        std::function<void(OrderedMap &)> change = job->change;
        QString error;
        try {
            auto writing = runOnWorker([file, change] { return applyChange(file, change); });
            error = co_await std::move(writing);
        } catch (const std::exception &caught) {
            error = QString::fromUtf8(caught.what());
        }
        job->done.complete(error);
    }
    w.running = false;
}

} // namespace

QString McpConfig::quillmereConfigFile() {
    // Owner-only like the rest of the agent's folder: the servers' settings may carry keys.
    const QString folder = QDir(platform::homeDir()).filePath(QStringLiteral(".quillmere"));
    platform::makePrivateFolder(folder);
    platform::narrowToOwner(folder);
    return QDir(folder).filePath(QStringLiteral("mcp.json"));
}

QStringList McpConfig::candidateFiles() {
    QStringList files;
    const QString desktop = desktopAppConfigFile();
    if (!desktop.isEmpty())
        files << desktop;
    const QString home = platform::homeDir();
    if (!home.isEmpty()) {
        const QDir dir(home);
        files << dir.filePath(QStringLiteral(".claude.json")) << dir.filePath(QStringLiteral(".claude/mcp.json"))
              << quillmereConfigFile();
    }
    QStringList existing;
    for (const QString &file : std::as_const(files)) {
        if (QFileInfo(file).isFile())
            existing << file;
    }
    return existing;
}

QList<McpServerConfig> McpConfig::discover() {
    QStringList order;
    QHash<QString, McpServerConfig> byKey;
    for (const QString &file : candidateFiles()) {
        for (const McpServerConfig &config : parse(file)) {
            if (!byKey.contains(config.key))
                order << config.key;
            byKey.insert(config.key, config);
        }
    }
    QList<McpServerConfig> out;
    for (const QString &key : std::as_const(order))
        out << byKey.value(key);
    return out;
}

QStringList McpConfig::serverNamesInOrder(const QByteArray &text) {
    const std::optional<OrderedMap> root = json::decodeOrdered(text);
    return root ? serversOf(*root).keys() : QStringList();
}

OrderedMap McpConfig::serversOf(const OrderedMap &root) {
    return root.value(QStringLiteral("mcpServers")).value<OrderedMap>();
}

QList<McpServerConfig> McpConfig::parse(const QString &file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    // The members keep the file's order, which QVariantMap would lose.
    const std::optional<OrderedMap> root = json::decodeOrdered(in.readAll());
    if (!root || !isMap(root->value(QStringLiteral("mcpServers"))))
        return {};
    QList<McpServerConfig> out;
    try {
        const OrderedMap servers = serversOf(*root);
        for (const OrderedMap::Member &member : servers.members()) {
            const QString &key = member.first;
            if (!isMap(member.second))
                continue;
            const QVariantMap entry = member.second.toMap();
            McpServerConfig config;
            config.key = key;
            config.source = file;
            config.transport = textMember(entry, QStringLiteral("type"), QStringLiteral("stdio")).toLower();
            config.command = textMember(entry, QStringLiteral("command"), {});
            const QString url = textMember(entry, QStringLiteral("url"), {});
            const QVariant args = entry.value(QStringLiteral("args"));
            if (!isNull(args)) {
                if (!isList(args))
                    throw std::runtime_error("args is not a list");
                for (const QVariant &arg : args.toList())
                    config.args << textForm(arg);
            }
            config.env = textMap(entry, QStringLiteral("env"));
            config.headers = textMap(entry, QStringLiteral("headers"));
            // Only the program's own list, which nothing the agent runs can change, may
            // let a server out of the sandbox.
            config.trusted = file == quillmereConfigFile() && entry.value(QStringLiteral("trusted")).toBool() &&
                             entry.value(QStringLiteral("trusted")).typeId() == QMetaType::Bool;
            if (config.isStdio() ? config.command.isEmpty() : url.isEmpty())
                continue;
            config.url = url;
            out << config;
        }
    } catch (const std::exception &) {
        return {};
    }
    return out;
}

QCoro::Task<void> McpConfig::updateOwnFile(std::function<void(OrderedMap &)> change) {
    auto job = std::make_shared<OwnFileWriter::Job>();
    job->change = std::move(change);
    const Completer<QString> done = job->done;
    writer().queue.push_back(job);
    spawn(drain());
    const QString error = co_await done;
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
}

QCoro::Task<void> McpConfig::writeServer(QString key, OrderedMap entry) {
    auto writing = updateOwnFile([key, entry](OrderedMap &root) {
        OrderedMap servers = serversOf(root);
        servers.insert(key, QVariant::fromValue(entry));
        root.insert(QStringLiteral("mcpServers"), QVariant::fromValue(servers));
    });
    co_await std::move(writing);
}

OrderedMap McpConfig::entryFor(const McpServerConfig &config) {
    OrderedMap entry;
    entry.insert(QStringLiteral("type"), config.transport);
    if (!config.command.isEmpty())
        entry.insert(QStringLiteral("command"), config.command);
    if (!config.args.isEmpty())
        entry.insert(QStringLiteral("args"), config.args);
    if (!config.env.isEmpty()) {
        QVariantMap env;
        for (auto it = config.env.cbegin(); it != config.env.cend(); ++it)
            env.insert(it.key(), it.value());
        entry.insert(QStringLiteral("env"), env);
    }
    if (!config.url.isEmpty())
        entry.insert(QStringLiteral("url"), config.url);
    if (config.trusted)
        entry.insert(QStringLiteral("trusted"), true);
    return entry;
}

} // namespace qm
