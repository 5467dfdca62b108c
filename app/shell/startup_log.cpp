#include "startup_log.h"

#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "platform/documents/document_store.h"
#include "platform/log_folder.h"
#include "platform/paths.h"
#include "platform/report/data_report.h"

#include <QDir>
#include <QFileInfo>

#include <exception>
#include <stdexcept>

namespace qm {

QString StartupLog::path() { return platform::productLogPath(QStringLiteral("startup.log")); }

void StartupLog::note(const QString &message) {
    try {
        platform::makePrivateFile(path());
        DiagnosticFile::Options options;
        options.time = DiagnosticFile::TimeForm::LocalIso;
        options.separator = QStringLiteral("  ");
        DiagnosticFile(path(), options).append(message);
    } catch (...) {
    }
}

qint64 StartupLog::roundedMiB(qint64 bytes) { return (bytes + kMiB / 2) / kMiB; }

QCoro::Task<void> StartupLog::boundDocumentStoreOnDesktop(QString folder, StoreRole role, qint64 ceilingBytes) {
    if (platform::localAppDataDir().isEmpty() && qEnvironmentVariable("HOME").isEmpty())
        co_return;
    if (!QFileInfo(folder).isDir())
        co_return;
    try {
        // The embedded store is measured in full, for the storage card.
        const qint64 stopAbove = role == StoreRole::Embedded ? -1 : ceilingBytes;
        auto measure = [folder, stopAbove] { return platform::DocumentStore::folderSizeBytes(folder, stopAbove); };
        const qint64 total = co_await runOnWorker(std::move(measure));
        const QString mb = QString::number(roundedMiB(ceilingBytes));
        if (role == StoreRole::Embedded) {
            // The embedded store holds the person's only copy of their data: it is
            // never deleted for its size. Past the ceiling the storage card says so.
            platform::DataReport::instance().setStoreSize(total, ceilingBytes);
            if (total > ceilingBytes)
                note(QString::fromUtf8("document store ") + QString::number(roundedMiB(total)) +
                     QString::fromUtf8(" MB — over the ") + mb +
                     QString::fromUtf8(" MB mark; kept (it holds the only copy), the storage card tells it"));
            else
                note(QString::fromUtf8("document store ") + QString::number(roundedMiB(total)) +
                     QString::fromUtf8(" MB — under the ") + mb + QString::fromUtf8(" MB mark, kept"));
            co_return;
        }
        if (total > ceilingBytes) {
            auto remove = [folder] { return platform::DocumentStore::deleteFolder(folder); };
            const bool gone = co_await runOnWorker(std::move(remove));
            if (!gone)
                throw std::runtime_error("could not delete " + folder.toStdString());
            note(QString::fromUtf8("firestore store exceeded ") + mb + QString::fromUtf8(" MB (") +
                 QString::number(roundedMiB(total)) +
                 QString::fromUtf8("+ MB) — CLEARED; it is a cache and the SDK LRU does not collect it on this "
                                   "platform"));
        } else {
            note(QString::fromUtf8("firestore store ") + QString::number(roundedMiB(total)) +
                 QString::fromUtf8(" MB — under the ") + mb + QString::fromUtf8(" MB ceiling, kept"));
        }
    } catch (const std::exception &e) {
        note(QString::fromUtf8("firestore store check failed: ") + QString::fromUtf8(e.what()));
    }
}

void StartupLog::boundDocumentCache(platform::DocumentStore &store) {
    try {
        store.setCacheSizeBytes(kCacheSizeBytes);
        note(QStringLiteral("firestore cache ceiling = ") + QString::number(store.cacheSizeBytes()) +
             QStringLiteral(" bytes (persistence ") +
             (store.persistenceEnabled() ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char(')'));
    } catch (const std::exception &e) {
        note(QStringLiteral("FAILED to bound the Firestore cache: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace qm
