#pragma once
// This computer's identity on the device channel and the roster of the person's
// devices as the backend last reported it.
//
// The identity: a device id made once per installation ("qmd_", the time in
// microseconds and a hash, both in base 36) and kept under the settings-box key
// `qm_device_id`; the names this computer is shown by (host name, the name the person
// gave it, the person's nickname for it); the `device` object of the channel's
// `register` frame; and the computer the person chose as the target for agent work
// (`qm_device_target`, copied to the account's `preferredComputer`).
//
// The roster and the online flag are fed by the device channel client, which also
// installs the frame sender through which the target choice is sent while it is
// connected (this room sits below the client, so the client hands its sender down).

#include "services/device/presence/qm_device.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class DevicePresence : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kDeviceIdKey = "qm_device_id";
    static constexpr const char *kTargetKey = "qm_device_target";
    static constexpr const char *kPlatform = "linux";
    static constexpr const char *kForm = "desktop";

    // Sends one frame on the connected device channel; false when it was not sent.
    using FrameSender = std::function<bool(const QVariantMap &frame)>;
    // Saves the chosen target on the person's account.
    using TargetSaver = std::function<QCoro::Task<void>(QVariantMap choice)>;

    static DevicePresence &instance();

    // ---- identity ------------------------------------------------------------------
    // This computer's device id: read from the settings box, else made and stored
    // there. When the settings box is not open yet, a made id is kept for the process
    // only and stored once the box is open.
    static QString id();
    // Replaces the id for this process (tests); empty forgets it, so the next id()
    // reads the settings box again.
    static void setId(const QString &id);

    // The computer's name: its host name, else "This computer · " and the short id.
    static QString name();
    // The name shown for this computer: name() until resolveName() found the name the
    // person gave this computer.
    static QString displayName();
    // Looks this computer's name up once per process (the pretty host name that the
    // system settings show, else the host name); when it is not blank it becomes the
    // name and the display name. A failed or blank lookup is not retried; errors are
    // swallowed.
    static QCoro::Task<void> resolveName();
    // The person's nickname for this device, trimmed; empty when there is none or the
    // nicknames service is not registered.
    static QString nickname();
    // The nickname when there is one, else the display name.
    static QString label();
    // The host name, normalised.
    static QString machineId();
    // Trimmed, lower-cased, one trailing ".local" removed.
    static QString normaliseMachineName(const QString &name);
    static QString platform() { return QString::fromLatin1(kPlatform); }
    static QString form() { return QString::fromLatin1(kForm); }

    // The `device` object of the `register` frame: "id", "name" (the label),
    // "platform", "form", "version", "machineId".
    static QVariantMap registerPayload();
    // What a card run records as the computer that runs it: "id", "name",
    // "display_name", "machine_id".
    static QVariantMap executorIdentity();
    // Whether a device selector names this computer: blank matches; otherwise the
    // selector (trimmed, lower-cased) equals or begins one of the id, the names, the
    // label and the machine id.
    static bool matchesSelector(const QString &selector);

    // ---- target for agent work -----------------------------------------------------
    // The stored choice {"id", "name"}, or none.
    static std::optional<QVariantMap> chosenTarget();
    // Stores the device as the target, saves it on the account (not waited for) and
    // sends it; the result as resendTarget().
    static bool chooseTarget(const QmDevice &device);
    // Sends the stored choice as a `set_target` frame; false when there is no choice or
    // no connected channel.
    static bool resendTarget();
    // The channel client installs its sender while connected and removes it (nullptr)
    // when the connection ends.
    static void setFrameSender(FrameSender sender);
    static bool hasFrameSender();
    // Replaces the account writer of the target choice (tests); nullptr restores it.
    static void setTargetSaver(TargetSaver saver);

    // ---- roster --------------------------------------------------------------------
    const QList<QmDevice> &devices() const { return m_devices; }
    bool isOnline() const { return m_online; }
    void setOnline(bool online);
    // Puts a record of this computer into an empty roster.
    void seedSelf();
    // Replaces the roster from a `devices` frame's list in one step; elements that are
    // not objects are skipped.
    void applyRoster(const QVariantList &list);
    // The channel ended (or the person signed out): offline, roster emptied.
    void onDisconnected();

    // Where the pretty host name is read from (tests); empty restores /etc/machine-info.
    static void setMachineInfoPath(const QString &path);
    // Forgets the names, the once-per-process mark, the roster and the online flag
    // (tests).
    static void resetForTests();
    static void resetNamesForTests() { resetForTests(); }

Q_SIGNALS:
    void devicesChanged();
    void onlineChanged(bool online);
    void displayNameChanged();

private:
    DevicePresence() = default;

    QList<QmDevice> m_devices;
    bool m_online = false;
};

} // namespace qm
