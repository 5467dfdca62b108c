#include "services/device/coding/codex_runtime.h"

#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "platform/file_write.h"
#include "platform/kv/settings_box.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "services/device/coding/codex_janitor.h"
#include "services/device/coding/coding_paths.h"
#include "services/device/coding/program_run.h"
#include "utils/http_fetch.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <stdexcept>

namespace qm {

namespace {

// The integrity the npm registry published for each platform tarball of the pinned
// version ("npm view @openai/codex@0.147.0-<suffix> dist.integrity").
QByteArray pinnedIntegrity(const QString &suffix) {
    if (suffix == QLatin1String("linux-x64"))
        return "sha512-0W9MBxPpWW0cSkNqrTDN2jR7rzzT7oNMhQY5446lT2Lw5cz5yhDTck4Va9rjkQEm+HlFzP/dmEMSZbXfJsINmw==";
    if (suffix == QLatin1String("linux-arm64"))
        return "sha512-SLC1JXw2TYfr/c3HhrJubyyLelq7vTOLWVmiThFA+z0+WgzCPmaseJ/kzDD3Gge/TO7fCnnj7UcPmC0d2c8XAg==";
    return {};
}

// A file that hashes every byte written to it and refuses to grow past a limit.
class HashingFile : public QFile {
public:
    HashingFile(const QString &path, QCryptographicHash::Algorithm algorithm, qint64 limit)
        : QFile(path), m_hash(algorithm), m_limit(limit) {}

    QByteArray digest() const { return m_hash.result(); }
    bool overLimit() const { return m_overLimit; }

protected:
    qint64 writeData(const char *data, qint64 length) override {
        if (m_written + length > m_limit) {
            m_overLimit = true;
            setErrorString(QStringLiteral("the download is larger than any copy of the coding agent"));
            return -1;
        }
        const qint64 done = QFile::writeData(data, length);
        if (done > 0) {
            m_hash.addData(QByteArrayView(data, done));
            m_written += done;
        }
        return done;
    }

private:
    QCryptographicHash m_hash;
    qint64 m_limit;
    qint64 m_written = 0;
    bool m_overLimit = false;
};

std::optional<QCryptographicHash::Algorithm> integrityAlgorithm(const QByteArray &integrity) {
    if (integrity.startsWith("sha512-"))
        return QCryptographicHash::Sha512;
    if (integrity.startsWith("sha256-"))
        return QCryptographicHash::Sha256;
    return std::nullopt;
}

// Removes path when it is there; true when it is gone.
bool removeTree(const QString &path) {
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    return CodexJanitor::removeEntry(path);
}

// Moves the unpacked tree into the version folder: "package" inside the staging
// folder when the tarball has one (npm tarballs do), else the staging folder itself.
void placeUnpacked(const QString &staging, const QString &versionFolder) {
    QFile::remove(QDir(staging).filePath(QStringLiteral("pkg.tgz")));
    const QString package = QDir(staging).filePath(QStringLiteral("package"));
    const QString unpacked = QFileInfo(package).isDir() ? package : staging;
    if (!removeTree(versionFolder))
        throw std::runtime_error("could not replace the earlier copy in " + versionFolder.toStdString());
    if (!QDir().mkpath(QFileInfo(versionFolder).path()))
        throw std::runtime_error("could not create " + QFileInfo(versionFolder).path().toStdString());
    if (!QDir().rename(unpacked, versionFolder))
        throw std::runtime_error("could not move the unpacked copy into " + versionFolder.toStdString());
    if (QFileInfo::exists(staging))
        removeTree(staging);
}

// Made when missing, narrowed when it was made wider.
bool ownerOnlyFolder(const QString &folder) {
    return platform::makePrivateFolder(folder) && platform::narrowToOwner(folder);
}

platform::SettingsBox &settings() { return platform::Platform::instance().settings(); }

} // namespace

QString codingAgentStateName(CodingAgentState state) {
    switch (state) {
    case CodingAgentState::off:
        return QStringLiteral("off");
    case CodingAgentState::notInstalled:
        return QStringLiteral("notInstalled");
    case CodingAgentState::installing:
        return QStringLiteral("installing");
    case CodingAgentState::ready:
        return QStringLiteral("ready");
    case CodingAgentState::failed:
        return QStringLiteral("failed");
    }
    return {};
}

// ---- CodexPackage -----------------------------------------------------------------

QString CodexPackage::tarballUrl() const {
    return registry + QStringLiteral("/@openai/codex/-/codex-") + version + QLatin1Char('-') + suffix +
           QStringLiteral(".tgz");
}

QString CodexPackage::suffixFor(const QString &architecture) {
    const QString arch = architecture.toLower();
    if (arch.contains(QLatin1String("arm")) || arch.contains(QLatin1String("aarch64")))
        return QStringLiteral("linux-arm64");
    if (arch == QLatin1String("x86_64") || arch == QLatin1String("amd64") || arch == QLatin1String("x64"))
        return QStringLiteral("linux-x64");
    return {};
}

QString CodexPackage::tripleFor(const QString &suffix) {
    if (suffix == QLatin1String("linux-x64"))
        return QStringLiteral("x86_64-unknown-linux-musl");
    if (suffix == QLatin1String("linux-arm64"))
        return QStringLiteral("aarch64-unknown-linux-musl");
    return {};
}

std::optional<CodexPackage> CodexPackage::pinnedForHost() {
    QString arch = qEnvironmentVariable("PROCESSOR_ARCHITECTURE");
    if (arch.isEmpty())
        arch = qEnvironmentVariable("PROCESSOR_ARCHITEW6432");
    if (arch.isEmpty())
        arch = QSysInfo::currentCpuArchitecture();
    const QString suffix = suffixFor(arch);
    if (suffix.isEmpty())
        return std::nullopt;
    return CodexPackage{QString::fromLatin1(CodexRuntime::kRegistry), QString::fromLatin1(CodexRuntime::kVersion),
                        suffix, tripleFor(suffix), pinnedIntegrity(suffix)};
}

// ---- CodexRuntime -----------------------------------------------------------------

CodexRuntime::CodexRuntime() : m_package(CodexPackage::pinnedForHost()) {}

CodexRuntime &CodexRuntime::instance() {
    return StaticService<CodexRuntime>::instance([] { return new CodexRuntime(); });
}

void CodexRuntime::resetInstanceForTests() { StaticService<CodexRuntime>::resetInstanceForTests(); }

QString CodexRuntime::root() { return QDir(coding::quillmereFolder()).filePath(QStringLiteral("codex-cli")); }

QString CodexRuntime::codexHome() { return QDir(coding::quillmereFolder()).filePath(QStringLiteral("codex")); }

QString CodexRuntime::versionDir() { return QDir(root()).filePath(QString::fromLatin1(kVersion)); }

QString CodexRuntime::stagingDir() {
    return QDir(root()).filePath(QStringLiteral(".staging-") + QString::fromLatin1(kVersion));
}

QStringList CodexRuntime::executableCandidates(const QString &versionFolder, const QString &triple) {
    const QDir vendor(QDir(versionFolder).filePath(QStringLiteral("vendor/") + triple));
    // The npm launcher's place first, then the "bin" form.
    return {vendor.filePath(QStringLiteral("codex/codex")), vendor.filePath(QStringLiteral("bin/codex"))};
}

bool CodexRuntime::enabled() const {
    if (!settings().isOpen())
        return false;
    return settings().get(QString::fromLatin1(kEnabledKey)).typeId() == QMetaType::Bool &&
           settings().get(QString::fromLatin1(kEnabledKey)).toBool();
}

QString CodexRuntime::model() const {
    QString stored;
    if (settings().isOpen())
        stored = settings().get(QString::fromLatin1(kModelKey)).toString().trimmed();
    if (stored.isEmpty() || stored == QLatin1String("auto"))
        return QString::fromLatin1(kDefaultModel);
    return stored;
}

QCoro::Task<std::optional<QString>> CodexRuntime::locate() {
    if (!m_package || m_package->triple.isEmpty())
        co_return std::nullopt;
    for (const QString &candidate : executableCandidates(versionDir(), m_package->triple)) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            co_return std::optional<QString>(info.absoluteFilePath());
    }
    co_return std::nullopt;
}

QCoro::Task<bool> CodexRuntime::isInstalled() {
    auto locating = locate();
    const std::optional<QString> found = co_await std::move(locating);
    co_return found.has_value();
}

QCoro::Task<CodingAgentState> CodexRuntime::state() {
    co_await settings().open();
    if (!enabled())
        co_return CodingAgentState::off;
    if (m_installing)
        co_return CodingAgentState::installing;
    const bool installed = co_await isInstalled();
    if (installed)
        co_return CodingAgentState::ready;
    co_return m_lastError ? CodingAgentState::failed : CodingAgentState::notInstalled;
}

QCoro::Task<void> CodexRuntime::setEnabled(bool on, std::function<void(QString)> progress) {
    co_await settings().open();
    settings().put(QString::fromLatin1(kEnabledKey), on);
    settings().flush();
    m_lastError.reset();
    Q_EMIT changed();
    if (!on)
        co_return;
    const bool installed = co_await isInstalled();
    if (installed)
        co_return;
    auto installingNow = install(std::move(progress));
    co_await std::move(installingNow);
}

QCoro::Task<void> CodexRuntime::download(CodexPackage package, QString target) {
    const std::optional<QCryptographicHash::Algorithm> algorithm = integrityAlgorithm(package.integrity);
    if (!algorithm)
        throw std::runtime_error("no published checksum is known for this computer's copy, so it was not downloaded");
    HashingFile file(target, *algorithm, kMaxDownloadBytes);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw std::runtime_error("could not write " + target.toStdString() + ": " + file.errorString().toStdString());
    HttpFetchResult result;
    try {
        auto fetching = httpGet(QUrl(package.tarballUrl()), kDownloadLimitMs, &file);
        result = co_await std::move(fetching);
    } catch (const HttpFetchError &) {
        if (file.overLimit())
            throw std::runtime_error("the download was larger than any copy of the coding agent");
        throw;
    }
    file.close();
    if (result.statusCode != 200)
        throw std::runtime_error("the download failed (" + std::to_string(result.statusCode) + ")");
    const QByteArray expected = package.integrity.mid(package.integrity.indexOf('-') + 1);
    if (file.digest().toBase64() != expected)
        throw std::runtime_error("the download did not match the checksum the registry published for it");
}

QCoro::Task<bool> CodexRuntime::install(std::function<void(QString)> progress) {
    if (m_installing)
        co_return false;
    m_installing = true;
    m_lastError.reset();
    Q_EMIT changed();
    auto say = [&progress](const QString &line) {
        if (progress)
            progress(line);
    };
    say(QStringLiteral("Downloading the coding agent…"));

    const QString staging = stagingDir();
    std::optional<QString> failure;
    try {
        if (!m_package)
            throw std::runtime_error("the coding agent is not published for this computer's processor");
        // The program lands in a folder only its owner can change: it is given the bridge's token.
        if (!removeTree(staging) || !ownerOnlyFolder(root()) || !QDir().mkpath(staging))
            throw std::runtime_error("could not prepare " + staging.toStdString());
        const QString tarball = QDir(staging).filePath(QStringLiteral("pkg.tgz"));
        auto downloading = download(*m_package, tarball);
        co_await std::move(downloading);

        say(QStringLiteral("Unpacking…"));
        auto unpacking = coding::runProgram(
            QStringLiteral("tar"),
            {QStringLiteral("--no-same-owner"), QStringLiteral("-xzf"), tarball, QStringLiteral("-C"), staging},
            kUnpackLimitMs);
        const coding::ProgramRun tar = co_await std::move(unpacking);
        if (!tar.succeeded()) {
            QString why = QString::fromUtf8(tar.err).trimmed();
            if (!tar.started)
                why = QStringLiteral("tar could not be started");
            else if (tar.timedOut)
                why = QStringLiteral("tar took too long");
            throw std::runtime_error("could not unpack it: " + why.toStdString());
        }
        const QString versionFolder = versionDir();
        auto job = [staging, versionFolder] { placeUnpacked(staging, versionFolder); };
        auto placing = runOnWorker(std::move(job));
        co_await std::move(placing);
        const bool found = co_await isInstalled();
        if (!found)
            throw std::runtime_error("the download finished but no program was found in it");
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }

    if (failure) {
        m_lastError = failure;
        removeTree(staging);
        m_installing = false;
        Q_EMIT changed();
        co_return false;
    }

    try {
        auto sweeping = CodexJanitor::instance().sweep();
        const CleanupReport report = co_await std::move(sweeping);
        if (report.bytesFreed >= 1)
            say(QStringLiteral("Cleaned up ") + readableBytes(report.bytesFreed) +
                QStringLiteral(" from the old copy."));
    } catch (const std::exception &error) {
        log::debug(log::tagged(QStringLiteral("codex"),
                               QStringLiteral("sweep after install failed: ") + QString::fromUtf8(error.what())));
    }
    say(QStringLiteral("Ready."));
    m_installing = false;
    Q_EMIT changed();
    co_return true;
}

QCoro::Task<qint64> CodexRuntime::installedBytes() {
    const QString folder = root();
    if (!QFileInfo(folder).isDir())
        co_return 0;
    auto job = [folder] { return CodexJanitor::sizeOf(folder); };
    auto counting = runOnWorker(std::move(job));
    const qint64 total = co_await std::move(counting);
    co_return total;
}

QString CodexRuntime::tomlString(const QString &text) {
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += QStringLiteral("\\\"");
            break;
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out + QLatin1Char('"');
}

QString CodexRuntime::configText(const QString &model, int port) {
    // The model is written as a TOML string with its quotes escaped: a stored model
    // name must never be able to add lines of its own (another address, a command).
    return QStringLiteral("# Written by Quillmere. Your own Codex config in ~/.codex is not touched.\n"
                          "#\n"
                          "# The port below belongs to a loopback bridge inside the Quillmere desktop app\n"
                          "# and CHANGES EVERY LAUNCH. Editing this file by hand will not survive.\n"
                          "model = ") +
           tomlString(model) +
           QStringLiteral("\n"
                          "model_provider = \"quillmere\"\n"
                          "\n"
                          "[model_providers.quillmere]\n"
                          "name = \"Quillmere\"\n"
                          "base_url = \"http://127.0.0.1:") +
           QString::number(port) +
           QStringLiteral("/v1\"\n"
                          "wire_api = \"responses\"\n"
                          "requires_openai_auth = false\n"
                          "env_key = \"QUILLMERE_CODING_TOKEN\"\n");
}

QCoro::Task<void> CodexRuntime::writeConfig(int port) {
    co_await settings().open();
    const QString home = codexHome();
    // Owner-only: the agent keeps its transcripts (the person's code and words) here.
    if (!ownerOnlyFolder(home))
        throw std::runtime_error("could not create " + home.toStdString());
    const QString path = QDir(home).filePath(QStringLiteral("config.toml"));
    const platform::FileOutcome written =
        platform::writeFileDurably(path, configText(model(), port).toUtf8(), platform::kOwnerOnlyFile);
    if (!written.ok())
        throw std::runtime_error("could not write " + path.toStdString() + ": " + written.reason.toStdString());
}

} // namespace qm
