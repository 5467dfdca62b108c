#pragma once
// Snapshots of what screens last showed, kept per account in the settings box
// ("snap:<uid or anon>:<key>"), so a screen can show its last known content at once.

#include <QString>
#include <QVariantMap>

#include <optional>

namespace qm {

class SnapCache {
public:
    // The "data" map stored under the key; none when there is none or it is unreadable.
    static std::optional<QVariantMap> read(const QString &key);
    // Stores {"savedAt": now in ms, "data": data}. Failures are logged and ignored.
    static void write(const QString &key, const QVariantMap &data);
    static QString fullKey(const QString &key);
};

} // namespace qm
