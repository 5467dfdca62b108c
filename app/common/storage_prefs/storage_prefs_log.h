#pragma once
// The journal store's log lines (logger "StoragePrefs"): info and warnings go to the
// developer log, severe lines are printed.

#include <QString>

namespace qm::StoragePrefs::slog {
void info(const QString &message);
void warning(const QString &message);
void severe(const QString &message);
} // namespace qm::StoragePrefs::slog
