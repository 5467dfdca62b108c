#include "services/device/presence/device_presence.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/local/computers/node_nicknames.h"
#include "services/update/update_service.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QSysInfo>

#include <exception>

namespace qm {

namespace {

struct Identity {
    std::optional<QString> id;
    bool idStored = false; // the cached id is in the settings box
    std::optional<QString> name;
    std::optional<QString> displayName;
    bool resolved = false;
    QString machineInfoPath;
    DevicePresence::FrameSender sender;
    DevicePresence::TargetSaver saver;
};

Identity &identity() {
    static Identity i;
    return i;
}

platform::SettingsBox *openSettings() {
    platform::SettingsBox &box = platform::Platform::instance().settings();
    return box.isOpen() ? &box : nullptr;
}

QString base36(quint64 value) { return QString::number(value, 36).toLower(); }

QString makeId() {
    // The time and a hash of where this process keeps the presence: two installations
    // that make their ids in the same microsecond still differ.
    const quint64 micros = static_cast<quint64>(Clock::instance().nowUs());
    const quint64 hash = qHash(reinterpret_cast<quintptr>(&DevicePresence::instance()),
                               static_cast<size_t>(QCoreApplication::applicationPid()));
    return QStringLiteral("qmd_") + base36(micros) + QLatin1Char('_') + base36(hash & 0xFFFFFFFFu);
}

QString shortId() {
    const QString id = DevicePresence::id();
    return id.size() < 5 ? id : id.right(4);
}

// PRETTY_HOSTNAME of a machine-info file (shell-style, optionally quoted), or "".
QString prettyHostName(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (!line.startsWith(QLatin1String("PRETTY_HOSTNAME=")))
            continue;
        QString value = line.mid(16).trimmed();
        if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        value.replace(QLatin1String("\\\""), QLatin1String("\""));
        return value.trimmed();
    }
    return {};
}

QCoro::Task<void> saveOnAccount(QVariantMap choice) {
    auto &platform = platform::Platform::instance();
    const auto user = platform.auth().currentUser();
    if (!user)
        co_return;
    try {
        QVariantMap fields;
        fields.insert(QStringLiteral("preferredComputer"), choice);
        co_await platform.documents().set(platform::DocumentStore::doc(QStringLiteral("users/") + user->uid), fields,
                                          platform::SetOptions::mergeAll());
    } catch (const std::exception &e) {
        // The local choice stays and is sent again at each registration.
        log::debug(QStringLiteral("device"),
                   QStringLiteral("target not saved on the account: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace

DevicePresence &DevicePresence::instance() {
    return StaticService<DevicePresence>::instance([] { return new DevicePresence(); });
}

QString DevicePresence::id() {
    Identity &i = identity();
    platform::SettingsBox *box = nullptr;
    try {
        box = openSettings();
    } catch (const std::exception &) {
        box = nullptr;
    }
    if (i.id && (i.idStored || !box))
        return *i.id;
    try {
        if (box) {
            const QVariant stored = box->get(QString::fromLatin1(kDeviceIdKey));
            if (stored.typeId() == QMetaType::QString && !stored.toString().trimmed().isEmpty()) {
                i.id = stored.toString().trimmed();
                i.idStored = true;
                return *i.id;
            }
        }
        if (!i.id)
            i.id = makeId();
        if (box) {
            box->put(QString::fromLatin1(kDeviceIdKey), *i.id);
            i.idStored = true;
        }
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("device"), QStringLiteral("device id not stored: ") + QString::fromUtf8(e.what()));
        if (!i.id)
            i.id = makeId();
    }
    return *i.id;
}

void DevicePresence::setId(const QString &id) {
    Identity &i = identity();
    const QString trimmed = id.trimmed();
    if (trimmed.isEmpty()) {
        i.id.reset();
        i.idStored = false;
    } else {
        i.id = trimmed;
        i.idStored = true; // an id given for the process is not written anywhere
    }
}

QString DevicePresence::name() {
    Identity &i = identity();
    if (!i.name) {
        try {
            const QString host = QSysInfo::machineHostName().trimmed();
            i.name = host.isEmpty() ? QStringLiteral("This computer \u00B7 ") + shortId() : host;
        } catch (...) {
            i.name = QStringLiteral("This device \u00B7 ") + shortId();
        }
    }
    return *i.name;
}

QString DevicePresence::displayName() {
    const Identity &i = identity();
    return i.displayName ? *i.displayName : name();
}

QCoro::Task<void> DevicePresence::resolveName() {
    Identity &i = identity();
    if (i.resolved)
        co_return;
    i.resolved = true; // before the lookup: a failed or blank lookup is not retried
    const QString path = i.machineInfoPath.isEmpty() ? QStringLiteral("/etc/machine-info") : i.machineInfoPath;
    try {
        // A few bytes from a local file and a system call: read in place, so no worker
        // thread is left running when the program ends right after start-up.
        const QString pretty = prettyHostName(path);
        const QString found = pretty.isEmpty() ? QSysInfo::machineHostName().trimmed() : pretty;
        if (!found.isEmpty()) {
            identity().name = found;
            identity().displayName = found;
            Q_EMIT instance().displayNameChanged();
        }
    } catch (...) {
        // The name stays as it was.
    }
}

QString DevicePresence::nickname() {
    try {
        if (!Services::instance().isRegistered<NodeNicknames>())
            return {};
        return Services::instance().get<NodeNicknames>()->displayDevice(id()).trimmed();
    } catch (...) {
        return {};
    }
}

QString DevicePresence::label() {
    const QString nick = nickname();
    return nick.isEmpty() ? displayName() : nick;
}

QString DevicePresence::machineId() {
    try {
        return normaliseMachineName(QSysInfo::machineHostName());
    } catch (...) {
        return {};
    }
}

QString DevicePresence::normaliseMachineName(const QString &name) {
    QString out = name.trimmed().toLower();
    if (out.endsWith(QLatin1String(".local")))
        out.chop(6);
    return out;
}

QVariantMap DevicePresence::registerPayload() {
    return QVariantMap{{QStringLiteral("id"), id()},
                       {QStringLiteral("name"), label()},
                       {QStringLiteral("platform"), platform()},
                       {QStringLiteral("form"), form()},
                       {QStringLiteral("version"), QString::fromLatin1(UpdateService::kRunningVersion)},
                       {QStringLiteral("machineId"), machineId()}};
}

QVariantMap DevicePresence::executorIdentity() {
    return QVariantMap{{QStringLiteral("id"), id()},
                       {QStringLiteral("name"), name()},
                       {QStringLiteral("display_name"), label()},
                       {QStringLiteral("machine_id"), machineId()}};
}

bool DevicePresence::matchesSelector(const QString &selector) {
    const QString s = selector.trimmed().toLower();
    if (s.isEmpty())
        return true;
    QSet<QString> candidates;
    for (const QString &value : {id(), name(), displayName(), label(), machineId()}) {
        const QString c = value.trimmed().toLower();
        if (!c.isEmpty())
            candidates.insert(c);
    }
    if (candidates.contains(s))
        return true;
    for (const QString &c : std::as_const(candidates)) {
        if (c.startsWith(s))
            return true;
    }
    return false;
}

std::optional<QVariantMap> DevicePresence::chosenTarget() {
    try {
        platform::SettingsBox *box = openSettings();
        if (!box)
            return std::nullopt;
        const QVariant stored = box->get(QString::fromLatin1(kTargetKey));
        if (!isMap(stored))
            return std::nullopt;
        const QVariantMap map = mapOf(stored);
        return QVariantMap{{QStringLiteral("id"), scalarText(map.value(QStringLiteral("id")))},
                           {QStringLiteral("name"), scalarText(map.value(QStringLiteral("name")))}};
    } catch (...) {
        return std::nullopt;
    }
}

bool DevicePresence::chooseTarget(const QmDevice &device) {
    const QVariantMap choice{{QStringLiteral("id"), device.id}, {QStringLiteral("name"), device.name}};
    try {
        if (platform::SettingsBox *box = openSettings())
            box->put(QString::fromLatin1(kTargetKey), choice);
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("device"), QStringLiteral("target not stored: ") + QString::fromUtf8(e.what()));
    }
    const Identity &i = identity();
    spawn(i.saver ? i.saver(choice) : saveOnAccount(choice));
    return resendTarget();
}

bool DevicePresence::resendTarget() {
    const std::optional<QVariantMap> choice = chosenTarget();
    if (!choice)
        return false;
    const FrameSender sender = identity().sender;
    if (!sender)
        return false;
    return sender(QVariantMap{{QStringLiteral("type"), QStringLiteral("set_target")},
                              {QStringLiteral("device"), choice->value(QStringLiteral("id"))},
                              {QStringLiteral("name"), choice->value(QStringLiteral("name"))}});
}

void DevicePresence::setFrameSender(FrameSender sender) { identity().sender = std::move(sender); }

bool DevicePresence::hasFrameSender() { return static_cast<bool>(identity().sender); }

void DevicePresence::setTargetSaver(TargetSaver saver) { identity().saver = std::move(saver); }

void DevicePresence::setOnline(bool online) {
    if (m_online == online)
        return;
    m_online = online;
    Q_EMIT onlineChanged(online);
}

void DevicePresence::seedSelf() {
    if (!m_devices.isEmpty())
        return;
    QmDevice self;
    self.id = id();
    self.name = name();
    self.platform = platform();
    self.form = form();
    self.target = true;
    self.isSelf = true;
    m_devices = {self};
    Q_EMIT devicesChanged();
}

void DevicePresence::applyRoster(const QVariantList &list) {
    const QString self = id();
    QList<QmDevice> roster;
    for (const QVariant &element : list) {
        if (!isMap(element))
            continue;
        try {
            roster.append(QmDevice::fromJson(mapOf(element), self));
        } catch (...) {
            // An entry that cannot be read is left out; the rest of the roster stands.
        }
    }
    m_devices = roster;
    Q_EMIT devicesChanged();
}

void DevicePresence::onDisconnected() {
    setOnline(false);
    if (!m_devices.isEmpty()) {
        m_devices.clear();
        Q_EMIT devicesChanged();
    }
}

void DevicePresence::setMachineInfoPath(const QString &path) { identity().machineInfoPath = path; }

void DevicePresence::resetForTests() {
    Identity &i = identity();
    const QString path = i.machineInfoPath;
    const std::optional<QString> id = i.id;
    const bool stored = i.idStored;
    i = Identity{};
    i.machineInfoPath = path;
    i.id = id;
    i.idStored = stored;
    DevicePresence &p = instance();
    p.m_devices.clear();
    p.m_online = false;
}

} // namespace qm
