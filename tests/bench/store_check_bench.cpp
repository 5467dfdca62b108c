// The start check of a big document store: a store of about N MB (first argument, 500 by
// default) is written in a temporary folder, then each depth of
// SqliteDocumentStore::checkFile is timed, as start-up runs them (on a worker; the
// window's start waits for the start depth only, the full depth runs after start).
//
//   cmake --build build --target qm_store_check_bench && build/bin/qm_store_check_bench 500
//
// The file is in the page cache when timed (it was just written); a cold disk is slower.
// Also times one sealed write of a document near the size limit, as the calling thread
// spends it (its encoding and sealing run on a worker).

#include "platform/documents/sqlite_document_store.h"

#include "support/await.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

using qm::platform::DocumentStore;
using qm::platform::SqliteDocumentStore;
using qm::platform::WriteOperation;

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int megabytes = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 500;
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/documents");
    const QByteArray key(32, 'k');
    {
        // Sealed, as the program keeps it: the check's look for sealed rows stops at the first.
        SqliteDocumentStore store(folder, nullptr, [key]() -> QCoro::Task<QByteArray> { co_return key; });
        const QString text(200 * 1024, QLatin1Char('w')); // about 200 KiB a document
        const int documents = megabytes * 5;
        for (int at = 0; at < documents;) {
            QList<WriteOperation> batch;
            for (int i = 0; i < 50 && at < documents; ++i, ++at)
                batch.append({WriteOperation::Kind::Set,
                              DocumentStore::doc(QStringLiteral("users/u1/notes/n%1").arg(at)),
                              {{QStringLiteral("text"), text + QString::number(at)}},
                              {}});
            qm::test::await(store.commitWrites(batch));
        }
    }
    const QString file = folder + QLatin1Char('/') + SqliteDocumentStore::databaseFileName();
    std::printf("documents.sqlite: %.0f MB\n", double(QFileInfo(file).size()) / (1024.0 * 1024.0));
    for (const auto &[name, depth] :
         {std::pair{"start (what start-up waits for)", SqliteDocumentStore::CheckDepth::start},
          std::pair{"full (quick_check, after start)", SqliteDocumentStore::CheckDepth::full}}) {
        for (int round = 0; round < 3; ++round) {
            QElapsedTimer timer;
            timer.start();
            const auto check = SqliteDocumentStore::checkFile(folder, depth);
            std::printf("%-34s %8.1f ms  %s\n", name, double(timer.nsecsElapsed()) / 1e6,
                        check.damage.isEmpty() ? "sound" : qPrintable(check.damage));
        }
    }
    // A write of one document near the size limit, sealed, as the calling thread spends it.
    {
        QTemporaryDir sealedDir;
        SqliteDocumentStore sealed(sealedDir.path(), nullptr, [key]() -> QCoro::Task<QByteArray> { co_return key; });
        qm::test::await(sealed.set(DocumentStore::doc(QStringLiteral("users/u1/notes/warm")), {{"t", "x"}}));
        const QString big(480 * 1024, QLatin1Char('b')); // about 960 KiB stored
        for (int round = 0; round < 5; ++round) {
            QElapsedTimer timer;
            timer.start();
            qm::test::await(sealed.set(DocumentStore::doc(QStringLiteral("users/u1/notes/big")),
                                       {{QStringLiteral("text"), big + QString::number(round)}}));
            std::printf("%-34s %8.1f ms\n", "sealed write of ~960 KiB", double(timer.nsecsElapsed()) / 1e6);
        }
    }
    return 0;
}
