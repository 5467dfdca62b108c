#include "services/shell/node_runtime.h"

#include "foundation/async.h"
#include "platform/paths.h"
#include "services/shell/child_process.h"
#include "services/shell/user_path.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace qm {

namespace {

struct Lookup {
    bool done = false;
    std::optional<QString> folder;
    std::optional<Completer<std::optional<QString>>> running;
};

Lookup &lookup() {
    static Lookup state;
    return state;
}

bool holdsNode(const QString &folder) {
    if (folder.isEmpty())
        return false;
    const QFileInfo node(QDir(folder).filePath(QStringLiteral("node")));
    return node.isFile() && node.isExecutable();
}

} // namespace

QString NodeRuntime::bundledBinDir() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("node"));
}

std::optional<QString> NodeRuntime::lookUp() {
    const QString configured = qEnvironmentVariable("QUILLMERE_NODE_BIN").trimmed();
    if (holdsNode(configured))
        return configured;
    if (holdsNode(bundledBinDir()))
        return bundledBinDir();
    const QString onPath = findProgram(QStringLiteral("node"));
    if (!onPath.isEmpty() && QFileInfo(onPath).isFile())
        return QFileInfo(onPath).absolutePath();
    const QString home = platform::homeDir();
    QStringList candidates;
    if (!home.isEmpty())
        candidates << QDir(home).filePath(QStringLiteral(".local/bin"));
    candidates << QStringLiteral("/usr/local/bin");
    for (const QString &candidate : candidates) {
        if (holdsNode(candidate))
            return candidate;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> NodeRuntime::binDir() {
    Lookup &state = lookup();
    if (state.done)
        co_return std::optional<QString>(state.folder); // a copy: the kept answer stays
    if (state.running) {
        // Callers that come while the lookup runs share it.
        const Completer<std::optional<QString>> shared = *state.running;
        co_return co_await shared;
    }
    Completer<std::optional<QString>> finished;
    state.running = finished;
    // The lookup reads the disk (and perhaps slow mounts on the search path): a worker.
    auto job = [] { return lookUp(); };
    auto looking = runOnWorker(std::move(job));
    const std::optional<QString> folder = co_await std::move(looking);
    Lookup &after = lookup();
    after.done = true;
    after.folder = folder;
    after.running.reset();
    finished.complete(folder);
    co_return folder;
}

QCoro::Task<std::optional<QString>> NodeRuntime::tool(QString name) {
    auto finding = binDir();
    const std::optional<QString> folder = co_await std::move(finding);
    if (!folder)
        co_return std::nullopt;
    const QFileInfo program(QDir(*folder).filePath(name));
    if (program.isFile())
        co_return program.filePath();
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> NodeRuntime::node() { return tool(QStringLiteral("node")); }

QCoro::Task<std::optional<QString>> NodeRuntime::npx() { return tool(QStringLiteral("npx")); }

QCoro::Task<bool> NodeRuntime::isAvailable() {
    auto finding = binDir();
    const std::optional<QString> folder = co_await std::move(finding);
    co_return folder.has_value();
}

QCoro::Task<QProcessEnvironment> NodeRuntime::environment(QProcessEnvironment base) {
    auto finding = binDir();
    const std::optional<QString> folder = co_await std::move(finding);
    QProcessEnvironment env = base;
    if (folder) {
        const QString own = base.value(QStringLiteral("PATH"));
        QString path = *folder;
        if (!own.isEmpty())
            path += QDir::listSeparator() + own;
        env.insert(QStringLiteral("PATH"), path);
    }
    co_return UserPath::environment(env);
}

void NodeRuntime::resetForTests() {
    Lookup &state = lookup();
    state.done = false;
    state.folder.reset();
    state.running.reset();
}

} // namespace qm
