#include "services/device/approvals/device_policy.h"

#include "platform/file_write.h"
#include "services/device/approvals/approval_policy.h"

#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <algorithm>

namespace qm {

// ---------------------------------------------------------------------------------
// Words

QString deviceProfileName(DeviceProfile value) {
    return value == DeviceProfile::appliance ? QStringLiteral("appliance") : QStringLiteral("workstation");
}

QString capabilityModeName(CapabilityMode value) {
    switch (value) {
    case CapabilityMode::off:
        return QStringLiteral("off");
    case CapabilityMode::ask:
        return QStringLiteral("ask");
    case CapabilityMode::allow:
        return QStringLiteral("allow");
    }
    return {};
}

QString deviceTrustName(DeviceTrust value) {
    switch (value) {
    case DeviceTrust::trusted:
        return QStringLiteral("trusted");
    case DeviceTrust::ask:
        return QStringLiteral("ask");
    case DeviceTrust::blocked:
        return QStringLiteral("blocked");
    }
    return {};
}

QString qualifiedName(DeviceProfile value) { return QStringLiteral("DeviceProfile.") + deviceProfileName(value); }
QString qualifiedName(CapabilityMode value) { return QStringLiteral("CapabilityMode.") + capabilityModeName(value); }
QString qualifiedName(DeviceTrust value) { return QStringLiteral("DeviceTrust.") + deviceTrustName(value); }

std::optional<DeviceProfile> deviceProfileFromWord(const QString &word) {
    const QString w = word.trimmed().toLower();
    if (w == QLatin1String("workstation"))
        return DeviceProfile::workstation;
    if (w == QLatin1String("appliance"))
        return DeviceProfile::appliance;
    return std::nullopt;
}

std::optional<CapabilityMode> capabilityModeFromWord(const QString &word) {
    const QString w = word.trimmed().toLower();
    if (w == QLatin1String("off") || w == QLatin1String("false"))
        return CapabilityMode::off;
    if (w == QLatin1String("ask"))
        return CapabilityMode::ask;
    if (w == QLatin1String("allow") || w == QLatin1String("true"))
        return CapabilityMode::allow;
    return std::nullopt;
}

std::optional<DeviceTrust> deviceTrustFromWord(const QString &word) {
    const QString w = word.trimmed().toLower();
    if (w == QLatin1String("trusted") || w == QLatin1String("trust"))
        return DeviceTrust::trusted;
    if (w == QLatin1String("ask"))
        return DeviceTrust::ask;
    if (w == QLatin1String("blocked") || w == QLatin1String("block"))
        return DeviceTrust::blocked;
    return std::nullopt;
}

namespace {

const QString kNote = QStringLiteral("Written by Quillmere on this computer. It controls what your OTHER devices may "
                                     "ask this machine to do. Nothing in the cloud can change it.");

const QStringList &deviceKinds() {
    static const QStringList kinds{QStringLiteral("phone"),      QStringLiteral("watch"),   QStringLiteral("web"),
                                   QStringLiteral("automation"), QStringLiteral("desktop"), QStringLiteral("app")};
    return kinds;
}

// The text form of a JSON value: a text as it is, numbers and booleans as written.
QString textForm(const QJsonValue &value) {
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = value.toDouble();
        return d == static_cast<double>(static_cast<qint64>(d)) ? QString::number(static_cast<qint64>(d))
                                                                : QString::number(d);
    }
    default:
        return {};
    }
}

// A requester description's flag: a boolean, or its words "true" / "false".
std::optional<bool> flagOf(const QVariantMap &requester, const QString &key) {
    const QVariant value = requester.value(key);
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() == QMetaType::QString) {
        const QString w = value.toString().trimmed().toLower();
        if (w == QLatin1String("true"))
            return true;
        if (w == QLatin1String("false"))
            return false;
    }
    return std::nullopt;
}

QString lowerTrimmed(const QVariantMap &map, const QString &key) {
    const QVariant value = map.value(key);
    return value.typeId() == QMetaType::QString ? value.toString().trimmed().toLower() : QString();
}

} // namespace

struct PolicyFileRead {
    QString path;
    bool exists = false;
    QByteArray bytes;
    QString error; // the file (or its folder) could not be read
};

namespace {

PolicyFileRead readPolicyFile() {
    PolicyFileRead out;
    out.path = DevicePolicy::filePath();
    if (out.path.isEmpty()) {
        out.error = QStringLiteral("the folder ~/.quillmere could not be made");
        return out;
    }
    QFile file(out.path);
    if (!file.exists())
        return out;
    out.exists = true;
    if (!file.open(QIODevice::ReadOnly)) {
        out.error = file.errorString();
        return out;
    }
    out.bytes = file.readAll();
    return out;
}

// Decodes the file's text; the object, or an error.
std::optional<QJsonObject> decodeObject(const QByteArray &bytes, QString *error) {
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = QStringLiteral("malformed JSON at offset %1: %2").arg(parseError.offset).arg(parseError.errorString());
        return std::nullopt;
    }
    if (!doc.isObject()) {
        *error = QStringLiteral("the file does not hold a JSON object");
        return std::nullopt;
    }
    return doc.object();
}

// Copies an unreadable file next to itself so that nothing in it is lost when the
// policy is written again. Gives the copy's path, or empty when copying failed.
QString keepAside(const QString &path) {
    QString aside = path + QString::fromUtf8(DevicePolicy::kAsideSuffix);
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = path + QString::fromUtf8(DevicePolicy::kAsideSuffix) + QLatin1Char('-') + QString::number(n);
    return QFile::copy(path, aside) ? aside : QString();
}

QByteArray jsonScalar(const QJsonValue &value) {
    // A one-element array gives the value's exact JSON text between the brackets.
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2);
}

QByteArray jsonObjectText(const QJsonObject &object) {
    if (object.isEmpty())
        return "{}";
    QByteArray out = "{\n";
    const QStringList keys = object.keys();
    for (qsizetype i = 0; i < keys.size(); ++i) {
        out += "    " + jsonScalar(QJsonValue(keys[i])) + ": " + jsonScalar(object.value(keys[i]));
        out += i + 1 < keys.size() ? ",\n" : "\n";
    }
    out += "  }";
    return out;
}

QByteArray jsonArrayText(const QStringList &items) {
    if (items.isEmpty())
        return "[]";
    QByteArray out = "[\n";
    for (qsizetype i = 0; i < items.size(); ++i) {
        out += "    " + jsonScalar(QJsonValue(items[i]));
        out += i + 1 < items.size() ? ",\n" : "\n";
    }
    out += "  ]";
    return out;
}

} // namespace

struct DevicePolicy::Loading {
    Completer<void> done;
};

DevicePolicy::DevicePolicy(QObject *parent) : QObject(parent) { m_profile = defaultProfile(); }

DevicePolicy &DevicePolicy::instance() {
    // A test that starts over lets the old instance finish its loop turn first.
    return StaticService<DevicePolicy>::instance([] { return deletedLater(new DevicePolicy()); });
}

void DevicePolicy::resetForTests() { StaticService<DevicePolicy>::resetInstanceForTests(); }

QString DevicePolicy::filePath() {
    QString home = platform::homeDir();
    if (home.isEmpty())
        home = QDir::currentPath();
    // The agent's folder holds its policy and tool-server settings (which may carry keys):
    // owner-only, and narrowed when an older install made it wider.
    const QString folder = QDir(home).filePath(QString::fromUtf8(kFolderName));
    if (!platform::makePrivateFolder(folder) || !platform::narrowToOwner(folder))
        return {};
    return QDir(folder).filePath(QString::fromUtf8(kFileName));
}

DeviceProfile DevicePolicy::defaultProfile() {
    return qEnvironmentVariable(kProfileEnv).trimmed().toLower() == QLatin1String("appliance")
               ? DeviceProfile::appliance
               : DeviceProfile::workstation;
}

bool DevicePolicy::applianceAllowsService(const QString &capability) {
    static const QStringList services{QStringLiteral("library_search"),     QStringLiteral("library_thumb"),
                                      QStringLiteral("render_composition"), QStringLiteral("export_project"),
                                      QStringLiteral("notify_user"),        QStringLiteral("list_blocks")};
    return services.contains(capability) || capability.endsWith(QLatin1String("_render"));
}

QString DevicePolicy::folderKey(const QString &folder) {
    QString out = folder.trimmed();
    out.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (out.size() > 1 && out.endsWith(QLatin1Char('/')))
        out.chop(1);
    return out;
}

// ---------------------------------------------------------------------------------
// Loading

QCoro::Task<void> DevicePolicy::load() {
    if (m_loaded)
        co_return;
    if (m_loading) {
        std::shared_ptr<Loading> loading = m_loading;
        auto waiting = loading->done.future();
        co_await std::move(waiting);
        co_return;
    }
    std::shared_ptr<Loading> loading = std::make_shared<Loading>();
    m_loading = loading;
    try {
        auto reading = doLoad();
        co_await std::move(reading);
    } catch (const std::exception &e) {
        failClosed(QString::fromUtf8(e.what()), QString());
    }
    m_loaded = true;
    m_loading.reset();
    loading->done.complete();
}

QCoro::Task<void> DevicePolicy::doLoad() {
    m_profile = defaultProfile();
    auto job = [] { return readPolicyFile(); };
    const PolicyFileRead read = co_await runOnWorker(std::move(job));
    applyRead(read);
}

void DevicePolicy::applyRead(const PolicyFileRead &read) {
    if (!read.error.isEmpty()) {
        failClosed(read.error, read.exists ? read.path : QString());
        return;
    }
    if (!read.exists)
        return;
    QString error;
    const std::optional<QJsonObject> object = decodeObject(read.bytes, &error);
    if (!object) {
        failClosed(error, read.path);
        return;
    }
    const QJsonValue profile = object->value(QStringLiteral("profile"));
    if (!profile.isUndefined() && !profile.isNull() && !profile.isString()) {
        failClosed(QStringLiteral("\"profile\" is not a text"), read.path);
        return;
    }
    applyFile(object->toVariantMap());
    // The typed values are read from the JSON object itself (a QVariant loses the
    // difference between false and "false" in places).
    const QJsonValue remote = object->value(QStringLiteral("remoteEnabled"));
    // Only JSON true (or no value at all) lets other devices in.
    m_remoteEnabled = remote.isUndefined() || (remote.isBool() && remote.toBool());
    const QJsonValue installs = object->value(QStringLiteral("alwaysInstalls"));
    m_alwaysInstalls = installs.isBool() && installs.toBool();
    const QJsonValue capabilities = object->value(QStringLiteral("capabilities"));
    if (capabilities.isObject()) {
        const QJsonObject caps = capabilities.toObject();
        for (auto it = caps.begin(); it != caps.end(); ++it) {
            const std::optional<CapabilityMode> mode = capabilityModeFromWord(textForm(it.value()));
            // A word the policy does not know asks rather than falling to the default.
            m_capabilities.insert(it.key(), mode.value_or(CapabilityMode::ask));
        }
    }
    const QJsonValue devices = object->value(QStringLiteral("devices"));
    if (devices.isObject()) {
        const QJsonObject held = devices.toObject();
        for (auto it = held.begin(); it != held.end(); ++it) {
            const std::optional<DeviceTrust> trust = deviceTrustFromWord(textForm(it.value()));
            m_devices.insert(it.key().toLower(), trust.value_or(DeviceTrust::ask));
        }
    }
}

void DevicePolicy::applyFile(const QVariantMap &file) {
    if (const auto profile = deviceProfileFromWord(file.value(QStringLiteral("profile")).toString()))
        m_profile = *profile;
    const QVariant mode = file.value(QStringLiteral("approvalMode"));
    m_approvalMode = approvalModeFromName(mode.typeId() == QMetaType::Bool ? QString() : mode.toString());
    m_alwaysFolders.clear();
    const QVariant folders = file.value(QStringLiteral("alwaysFolders"));
    if (folders.typeId() == QMetaType::QVariantList) {
        for (const QVariant &item : folders.toList()) {
            if (item.typeId() == QMetaType::QString && !item.toString().trimmed().isEmpty())
                m_alwaysFolders.append(item.toString());
        }
    }
    m_networkHosts.clear();
    const QVariant hosts = file.value(QStringLiteral("networkHosts"));
    if (hosts.typeId() == QMetaType::QVariantList) {
        for (const QVariant &item : hosts.toList()) {
            if (item.typeId() == QMetaType::QString && !item.toString().trimmed().isEmpty())
                m_networkHosts.append(item.toString().trimmed());
        }
    }
}

void DevicePolicy::failClosed(const QString &error, const QString &path) {
    m_unreadable = true;
    m_remoteEnabled = false;
    m_capabilities.clear();
    m_devices.clear();
    m_approvalMode = ApprovalMode::ask;
    m_alwaysFolders.clear();
    m_alwaysInstalls = false;
    m_networkHosts.clear();
    m_loadError = error;
    if (!path.isEmpty())
        m_keptAside = keepAside(path);
    log::debug(QStringLiteral("[device-policy] unreadable, using ") + qualifiedName(m_profile) +
               QStringLiteral(" defaults: ") + error +
               (m_keptAside.isEmpty() ? QString() : QStringLiteral(" (kept as ") + m_keptAside + QLatin1Char(')')));
}

// ---------------------------------------------------------------------------------
// Saving

void DevicePolicy::save() {
    const QString path = filePath();
    if (path.isEmpty()) {
        log::debug(QStringLiteral("[device-policy] could not save: the folder ~/.quillmere could not be made"));
        return;
    }
    QJsonObject disk;
    QFile existing(path);
    if (existing.exists()) {
        QString error;
        std::optional<QJsonObject> decoded;
        if (existing.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = existing.readAll();
            existing.close();
            decoded = decodeObject(bytes, &error);
            // A file that became unreadable since it was loaded is kept aside before it
            // is replaced (one copy for the file found unreadable at load is enough).
            if (!decoded) {
                QFile asideCopy(m_keptAside);
                const bool sameAsKept =
                    !m_keptAside.isEmpty() && asideCopy.open(QIODevice::ReadOnly) && asideCopy.readAll() == bytes;
                if (!sameAsKept) {
                    const QString aside = keepAside(path);
                    if (aside.isEmpty()) {
                        log::debug(QStringLiteral("[device-policy] could not save: the unreadable file could not "
                                                  "be kept aside"));
                        return;
                    }
                    m_keptAside = aside;
                }
            }
        } else {
            log::debug(QStringLiteral("[device-policy] could not save: ") + existing.errorString());
            return;
        }
        if (decoded)
            disk = *decoded;
    }

    auto diskHas = [&disk](const char *key) {
        const QJsonValue v = disk.value(QString::fromUtf8(key));
        return !v.isUndefined() && !v.isNull();
    };
    auto keep = [&](const char *key) { return !m_changedTop.contains(QString::fromUtf8(key)) && diskHas(key); };

    const QJsonValue profile = keep("profile") ? QJsonValue(textForm(disk.value(QStringLiteral("profile"))))
                                               : QJsonValue(deviceProfileName(m_profile));
    const bool remote =
        keep("remoteEnabled") ? disk.value(QStringLiteral("remoteEnabled")).toBool(false) : m_remoteEnabled;
    const QString mode =
        keep("approvalMode") ? textForm(disk.value(QStringLiteral("approvalMode"))) : approvalModeName(m_approvalMode);
    QStringList folders;
    if (keep("alwaysFolders")) {
        for (const QJsonValue &item : disk.value(QStringLiteral("alwaysFolders")).toArray()) {
            if (item.isString())
                folders.append(item.toString());
        }
    } else {
        folders = m_alwaysFolders;
    }
    const bool installs =
        keep("alwaysInstalls") ? disk.value(QStringLiteral("alwaysInstalls")).toBool(false) : m_alwaysInstalls;
    // The person's own list: what the file holds now wins, the program never changes it.
    QStringList hosts = m_networkHosts;
    if (diskHas("networkHosts")) {
        hosts.clear();
        for (const QJsonValue &item : disk.value(QStringLiteral("networkHosts")).toArray()) {
            if (item.isString())
                hosts.append(item.toString());
        }
    }

    auto merged = [&disk](const QString &key, const QSet<QString> &changed, auto valueName) {
        QJsonObject out;
        const QJsonObject onDisk = disk.value(key).toObject();
        for (auto it = onDisk.begin(); it != onDisk.end(); ++it) {
            if (it.value().isString())
                out.insert(it.key(), it.value());
        }
        for (const QString &name : changed) {
            const std::optional<QString> value = valueName(name);
            if (value)
                out.insert(name, *value);
            else
                out.remove(name);
        }
        return out;
    };
    const QJsonObject capabilities = merged(
        QStringLiteral("capabilities"), m_changedCapabilities, [this](const QString &name) -> std::optional<QString> {
            const auto it = m_capabilities.constFind(name);
            return it == m_capabilities.constEnd() ? std::nullopt : std::optional<QString>(capabilityModeName(*it));
        });
    const QJsonObject devices =
        merged(QStringLiteral("devices"), m_changedDevices, [this](const QString &name) -> std::optional<QString> {
            const auto it = m_devices.constFind(name);
            return it == m_devices.constEnd() ? std::nullopt : std::optional<QString>(deviceTrustName(*it));
        });

    QByteArray text = "{\n";
    text += "  \"profile\": " + jsonScalar(profile) + ",\n";
    text += "  \"remoteEnabled\": " + jsonScalar(QJsonValue(remote)) + ",\n";
    text += "  \"approvalMode\": " + jsonScalar(QJsonValue(mode)) + ",\n";
    text += "  \"alwaysFolders\": " + jsonArrayText(folders) + ",\n";
    text += "  \"alwaysInstalls\": " + jsonScalar(QJsonValue(installs)) + ",\n";
    text += "  \"networkHosts\": " + jsonArrayText(hosts) + ",\n";
    text += "  \"capabilities\": " + jsonObjectText(capabilities) + ",\n";
    text += "  \"devices\": " + jsonObjectText(devices) + ",\n";
    text += "  \"_note\": " + jsonScalar(QJsonValue(kNote)) + "\n";
    text += "}\n";

    const platform::FileOutcome written = platform::writeFileDurably(path, text, platform::kOwnerOnlyFile);
    if (!written.ok()) {
        log::debug(QStringLiteral("[device-policy] could not save: ") + written.reason);
        return;
    }
    // The file is sound again.
    m_unreadable = false;
}

void DevicePolicy::afterChange() {
    save();
    Q_EMIT changed();
}

// ---------------------------------------------------------------------------------
// Reading

QCoro::Task<ApprovalMode> DevicePolicy::approvalModeNow() {
    auto loading = load();
    co_await std::move(loading);
    if (m_unreadable)
        co_return ApprovalMode::ask;
    if (m_accountMode) {
        AccountModeLookup lookup = m_accountMode;
        auto asking = lookup();
        const std::optional<ApprovalMode> account = co_await std::move(asking);
        if (account)
            co_return *account;
    }
    const ApprovalMode mode = m_approvalMode;
    co_return mode;
}

QCoro::Task<ApprovalMode> DevicePolicy::deviceFileApprovalMode() {
    auto loading = load();
    co_await std::move(loading);
    const ApprovalMode mode = m_approvalMode;
    co_return mode;
}

QString DevicePolicy::requesterKey(const std::optional<QVariantMap> &requester) {
    if (!requester)
        return QStringLiteral("app");
    const QString label = lowerTrimmed(*requester, QStringLiteral("label"));
    if (!label.isEmpty())
        return label;
    const QString kind = lowerTrimmed(*requester, QStringLiteral("kind"));
    if (!kind.isEmpty())
        return kind;
    return QStringLiteral("app");
}

DeviceTrust DevicePolicy::trustFor(const std::optional<QVariantMap> &requester) const {
    const QString kind = requester ? lowerTrimmed(*requester, QStringLiteral("kind")) : QString();
    if (!kind.isEmpty()) {
        const auto it = m_devices.constFind(kind);
        if (it != m_devices.constEnd())
            return *it;
    }
    const QString key = requesterKey(requester);
    const auto it = m_devices.constFind(key);
    if (it != m_devices.constEnd())
        return *it;
    const bool untrusted = requester && flagOf(*requester, QStringLiteral("trusted")) == false;
    const QString defaultKey = (untrusted && !kind.isEmpty()) ? kind : key;
    return (defaultKey == QLatin1String("watch") || defaultKey == QLatin1String("automation")) ? DeviceTrust::ask
                                                                                               : DeviceTrust::trusted;
}

bool DevicePolicy::requesterTaints(const std::optional<QVariantMap> &requester, DeviceTrust trust) {
    if (!requester)
        return false;
    const std::optional<bool> outside = flagOf(*requester, QStringLiteral("outside_words"));
    if (outside == true)
        return true;
    if (flagOf(*requester, QStringLiteral("trusted")) != false)
        return false;
    return !(outside == false && trust == DeviceTrust::trusted);
}

namespace {
// What another device may do to this workstation without the person confirming it
// here, unless the policy file says otherwise: everything but viewing and controlling
// the screen and running commands or scripts, which ask first.
bool workstationAsksFirst(const QString &capability) {
    static const QStringList asks{QStringLiteral("android_screen_open"),   QStringLiteral("android_screen_sources"),
                                  QStringLiteral("android_screen_answer"), QStringLiteral("android_screen_close"),
                                  QStringLiteral("run_command"),           QStringLiteral("run_python")};
    return asks.contains(capability);
}
} // namespace

CapabilityMode DevicePolicy::effectiveMode(const QString &capability,
                                           const std::optional<QVariantMap> &requester) const {
    if (!m_remoteEnabled)
        return CapabilityMode::off;
    const DeviceTrust trust = trustFor(requester);
    if (trust == DeviceTrust::blocked)
        return CapabilityMode::off;
    CapabilityMode mode;
    const auto own = m_capabilities.constFind(capability);
    if (own != m_capabilities.constEnd())
        mode = *own;
    else if (capability == QLatin1String("computer_use"))
        mode = CapabilityMode::off;
    else if (m_profile == DeviceProfile::appliance)
        mode = applianceAllowsService(capability) ? CapabilityMode::allow : CapabilityMode::off;
    else
        mode = workstationAsksFirst(capability) ? CapabilityMode::ask : CapabilityMode::allow;
    if (mode == CapabilityMode::off)
        return CapabilityMode::off;
    return (mode == CapabilityMode::ask || trust == DeviceTrust::ask) ? CapabilityMode::ask : CapabilityMode::allow;
}

QStringList DevicePolicy::filterAdvertised(const QStringList &names) const {
    QStringList out;
    for (const QString &name : names) {
        if (effectiveMode(name) != CapabilityMode::off)
            out.append(name);
    }
    return out;
}

// ---------------------------------------------------------------------------------
// Changing

QCoro::Task<void> DevicePolicy::setMode(QString capability, CapabilityMode mode) {
    auto loading = load();
    co_await std::move(loading);
    m_capabilities.insert(capability, mode);
    m_changedCapabilities.insert(capability);
    afterChange();
}

QCoro::Task<void> DevicePolicy::setApprovalMode(ApprovalMode mode) {
    auto loading = load();
    co_await std::move(loading);
    m_approvalMode = mode;
    m_changedTop.insert(QString::fromUtf8("approvalMode"));
    afterChange();
}

QCoro::Task<void> DevicePolicy::setDeviceTrust(QString key, DeviceTrust trust) {
    auto loading = load();
    co_await std::move(loading);
    const QString k = key.trimmed().toLower();
    if (deviceKinds().contains(k)) {
        const QStringList held = m_devices.keys();
        for (const QString &entry : held) {
            if (!deviceKinds().contains(entry)) {
                m_devices.remove(entry);
                m_changedDevices.insert(entry);
            }
        }
    }
    m_devices.insert(k, trust);
    m_changedDevices.insert(k);
    afterChange();
}

QCoro::Task<void> DevicePolicy::setRemoteEnabled(bool enabled) {
    auto loading = load();
    co_await std::move(loading);
    m_remoteEnabled = enabled;
    m_changedTop.insert(QString::fromUtf8("remoteEnabled"));
    afterChange();
}

QCoro::Task<void> DevicePolicy::setAlwaysInstalls(bool enabled) {
    auto loading = load();
    co_await std::move(loading);
    m_alwaysInstalls = enabled;
    m_changedTop.insert(QString::fromUtf8("alwaysInstalls"));
    afterChange();
}

QCoro::Task<void> DevicePolicy::allowFolderAlways(QString folder) {
    auto loading = load();
    co_await std::move(loading);
    const QString key = folderKey(folder);
    if (key.isEmpty())
        co_return;
    // Same folder by the approval key: POSIX paths keep their case, drive paths do not.
    const QString wanted = ApprovalPolicy::normalisePath(key);
    const bool listed = std::any_of(m_alwaysFolders.begin(), m_alwaysFolders.end(), [&wanted](const QString &f) {
        return ApprovalPolicy::normalisePath(folderKey(f)) == wanted;
    });
    if (!listed)
        m_alwaysFolders.append(key);
    m_changedTop.insert(QString::fromUtf8("alwaysFolders"));
    afterChange();
}

QCoro::Task<void> DevicePolicy::removeAlwaysFolder(QString folder) {
    auto loading = load();
    co_await std::move(loading);
    const QString wanted = ApprovalPolicy::normalisePath(folderKey(folder));
    m_alwaysFolders.removeIf(
        [&wanted](const QString &f) { return ApprovalPolicy::normalisePath(folderKey(f)) == wanted; });
    m_changedTop.insert(QString::fromUtf8("alwaysFolders"));
    afterChange();
}

} // namespace qm
