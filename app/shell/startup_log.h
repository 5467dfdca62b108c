#pragma once
// Start-up diagnostics: "startup.log" in the product folder (no size limit, never
// rotated), one line per note: local ISO-8601 time with fractional seconds, two
// spaces, the message. And the bound on the document store's on-disk data, which
// is measured and, over 600 MiB, deleted before the store is opened, because the
// store does not shrink its files by itself.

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

    // Measures the store's folder and deletes it when over the ceiling, noting the
    // outcome. Skipped without a note when neither the local application data folder
    // nor HOME is known, or when the folder does not exist. Never fails.
    static QCoro::Task<void> boundDocumentStoreOnDesktop(QString folder);
    // Sets the store's cache size to 100 MiB and notes the setting it reports.
    static void boundDocumentCache(platform::DocumentStore &store);

    // A byte count in whole MiB, halves rounded away from zero.
    static qint64 roundedMiB(qint64 bytes);
};

} // namespace qm
