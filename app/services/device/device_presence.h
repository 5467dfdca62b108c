#pragma once
// This computer's presence on the device channel.

#include <QString>

namespace qm {

class DevicePresence {
public:
    // This computer's stable device id on the device channel; empty until the
    // device channel has given this computer one.
    static QString id();
    // Set by the device channel once it knows the id (empty clears it).
    static void setId(const QString &id);
};

} // namespace qm
