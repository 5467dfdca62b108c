#include "services/mcp/mcp_config.h"

#include "foundation/async.h"
#include "foundation/values.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLockFile>
#include <QSaveFile>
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

// The names of the members of the top-level object's member `object`, in the order the
// text gives them (QJsonObject and QVariantMap sort their keys). The text is known to be
// valid JSON.
QStringList memberOrder(const QByteArray &text, const QString &object) {
    if (!QJsonDocument::fromJson(text).isObject())
        return {};
    QStringList names;
    QList<bool> open;     // the containers around the current place: true for an object
    QString topKey;       // the last key of the top-level object
    int wantedDepth = -1; // the depth of the wanted object while inside it
    bool expectKey = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '"') {
            qsizetype end = i + 1;
            while (end < text.size() && text.at(end) != '"')
                end += text.at(end) == '\\' ? 2 : 1;
            const QByteArray raw = text.mid(i, end - i + 1);
            i = end;
            if (!expectKey)
                continue;
            expectKey = false;
            const QString key = QJsonDocument::fromJson("[" + raw + "]").array().at(0).toString();
            if (open.size() == 1)
                topKey = key;
            else if (open.size() == wantedDepth)
                names << key;
        } else if (c == '{') {
            open.append(true);
            expectKey = true;
            if (open.size() == 2 && topKey == object && wantedDepth == -1)
                wantedDepth = 2;
        } else if (c == '[') {
            open.append(false);
            expectKey = false;
        } else if (c == '}' || c == ']') {
            if (open.size() == wantedDepth)
                wantedDepth = -2; // done: later objects of the same name are not read
            if (!open.isEmpty())
                open.removeLast();
            expectKey = false;
        } else if (c == ',') {
            expectKey = !open.isEmpty() && open.last();
        }
    }
    return names;
}

// JSON indented by two spaces (Qt indents by four).
QByteArray twoSpaceJson(const QJsonObject &object) {
    const QList<QByteArray> lines = QJsonDocument(object).toJson(QJsonDocument::Indented).split('\n');
    QByteArray out;
    for (const QByteArray &line : lines) {
        qsizetype spaces = 0;
        while (spaces < line.size() && line.at(spaces) == ' ')
            ++spaces;
        out += QByteArray(spaces / 2, ' ') + line.mid(spaces) + '\n';
    }
    return out.trimmed() + '\n';
}

// The one writer of this program's own file: changes queue and run one at a time.
struct OwnFileWriter {
    struct Job {
        std::function<void(QJsonObject &)> change;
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
QString applyChange(const QString &file, const std::function<void(QJsonObject &)> &change) {
    // Other copies of the program (or a second build beside it) take the same lock.
    QLockFile lock(file + QStringLiteral(".lock"));
    lock.setStaleLockTime(10'000);
    if (!lock.tryLock(5'000))
        return QStringLiteral("the file ") + file + QStringLiteral(" is locked by another program");
    QJsonObject root;
    QFile in(file);
    if (in.exists()) {
        if (!in.open(QIODevice::ReadOnly))
            return QStringLiteral("could not read ") + file + QStringLiteral(": ") + in.errorString();
        const QJsonDocument doc = QJsonDocument::fromJson(in.readAll());
        in.close();
        if (doc.isObject()) {
            root = doc.object();
        } else if (QFileInfo(file).size() > 0) {
            // A file that is not a JSON object is kept aside rather than overwritten.
            const QString aside = file + QStringLiteral(".corrupt");
            QFile::remove(aside);
            QFile::copy(file, aside);
        }
    }
    change(root);
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return QStringLiteral("could not write ") + file + QStringLiteral(": ") + out.errorString();
    // The file may hold the servers' secrets (their environment): the person's alone.
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    out.write(twoSpaceJson(root));
    if (!out.commit())
        return QStringLiteral("could not write ") + file + QStringLiteral(": ") + out.errorString();
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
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
        std::function<void(QJsonObject &)> change = job->change;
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
    QStringList names = memberOrder(text, QStringLiteral("mcpServers"));
    names.removeDuplicates();
    return names;
}

QList<McpServerConfig> McpConfig::parse(const QString &file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    // The members keep the file's order, which QVariantMap would lose.
    const QByteArray text = in.readAll();
    const QJsonDocument doc = QJsonDocument::fromJson(text);
    if (!doc.isObject() || !doc.object().value(QStringLiteral("mcpServers")).isObject())
        return {};
    const QJsonObject servers = doc.object().value(QStringLiteral("mcpServers")).toObject();
    QList<McpServerConfig> out;
    try {
        // QJsonObject sorts its keys; the file's own order is read from the text.
        QStringList keys = serverNamesInOrder(text);
        if (keys.size() != servers.size())
            keys = servers.keys();
        for (const QString &key : std::as_const(keys)) {
            const QJsonValue value = servers.value(key);
            if (!value.isObject())
                continue;
            const QVariantMap entry = value.toObject().toVariantMap();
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

QCoro::Task<void> McpConfig::updateOwnFile(std::function<void(QJsonObject &)> change) {
    auto job = std::make_shared<OwnFileWriter::Job>();
    job->change = std::move(change);
    const Completer<QString> done = job->done;
    writer().queue.push_back(job);
    spawn(drain());
    const QString error = co_await done;
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
}

QCoro::Task<void> McpConfig::writeServer(QString key, QJsonObject entry) {
    auto writing = updateOwnFile([key, entry](QJsonObject &root) {
        QJsonObject servers = root.value(QStringLiteral("mcpServers")).toObject();
        servers.insert(key, entry);
        root.insert(QStringLiteral("mcpServers"), servers);
    });
    co_await std::move(writing);
}

QJsonObject McpConfig::entryFor(const McpServerConfig &config) {
    QJsonObject entry;
    entry.insert(QStringLiteral("type"), config.transport);
    if (!config.command.isEmpty())
        entry.insert(QStringLiteral("command"), config.command);
    if (!config.args.isEmpty())
        entry.insert(QStringLiteral("args"), QJsonArray::fromStringList(config.args));
    if (!config.env.isEmpty()) {
        QJsonObject env;
        for (auto it = config.env.cbegin(); it != config.env.cend(); ++it)
            env.insert(it.key(), it.value());
        entry.insert(QStringLiteral("env"), env);
    }
    if (!config.url.isEmpty())
        entry.insert(QStringLiteral("url"), config.url);
    return entry;
}

} // namespace qm
