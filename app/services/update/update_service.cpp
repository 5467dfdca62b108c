#include "services/update/update_service.h"

#include "core/api_client.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/desktop/installer.h"
#include "platform/file_write.h"
#include "platform/paths.h"
#include "services/storage/disk_space_watch.h"
#include "utils/ed25519.h"
#include "utils/http_fetch.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>

namespace qm {

namespace {

const QString kLogChannel = QStringLiteral("update");

bool hasLineBreak(const QString &text) { return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')); }

QList<qint64> versionParts(const QString &version) {
    const QString core = version.section(QLatin1Char('+'), 0, 0);
    static const QRegularExpression nonDigits(QStringLiteral("[^0-9]"));
    QList<qint64> parts;
    for (QString part : core.split(QLatin1Char('.'))) {
        part.remove(nonDigits);
        bool ok = false;
        const qint64 value = part.toLongLong(&ok);
        parts.append(ok ? value : 0);
    }
    return parts;
}

} // namespace

// ---- construction and registration -------------------------------------------

UpdateService::UpdateService(Options options)
    : m_options(std::move(options)), m_installsHere(platform::canInstallUpdates()) {
    if (!m_options.startInstaller) {
        // The platform decides whether an installer can run here (on Linux it
        // cannot: the feed's installer is a Windows setup program).
        m_options.startInstaller = [](const QString &program, const QStringList &arguments) {
            const auto launch = platform::launchInstaller(program, arguments);
            if (!launch.started)
                log::print(log::tagged(QString::fromUtf8("update"), launch.message));
            return launch.started;
        };
    }
    if (!m_options.exitApplication)
        m_options.exitApplication = [] { QCoreApplication::exit(0); };
    m_firstCheck = new Timer(this);
    m_periodicCheck = new Timer(this);
    connect(m_firstCheck, &Timer::timeout, this, &UpdateService::runCheckInBackground);
    connect(m_periodicCheck, &Timer::timeout, this, &UpdateService::runCheckInBackground);
}

UpdateService::~UpdateService() = default;

std::shared_ptr<UpdateService> UpdateService::create() { return create(Options()); }

std::shared_ptr<UpdateService> UpdateService::create(Options options) {
    return std::shared_ptr<UpdateService>(new UpdateService(std::move(options)));
}

std::shared_ptr<UpdateService> UpdateService::registered() { return Services::instance().get<UpdateService>(); }

std::shared_ptr<UpdateService> UpdateService::registerPermanent(std::shared_ptr<UpdateService> service) {
    auto registered = Services::instance().put<UpdateService>(std::move(service));
    registered->start();
    return registered;
}

void UpdateService::start() {
    // Where the system's package manager updates the program there is nothing to poll.
    if (!m_installsHere)
        return;
    m_firstCheck->start(kFirstCheckDelayMs);
    m_periodicCheck->startPeriodic(kCheckPeriodMs);
}

void UpdateService::close() {
    m_firstCheck->stop();
    m_periodicCheck->stop();
}

bool UpdateService::timersActive() const { return m_firstCheck->isActive() || m_periodicCheck->isActive(); }

void UpdateService::runCheckInBackground() {
    auto task = [](std::shared_ptr<UpdateService> self) -> QCoro::Task<void> {
        auto checking = self->check();
        co_await std::move(checking);
    };
    spawn(task(shared_from_this()));
}

// ---- state -------------------------------------------------------------------

QVariantMap UpdateService::availableMap() const { return m_available ? m_available->toMap() : QVariantMap(); }

void UpdateService::setAvailable(std::optional<UpdateInfo> info) {
    if (m_available == info)
        return;
    m_available = std::move(info);
    Q_EMIT availableChanged();
}

void UpdateService::setDownloading(bool on) {
    if (m_downloading == on)
        return;
    m_downloading = on;
    Q_EMIT downloadingChanged();
}

void UpdateService::setDownloaded(const QString &path) {
    if (m_downloaded == path)
        return;
    m_downloaded = path;
    Q_EMIT downloadedChanged();
}

QString UpdateService::feedUrl() const {
    if (!m_options.feedUrl.isEmpty())
        return m_options.feedUrl;
    return EnvConfig::websiteBaseUrl() + QString::fromLatin1(kFeedPath);
}

QString UpdateService::downloadDir() const {
    if (!m_options.downloadDir.isEmpty())
        return m_options.downloadDir;
    return QDir(platform::productLocalDir()).filePath(QStringLiteral("updates"));
}

QString UpdateService::installerPath(const QString &version) const {
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._+-]"));
    QString safe = version;
    safe.replace(unsafe, QStringLiteral("_"));
    return QDir(downloadDir()).filePath(QStringLiteral("QuillmereSetup-") + safe + QStringLiteral(".exe"));
}

// ---- feed --------------------------------------------------------------------

bool UpdateService::isNewer(const QString &offered, const QString &running) {
    const QList<qint64> a = versionParts(offered);
    const QList<qint64> b = versionParts(running);
    const qsizetype n = std::max(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const qint64 x = i < a.size() ? a[i] : 0;
        const qint64 y = i < b.size() ? b[i] : 0;
        if (x != y)
            return x > y;
    }
    return false;
}

std::optional<QByteArray> UpdateService::canonicalFeedMessage(const QString &version, const QString &url,
                                                              const QString &sha256, const QString &notes) {
    if (hasLineBreak(version) || hasLineBreak(url) || hasLineBreak(sha256))
        return std::nullopt;
    const QStringList lines = {QString::fromLatin1(kFeedFormatLine),
                               QString::fromLatin1(kPlatformLine),
                               version,
                               url,
                               sha256.toLower(),
                               notes};
    return lines.join(QLatin1Char('\n')).toUtf8();
}

std::optional<UpdateInfo> UpdateService::verifySignedFeed(const QString &feedText, const QString &publicKeyBase64) {
    const std::optional<QVariantMap> json = qm::json::decodeMap(feedText.toUtf8());
    if (!json)
        return std::nullopt;
    const std::optional<UpdateInfo> info = UpdateInfo::fromJson(*json);
    if (!info)
        return std::nullopt;

    static const QRegularExpression hex64(QStringLiteral("\\A[0-9a-f]{64}\\z"));
    if (!hex64.match(info->sha256).hasMatch())
        return std::nullopt;

    const QUrl url(info->url, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return std::nullopt;

    const QVariant signatureValue = json->value(QStringLiteral("signature"));
    if (signatureValue.typeId() != QMetaType::QString)
        return std::nullopt;
    const QByteArray signatureText = signatureValue.toString().trimmed().toLatin1();
    if (signatureText.isEmpty())
        return std::nullopt;
    const auto signature = QByteArray::fromBase64Encoding(signatureText, QByteArray::AbortOnBase64DecodingErrors);
    const auto key =
        QByteArray::fromBase64Encoding(publicKeyBase64.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!signature || signature.decoded.size() != 64 || !key || key.decoded.size() != 32)
        return std::nullopt;

    const std::optional<QByteArray> message = canonicalFeedMessage(info->version, info->url, info->sha256, info->notes);
    if (!message)
        return std::nullopt;
    if (!ed25519Verifies(key.decoded, *message, signature.decoded))
        return std::nullopt;
    return info;
}

std::optional<UpdateInfo> UpdateService::verifySignedFeed(const QString &feedText) const {
    return verifySignedFeed(feedText, m_options.publicKeyBase64);
}

QString UpdateService::fileSha256(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

QCoro::Task<std::optional<UpdateInfo>> UpdateService::fetchFeed() {
    const QUrl address(feedUrl());
    std::optional<HttpFetchResult> response;
    try {
        auto fetching = httpGet(address, kFeedTimeoutMs);
        response = co_await std::move(fetching);
    } catch (...) {
        log::devLog(kLogChannel,
                    QString::fromUtf8("Update feed fetch failed: ") + log::describe(std::current_exception()));
    }
    if (!response || response->statusCode != 200)
        co_return std::nullopt;
    std::optional<UpdateInfo> info = verifySignedFeed(QString::fromUtf8(response->body));
    if (!info)
        log::devLog(kLogChannel, QString::fromUtf8("Update feed refused (fields or signature)"));
    co_return info;
}

// ---- check, download, install -------------------------------------------------

QCoro::Task<std::optional<UpdateInfo>> UpdateService::check() {
    auto keep = shared_from_this();
    if (!m_installsHere)
        co_return std::nullopt;
    if (!m_downloaded.isEmpty()) {
        std::optional<UpdateInfo> current = m_available;
        co_return current;
    }
    auto fetching = fetchFeed();
    std::optional<UpdateInfo> info = co_await std::move(fetching);
    if (!info || !isNewer(info->version, m_options.runningVersion))
        co_return std::nullopt;
    setAvailable(info);
    spawn(download(*info));
    co_return info;
}

QCoro::Task<void> UpdateService::download(UpdateInfo info) {
    auto keep = shared_from_this();
    if (m_downloading || !m_installsHere)
        co_return;
    setDownloading(true);
    try {
        platform::makePrivateFolder(downloadDir());
        platform::narrowToOwner(downloadDir());
        const QString path = installerPath(info.version);
        const QString expected = info.sha256;
        bool done = false;
        if (QFileInfo::exists(path)) {
            auto hashing = [path] { return fileSha256(path); };
            const QString existing = co_await runOnWorker(std::move(hashing));
            if (existing == expected) {
                setDownloaded(path);
                done = true;
            }
        }
        if (!done) {
            // Owner-only before any byte of the installer is written; in place only once
            // the disk has all of it (a full disk leaves no cut installer behind).
            platform::DurableFileWriter file(path,
                                             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            const platform::FileOutcome opened = file.begin();
            if (!opened.ok())
                log::devLog(kLogChannel, QString::fromUtf8("Installer not written: ") + opened.reason);
            if (opened.ok()) {
                QUrl address(info.url);
                if (m_options.downloadAddress)
                    address = m_options.downloadAddress(address);
                auto fetching = httpGet(address, kDownloadTimeoutMs, &file);
                const HttpFetchResult response = co_await std::move(fetching);
                platform::FileOutcome written = file.outcome();
                if (response.statusCode == 200 && written.ok()) {
                    auto committing = runOnWorker([&file] { return file.commit(); });
                    written = co_await std::move(committing);
                } else {
                    file.cancel();
                }
                if (!written.ok()) {
                    log::devLog(kLogChannel, QString::fromUtf8("Installer not written: ") + written.reason);
                    if (written.diskFull())
                        DiskSpaceWatch::instance().noteRefusedWrite();
                }
                if (response.statusCode == 200 && written.ok()) {
                    auto hashing = [path] { return fileSha256(path); };
                    const QString actual = co_await runOnWorker(std::move(hashing));
                    if (actual == expected) {
                        setDownloaded(path);
                    } else {
                        log::devLog(kLogChannel, QString::fromUtf8("Installer digest mismatch; deleted"));
                        QFile::remove(path);
                    }
                }
            }
        }
    } catch (...) {
        log::devLog(kLogChannel,
                    QString::fromUtf8("Installer download failed: ") + log::describe(std::current_exception()));
    }
    setDownloading(false);
}

QCoro::Task<bool> UpdateService::installNow() {
    auto keep = shared_from_this();
    if (!m_installsHere || m_downloaded.isEmpty() || !m_available)
        co_return false;
    const QString path = m_downloaded;
    const QString expected = m_available->sha256;
    if (!QFileInfo::exists(path)) {
        setDownloaded(QString());
        co_return false;
    }
    auto hashing = [path] { return fileSha256(path); };
    const QString actual = co_await runOnWorker(std::move(hashing));
    if (actual != expected) {
        setDownloaded(QString());
        QFile::remove(path);
        co_return false;
    }
    const QStringList arguments = {QString::fromUtf8("/SILENT"), QString::fromUtf8("/NORESTART"),
                                   QString::fromUtf8("/RESTARTAPPLICATIONS")};
    if (!m_options.startInstaller(path, arguments))
        co_return false;
    co_await qm::delay(kExitDelayMs);
    m_options.exitApplication();
    co_return true;
}

} // namespace qm
