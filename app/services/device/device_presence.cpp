#include "services/device/device_presence.h"

namespace qm {

namespace {
QString &currentId() {
    static QString id;
    return id;
}
} // namespace

QString DevicePresence::id() { return currentId(); }

void DevicePresence::setId(const QString &id) { currentId() = id.trimmed(); }

} // namespace qm
