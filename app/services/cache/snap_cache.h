#pragma once
// Snapshots of what screens last showed, kept per account in the settings box
// ("snap:<uid or anon>:<key>"), so a screen can show its last known content at once.

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace qm {

class SnapCache {
public:
    // The "data" map stored under the key; none when there is none or it is unreadable.
    static std::optional<QVariantMap> read(const QString &key);
    // Stores {"savedAt": now in ms, "data": data}. Failures are logged and ignored.
    static void write(const QString &key, const QVariantMap &data);
    // A list of maps stored as {"items": [...]}; members that are not maps are skipped
    // on reading, and a snapshot without an "items" list reads as none.
    static void writeList(const QString &key, const QVariantList &items);
    static std::optional<QVariantList> readList(const QString &key);
    static void remove(const QString &key);
    static QString fullKey(const QString &key);
};

} // namespace qm
