#pragma once
// Start-up diagnostics: "startup.log" in the product folder (no size limit, never
// rotated), one line per note: local ISO-8601 time with fractional seconds, two
// spaces, the message. And the bound on the document store's on-disk data, measured
// before the store is opened: a local cache of a remote store is deleted over 600 MiB
// (the remote store keeps the data); the embedded store, the person's only copy, is
// never deleted: its size goes to the data report and, past 600 MiB, the storage card
// says so.

#include <QString>

#include <qcoro/qcorotask.h>

namespace qm::platform {
class DocumentStore;
}

namespace qm {

class StartupLog {
public:
    static constexpr qint64 kStoreCeilingBytes = 629'145'600; // 600 MiB
    static constexpr qint64 kCacheSizeBytes = 104'857'600;    // 100 MiB
    static constexpr qint64 kMiB = 1'048'576;

    // <product folder>/startup.log.
    static QString path();
    // Appends one line; never fails.
    static void note(const QString &message);

    // What the store's folder holds.
    enum class StoreRole {
        Embedded,    // the embedded store: the only copy of the person's data
        RemoteCache, // a local cache of a remote store
    };
    // Measures the store's folder, noting the outcome; a remote store's cache over the
    // ceiling is deleted, the embedded store never is (its size and the ceiling go to
    // the data report). Skipped without a note when neither the local application data
    // folder nor HOME is known, or when the folder does not exist. Never fails.
    static QCoro::Task<void> boundDocumentStoreOnDesktop(QString folder, StoreRole role = StoreRole::Embedded,
                                                         qint64 ceilingBytes = kStoreCeilingBytes);
    // Sets the store's cache size to 100 MiB and notes the setting it reports.
    static void boundDocumentCache(platform::DocumentStore &store);

    // A byte count in whole MiB, halves rounded away from zero.
    static qint64 roundedMiB(qint64 bytes);
};

} // namespace qm
