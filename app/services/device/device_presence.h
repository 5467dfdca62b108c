#pragma once
// This computer's presence on the device channel: its device id and the name it is
// shown by.

#include <QString>

#include <qcoro/qcorotask.h>

namespace qm {

class DevicePresence {
public:
    // This computer's stable device id on the device channel; empty until the
    // device channel has given this computer one.
    static QString id();
    // Set by the device channel once it knows the id (empty clears it).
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

    // Where the pretty host name is read from (tests); empty restores /etc/machine-info.
    static void setMachineInfoPath(const QString &path);
    // Forgets the names and the once-per-process mark (tests).
    static void resetNamesForTests();
};

} // namespace qm
