#pragma once
// Name lists kept in the settings box (switched-off entries, entries seen before). Before
// the box is open, and for a box that cannot be opened, the caller's own copy stands in.

#include "platform/kv/settings_box.h"
#include "platform/platform.h"

#include <QStringList>

namespace qm::settings {

// The list under key, or fallback while the box is not open.
inline QStringList storedList(const char *key, const QStringList &fallback) {
    platform::SettingsBox &box = platform::Platform::instance().settings();
    if (!box.isOpen())
        return fallback;
    return box.get(QString::fromLatin1(key)).toStringList();
}

// Keeps value as the caller's copy and, once the box is open, under key.
inline void storeList(const char *key, const QStringList &value, QStringList &fallback) {
    fallback = value;
    platform::SettingsBox &box = platform::Platform::instance().settings();
    if (box.isOpen())
        box.put(QString::fromLatin1(key), value);
}

} // namespace qm::settings
