#pragma once
// One device of the person's roster as the backend last reported it on the device
// channel.

#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace qm {

struct QmDevice {
    QString id;
    QString name = QStringLiteral("Unknown device");
    QStringList ids; // other ids of the same device
    QString machineId;
    QVariantMap facts; // the host facts the device reported (plus "inUse" from the backend)
    QStringList kinds; // the kinds of work the device is picked for: "turn", "render"
    QString platform = QStringLiteral("unknown");
    QString form = QStringLiteral("desktop");
    QStringList apps;
    qint64 skills = 0;
    bool target = false;
    bool isSelf = false;
    QStringList services;
    QStringList capabilities;

    // Reads one roster entry. selfId is this computer's device id (for isSelf). Missing
    // or mistyped values take their defaults; "version" is read past and not kept.
    static QmDevice fromJson(const QVariantMap &map, const QString &selfId);

    // Whether this record is the computer with that device id or machine id.
    bool isThisMachine(const QString &deviceId, const QString &machine) const;

    // The device offers the web editors ("open_editor" among its services and
    // capabilities).
    bool opensEditors() const;
    // The device can run activity cards: it says so ("activity_coordinator"), or it is
    // a desktop computer that opens editors and notifies the person.
    bool canCoordinateActivity() const;

    bool operator==(const QmDevice &) const = default;
};

} // namespace qm
