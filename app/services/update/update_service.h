#pragma once
// Signed self-update.
//
// The update feed ("/downloads/windows/appcast.json" on the website; the website's
// address is EnvConfig::websiteBaseUrl(), which QUILLMERE_WEBSITE_URL overrides) is
// trusted only when its Ed25519 signature verifies with the built-in public key.
// The signature covers six lines joined by single line feeds, UTF-8:
//
//     quillmere-update-feed-v1
//     windows
//     <version>
//     <url>
//     <sha256, lower case>
//     <notes, may be empty and may hold line feeds>
//
// A carriage return or line feed in the version, url or sha256 refuses the feed;
// the sha256 must be 64 hexadecimal digits and the url an https address.
//
// A newer version's installer is downloaded in the background into a private
// folder (owner-only permissions) under the product folder, its SHA-256 checked
// against the signed digest, checked again just before it is started, and started
// detached (argument vector, no shell) only when the person asks for the restart.
//
// Timers run on the process clock: the first check 90 s after start(), then one
// every 21,600 s until close().
//
// All of this happens only where the platform installs the program's own updates
// (platform::canInstallUpdates(), read when the service is made). Elsewhere (this
// Linux build, whose program comes from the system's package manager) the service
// stays idle: start() arms no timer, check() fetches nothing and gives nullopt,
// nothing is downloaded and installNow() gives false.

#include "foundation/version.h"
#include "services/update/update_info.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class Timer;

class UpdateService : public QObject, public std::enable_shared_from_this<UpdateService> {
    Q_OBJECT
    // The newer entry of the feed as {version, url, sha256, notes}; empty when none.
    Q_PROPERTY(QVariantMap available READ availableMap NOTIFY availableChanged)
    Q_PROPERTY(bool downloading READ downloading NOTIFY downloadingChanged)
    // The verified installer's path; empty when none.
    Q_PROPERTY(QString downloaded READ downloaded NOTIFY downloadedChanged)
    // Whether this platform installs the program's updates; false: the system's
    // package manager updates it, and the service does nothing.
    Q_PROPERTY(bool installsHere READ installsHere CONSTANT)

public:
    // The first line of the signed message; the feed's signer uses the same line.
    static constexpr const char *kFeedFormatLine = "quillmere-update-feed-v1";
    static constexpr const char *kPlatformLine = "windows";
    static constexpr const char *kFeedPath = "/downloads/windows/appcast.json";
    // Ed25519 public key (32 bytes, Base64) whose private half signs the feed.
    static constexpr const char *kBuiltInPublicKey = "5ky0wZFp7yMd4uZfd4wffAWPFPjUM4rsfImfgSHUOQI=";
    static constexpr const char *kRunningVersion = kProgramVersion;

    static constexpr qint64 kFirstCheckDelayMs = 90'000;
    static constexpr qint64 kCheckPeriodMs = 21'600'000;
    static constexpr qint64 kFeedTimeoutMs = 15'000;
    static constexpr qint64 kDownloadTimeoutMs = 600'000;
    static constexpr qint64 kExitDelayMs = 600;

    struct Options {
        // Base64 of the Ed25519 public key that verifies the feed.
        QString publicKeyBase64 = QString::fromLatin1(kBuiltInPublicKey);
        // The feed's address; empty: the website's address + kFeedPath.
        QString feedUrl;
        QString runningVersion = QString::fromLatin1(kRunningVersion);
        // Where installers are kept; empty: "<product folder>/updates".
        QString downloadDir;
        // Maps the installer's signed address to the address actually fetched.
        // Identity unless set (tests point the https address at a local server).
        std::function<QUrl(const QUrl &)> downloadAddress;
        // Starts the installer detached; default QProcess::startDetached (no shell).
        std::function<bool(const QString &program, const QStringList &arguments)> startInstaller;
        // Ends the process after the installer started; default QCoreApplication::exit(0).
        std::function<void()> exitApplication;
    };

    static std::shared_ptr<UpdateService> create();
    static std::shared_ptr<UpdateService> create(Options options);
    ~UpdateService() override;

    // The registered service (qm::Services); throws ServiceNotFound when none.
    static std::shared_ptr<UpdateService> registered();
    // Registers service as permanent in qm::Services and starts its timers.
    static std::shared_ptr<UpdateService> registerPermanent(std::shared_ptr<UpdateService> service);

    // Arms the first check (90 s) and the periodic check (every 21,600 s); nothing
    // where the platform does not install updates.
    void start();
    // Cancels the timers.
    void close();

    // Where the platform does not install updates: nullopt, without fetching.
    // With an installer already downloaded: the available info, without fetching.
    // Otherwise fetches and verifies the feed; when it offers a newer version, sets
    // available, starts the download in the background and gives the info.
    QCoro::Task<std::optional<UpdateInfo>> check();

    // Checks the downloaded installer against the signed digest once more and
    // starts it with "/SILENT" "/NORESTART" "/RESTARTAPPLICATIONS"; 600 ms later the
    // application exits with code 0. False when there is nothing verified to start
    // (a mismatching file is deleted and forgotten), it cannot be started or the
    // platform does not install updates.
    QCoro::Task<bool> installNow();

    // Whether offered is newer than running (dotted numbers; "+build" ignored).
    static bool isNewer(const QString &offered, const QString &running = QString::fromLatin1(kRunningVersion));

    // The six-line message the signature covers; nullopt when the version, url or
    // sha256 holds a carriage return or line feed.
    static std::optional<QByteArray> canonicalFeedMessage(const QString &version, const QString &url,
                                                          const QString &sha256, const QString &notes);
    // The feed's entry when its fields are sound and its signature verifies with
    // publicKeyBase64; nullopt otherwise.
    static std::optional<UpdateInfo> verifySignedFeed(const QString &feedText, const QString &publicKeyBase64);
    // The same with this service's key.
    std::optional<UpdateInfo> verifySignedFeed(const QString &feedText) const;

    // SHA-256 of a file as lower-case hex, read as a stream; "" when unreadable.
    static QString fileSha256(const QString &path);

    // The installer's path for a version (characters unsafe in a file name replaced).
    QString installerPath(const QString &version) const;
    QString feedUrl() const;
    QString downloadDir() const;

    std::optional<UpdateInfo> available() const { return m_available; }
    QVariantMap availableMap() const;
    bool downloading() const { return m_downloading; }
    QString downloaded() const { return m_downloaded; }
    bool installsHere() const { return m_installsHere; }
    bool timersActive() const;

Q_SIGNALS:
    void availableChanged();
    void downloadingChanged();
    void downloadedChanged();

private:
    explicit UpdateService(Options options);
    QCoro::Task<std::optional<UpdateInfo>> fetchFeed();
    QCoro::Task<void> download(UpdateInfo info);
    void setAvailable(std::optional<UpdateInfo> info);
    void setDownloading(bool on);
    void setDownloaded(const QString &path);
    void runCheckInBackground();

    Options m_options;
    bool m_installsHere = false;
    std::optional<UpdateInfo> m_available;
    bool m_downloading = false;
    QString m_downloaded;
    Timer *m_firstCheck = nullptr;
    Timer *m_periodicCheck = nullptr;
};

} // namespace qm
