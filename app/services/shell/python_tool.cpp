// The Python tool and the application's own Python runtime: scripts run through the
// shell tool's process stage, the runtime is installed on demand with a pinned uv.

#include "services/shell/shell_tool.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "platform/paths.h"
#include "services/device/approvals/approval_gate.h"
#include "services/sandbox/sandbox.h"
#include "services/shell/child_process.h"
#include "services/shell/command_rules.h"
#include "services/shell/user_path.h"
#include "utils/http_fetch.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSysInfo>
#include <QUrl>

namespace qm {

const QString ShellTool::kUvVersion = QStringLiteral("0.5.11");

namespace {

// Where uv's releases are published; QUILLMERE_UV_RELEASES_URL points elsewhere
// (a mirror, or a test server).
QString releasesBase() {
    const QString configured = qEnvironmentVariable("QUILLMERE_UV_RELEASES_URL").trimmed();
    if (!configured.isEmpty())
        return configured.endsWith(u'/') ? configured.chopped(1) : configured;
    return QStringLiteral("https://github.com/astral-sh/uv/releases/download");
}

QString interpreterName() { return QStringLiteral("python3"); }

// The own runtime's interpreter under the folder uv installs into. An installed python3
// is a link to python3.12 beside it: the answer is the file the links end at, and only
// one that stays in the runtime folder and that no one else can change (a link or a
// file of someone else's is never started outside a sandbox).
std::optional<QString> ownInterpreterUnder(const QString &folder) {
    const std::optional<QString> found = ShellTool::findFileNamed(folder, interpreterName());
    if (!found)
        return std::nullopt;
    QString path = *found;
    for (int hop = 0; hop < 8 && QFileInfo(path).isSymLink(); ++hop)
        path = QDir::cleanPath(QFileInfo(path).symLinkTarget());
    if (QFileInfo(path).isSymLink() || !Sandbox::trustedToRun(path))
        return std::nullopt;
    return path;
}

} // namespace

QString ShellTool::shellQuoted(const QString &text) {
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

QString ShellTool::runtimeDir() {
    // Never in a folder a sandbox can write: what is in it runs outside one.
    const QString folder = Sandbox::runtimeFolder();
    platform::makePrivateFolder(folder);
    return folder;
}

QString ShellTool::pythonPackagesDir() { return QDir(workspace()).filePath(QStringLiteral(".python-packages")); }

std::optional<QString> ShellTool::findFileNamed(const QString &folder, const QString &name, int depth) {
    if (depth >= 4)
        return std::nullopt;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink() && entry.isDir())
            continue;
        if (entry.isFile() && entry.fileName() == name)
            return entry.filePath();
        if (entry.isDir()) {
            if (auto found = findFileNamed(entry.filePath(), name, depth + 1))
                return found;
        }
    }
    return std::nullopt;
}

QCoro::Task<bool> ShellTool::works(QString program) {
    const QString path = findProgram(program);
    if (path.isEmpty())
        co_return false;
    ChildRequest child;
    child.program = path;
    child.arguments = {QStringLiteral("--version")};
    child.timeoutMs = 10'000;
    auto running = runChild(child);
    const ChildOutcome outcome = co_await std::move(running);
    co_return outcome.succeeded();
}

QCoro::Task<std::optional<QString>> ShellTool::pythonPath() {
    const QString own = QDir(runtimeDir()).filePath(QStringLiteral("python"));
    if (QFileInfo(own).isDir()) {
        if (auto found = ownInterpreterUnder(own))
            co_return found;
    }
    const QStringList names{QStringLiteral("python3"), QStringLiteral("python")};
    for (const QString &name : names) {
        auto trying = works(name);
        const bool ok = co_await std::move(trying);
        if (ok)
            co_return name;
    }
    co_return std::nullopt;
}

QCoro::Task<QVariantMap> ShellTool::python(ShellRun request, RunContext ctx) {
    const QString home = workspace();
    const QString key = folderKeyFor(request.approval);
    const QString folder = instance().cwdFor(key, request.cwd, home);
    auto finding = pythonPath();
    const std::optional<QString> interpreter = co_await std::move(finding);
    const bool ownRuntime = interpreter && interpreter->startsWith(runtimeDir() + u'/');
    // In the sandbox the tool's pip installs into its own packages folder (PIP_TARGET),
    // whichever interpreter runs, as the own runtime's would.
    auto readying = Sandbox::ready();
    const bool sandboxed = co_await std::move(readying);

    const ApprovalFacts facts =
        CommandRules::scriptFacts(request.text, folder, ownRuntime || sandboxed, request.probe, home);
    auto clearing = clear(facts, request, QStringLiteral("python"), folder, ctx);
    const Cleared cleared = co_await std::move(clearing);
    if (cleared.refusal)
        co_return *cleared.refusal;
    if (!interpreter) {
        co_return toolFailure(QStringLiteral("There is no Python on this computer yet. Quillmere can install one for "
                                             "itself \u2014 ask to set up the Python runtime."));
    }

    const QString scratch = QDir(runtimeDir()).filePath(QStringLiteral("scratch"));
    platform::makePrivateFolder(scratch);
    const QString script = QDir(scratch).filePath(QStringLiteral("qm_") + QString::number(Clock::instance().nowUs()) +
                                                  QStringLiteral(".py"));
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(request.text.toUtf8()) < 0) {
        co_return toolFailure(QStringLiteral("Could not write the script: ") + file.errorString());
    }
    file.close();

    const QString command = shellQuoted(*interpreter) + u' ' + shellQuoted(script);
    // Only a sandboxed run sees the packages folder, which sandboxed programs can write.
    QProcessEnvironment packages;
    if (cleared.access) {
        packages.insert(QStringLiteral("PYTHONPATH"), pythonPackagesDir());
        packages.insert(QStringLiteral("PIP_TARGET"), pythonPackagesDir());
    }
    QVariantMap result;
    try {
        auto spawning = spawn(command, folder, key, request.timeoutSeconds, {}, ctx, cleared.access, packages);
        result = co_await std::move(spawning);
    } catch (...) {
        QFile::remove(script);
        throw;
    }
    QFile::remove(script);
    noteRefusedHosts(result, cleared.gate.get());
    if (!cleared.notice.isEmpty())
        result.insert(QStringLiteral("notice"), cleared.notice);
    afterSuccess(result, facts, request.onDone);
    co_return result;
}

QString ShellTool::architecture() {
    const QString cpu = QSysInfo::currentCpuArchitecture().toLower();
    return cpu.contains(QLatin1String("arm")) || cpu.contains(QLatin1String("aarch")) ? QStringLiteral("aarch64")
                                                                                      : QStringLiteral("x86_64");
}

QString ShellTool::uvAsset() {
    return QStringLiteral("uv-") + architecture() + QStringLiteral("-unknown-linux-gnu.tar.gz");
}

std::optional<QString> ShellTool::which() {
    const QString found = findProgram(QStringLiteral("uv"));
    if (found.isEmpty() || !QFileInfo(found).isFile())
        return std::nullopt;
    return found;
}

QCoro::Task<std::optional<QString>> ShellTool::fetchUv(QString target) {
    const QString folder = runtimeDir();
    const QString asset = uvAsset();
    const QString address = releasesBase() + u'/' + kUvVersion + u'/' + asset;

    // The published checksum of the pinned release: "<sha256 hex>  <asset>".
    QString expected;
    try {
        auto gettingSum = httpGet(QUrl(address + QStringLiteral(".sha256")), 60'000);
        const HttpFetchResult sum = co_await std::move(gettingSum);
        if (sum.statusCode != 200)
            co_return QStringLiteral("Could not download the Python runtime (HTTP ") + QString::number(sum.statusCode) +
                u')' + u'.';
        expected = QString::fromLatin1(sum.body).trimmed().section(u' ', 0, 0).toLower();
    } catch (const std::exception &error) {
        co_return QStringLiteral("Could not download the Python runtime: ") + QString::fromUtf8(error.what());
    }
    if (expected.size() != 64)
        co_return QStringLiteral("Could not download the Python runtime: its published checksum could not be read.");

    const QString archive = QDir(folder).filePath(asset);
    {
        QFile sink(archive);
        if (!sink.open(QIODevice::WriteOnly | QIODevice::Truncate))
            co_return QStringLiteral("Could not download the Python runtime: ") + sink.errorString();
        try {
            // The body streams to disk as it arrives.
            auto getting = httpGet(QUrl(address), 900'000, &sink);
            const HttpFetchResult got = co_await std::move(getting);
            sink.close();
            if (got.statusCode != 200) {
                QFile::remove(archive);
                co_return QStringLiteral("Could not download the Python runtime (HTTP ") +
                    QString::number(got.statusCode) + QStringLiteral(").");
            }
        } catch (const std::exception &error) {
            sink.close();
            QFile::remove(archive);
            co_return QStringLiteral("Could not download the Python runtime: ") + QString::fromUtf8(error.what());
        }
    }

    const QString path = archive;
    auto hashing = runOnWorker([path] {
        QFile file(path);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
            return QString();
        return QString::fromLatin1(hash.result().toHex());
    });
    const QString actual = co_await std::move(hashing);
    if (actual != expected) {
        QFile::remove(archive);
        co_return QStringLiteral("Could not download the Python runtime: the download does not match its published "
                                 "checksum, so it was not used.");
    }

    ChildRequest unpack;
    unpack.program = QStringLiteral("tar");
    unpack.arguments = {QStringLiteral("-xzf"), archive, QStringLiteral("-C"), folder};
    unpack.timeoutMs = 300'000;
    auto unpacking = runChild(unpack);
    const ChildOutcome unpacked = co_await std::move(unpacking);
    QFile::remove(archive);
    if (!unpacked.started)
        co_return QStringLiteral("Could not unpack the runtime: ") + unpacked.startError;
    if (unpacked.timedOut)
        co_return QStringLiteral("Could not unpack the runtime: it took longer than 300 seconds.");
    if (!unpacked.succeeded())
        co_return QStringLiteral("Could not unpack the runtime: ") + QString::fromUtf8(unpacked.err).trimmed();

    if (!QFileInfo(target).isFile()) {
        const std::optional<QString> found = findFileNamed(folder, QStringLiteral("uv"));
        if (!found || !QFile::rename(*found, target))
            co_return QStringLiteral("The runtime unpacked but uv was not in it.");
    }
    QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::ExeOwner);
    co_return std::nullopt;
}

QCoro::Task<QVariantMap> ShellTool::ensureRuntime() {
    auto finding = pythonPath();
    const std::optional<QString> current = co_await std::move(finding);
    if (current && current->startsWith(runtimeDir() + u'/'))
        co_return QVariantMap{
            {QStringLiteral("ok"), true}, {QStringLiteral("python"), *current}, {QStringLiteral("already"), true}};

    const QString folder = runtimeDir();
    const QString uv = QDir(folder).filePath(QStringLiteral("uv"));
    // A uv that another account could have changed is not started: a fresh copy instead.
    if (QFileInfo(uv).exists() && !Sandbox::trustedToRun(uv))
        QFile::remove(uv);
    if (!QFileInfo(uv).isFile()) {
        if (const std::optional<QString> found = which()) {
            QFile::copy(*found, uv);
            QFile::setPermissions(uv, QFile::permissions(uv) | QFileDevice::ExeOwner);
        } else {
            auto fetching = fetchUv(uv);
            const std::optional<QString> failed = co_await std::move(fetching);
            if (failed)
                co_return toolFailure(*failed);
        }
    }

    const QString pythons = QDir(folder).filePath(QStringLiteral("python"));
    QDir().mkpath(pythons);
    ChildRequest install;
    install.program = uv;
    install.arguments = {QStringLiteral("python"), QStringLiteral("install"), QStringLiteral("3.12")};
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("UV_PYTHON_INSTALL_DIR"), pythons);
    install.env = env;
    install.timeoutMs = 600'000;
    auto installing = runChild(install);
    const ChildOutcome installed = co_await std::move(installing);
    if (!installed.started)
        co_return toolFailure(QStringLiteral("Installing Python failed: ") + installed.startError);
    if (installed.timedOut)
        co_return toolFailure(QStringLiteral("Installing Python failed: it took longer than 600 seconds."));
    if (!installed.succeeded())
        co_return toolFailure(QStringLiteral("uv could not install Python: ") +
                              QString::fromUtf8(installed.err).trimmed());
    if (const std::optional<QString> python = ownInterpreterUnder(pythons))
        co_return QVariantMap{
            {QStringLiteral("ok"), true}, {QStringLiteral("python"), *python}, {QStringLiteral("uv"), uv}};
    co_return toolFailure(QStringLiteral("Python installed but no interpreter was found under ") + pythons + u'.');
}

} // namespace qm
