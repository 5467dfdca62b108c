#pragma once
// This computer's own answer to what the person's other devices may make it do, and
// the approval choices kept on this computer. It lives in ~/.quillmere/device-policy.json
// so that nothing signed in elsewhere and nothing in the cloud can change it.
//
// The file is read once per process. Every change is made in memory, written at once
// (merged with whatever the file holds then, so values this process never changed
// keep what the file says) and announced on changed().
//
// An unreadable or malformed file fails closed: other devices get no access, the
// approval mode is ask, nothing is remembered, and the file is kept aside as a copy
// ("device-policy.json.unreadable") before anything is written over it.

#include "services/device/approvals/approval_policy.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

enum class DeviceProfile { workstation, appliance };
enum class CapabilityMode { off, ask, allow };
enum class DeviceTrust { trusted, ask, blocked };

QString deviceProfileName(DeviceProfile value);   // "workstation", "appliance"
QString capabilityModeName(CapabilityMode value); // "off", "ask", "allow"
QString deviceTrustName(DeviceTrust value);       // "trusted", "ask", "blocked"
// "DeviceProfile.workstation", "CapabilityMode.off", "DeviceTrust.ask".
QString qualifiedName(DeviceProfile value);
QString qualifiedName(CapabilityMode value);
QString qualifiedName(DeviceTrust value);
// File words, trimmed and in any case; none for other words.
std::optional<DeviceProfile> deviceProfileFromWord(const QString &word);
std::optional<CapabilityMode> capabilityModeFromWord(const QString &word);
std::optional<DeviceTrust> deviceTrustFromWord(const QString &word);

struct PolicyFileRead;

class DevicePolicy : public QObject {
    Q_OBJECT
public:
    // The lookup of the account-wide approval mode (none when it is not known).
    using AccountModeLookup = std::function<QCoro::Task<std::optional<ApprovalMode>>()>;

    static constexpr const char *kFolderName = ".quillmere";
    static constexpr const char *kFileName = "device-policy.json";
    static constexpr const char *kAsideSuffix = ".unreadable";
    static constexpr const char *kProfileEnv = "QUILLMERE_DEVICE_PROFILE";

    // The process-wide instance, created on first use.
    static DevicePolicy &instance();
    // Tests: drops the instance so the next use starts unloaded.
    static void resetForTests();

    // The policy file's path (creates the folder when missing).
    static QString filePath();

    // Reads the file once per process; concurrent callers share the one read.
    QCoro::Task<void> load();
    bool isLoaded() const { return m_loaded; }
    // Why the file could not be read at load (empty when it was read or was missing).
    QString loadError() const { return m_loadError; }
    // Where the unreadable file was kept aside (empty when nothing was).
    QString keptAsidePath() const { return m_keptAside; }

    DeviceProfile profile() const { return m_profile; }
    bool remoteEnabled() const { return m_remoteEnabled; }
    bool alwaysInstalls() const { return m_alwaysInstalls; }
    QStringList alwaysFolders() const { return m_alwaysFolders; }
    // The hosts the network gate always lets through ("networkHosts": the person edits
    // the list in the file; the program never changes it).
    QStringList networkHosts() const { return m_networkHosts; }
    QHash<QString, CapabilityMode> overrides() const { return m_capabilities; }
    QHash<QString, DeviceTrust> deviceTrusts() const { return m_devices; }
    // The always-answers in force, for the approval policy.
    RememberedAnswers remembered() const { return {m_alwaysFolders, m_alwaysInstalls}; }

    // The account mode when the lookup is installed and gives one, else the file's mode.
    // Ask while the file is unreadable.
    QCoro::Task<ApprovalMode> approvalModeNow();
    QCoro::Task<ApprovalMode> deviceFileApprovalMode();
    void setAccountModeLookup(AccountModeLookup lookup) { m_accountMode = std::move(lookup); }

    CapabilityMode effectiveMode(const QString &capability,
                                 const std::optional<QVariantMap> &requester = std::nullopt) const;
    DeviceTrust trustFor(const std::optional<QVariantMap> &requester) const;
    static QString requesterKey(const std::optional<QVariantMap> &requester);
    static bool requesterTaints(const std::optional<QVariantMap> &requester, DeviceTrust trust);
    QStringList filterAdvertised(const QStringList &names) const;

    QCoro::Task<void> setMode(QString capability, CapabilityMode mode);
    QCoro::Task<void> setApprovalMode(ApprovalMode mode);
    QCoro::Task<void> setDeviceTrust(QString key, DeviceTrust trust);
    QCoro::Task<void> setRemoteEnabled(bool enabled);
    QCoro::Task<void> setAlwaysInstalls(bool enabled);
    QCoro::Task<void> allowFolderAlways(QString folder);
    QCoro::Task<void> removeAlwaysFolder(QString folder);

    // Trim, "\" to "/", trailing separators dropped (a root keeps its "/"). Case kept.
    static QString folderKey(const QString &folder);

Q_SIGNALS:
    // One after every change, whether or not the write succeeded.
    void changed();

private:
    explicit DevicePolicy(QObject *parent = nullptr);

    QCoro::Task<void> doLoad();
    void applyRead(const PolicyFileRead &read);
    void applyFile(const QVariantMap &file);
    void failClosed(const QString &error, const QString &path);
    void save();
    void afterChange();
    static DeviceProfile defaultProfile();
    static bool applianceAllowsService(const QString &capability);

    DeviceProfile m_profile = DeviceProfile::workstation;
    bool m_remoteEnabled = true;
    ApprovalMode m_approvalMode = ApprovalMode::ask;
    QStringList m_alwaysFolders;
    bool m_alwaysInstalls = false;
    QStringList m_networkHosts;
    QHash<QString, CapabilityMode> m_capabilities;
    QHash<QString, DeviceTrust> m_devices;
    QSet<QString> m_changedTop;
    QSet<QString> m_changedCapabilities;
    QSet<QString> m_changedDevices;
    bool m_loaded = false;
    bool m_unreadable = false;
    QString m_loadError;
    QString m_keptAside;
    struct Loading;
    std::shared_ptr<Loading> m_loading;
    AccountModeLookup m_accountMode;
};

} // namespace qm
