#include "data_check.h"

#include "core/qml_module.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/sqlite_document_store.h"
#include "platform/file_write.h"
#include "platform/kv/encrypted_file_secure_store.h"
#include "platform/kv/placed_secure_store.h"
#include "platform/kv/preferences_store.h"
#include "platform/kv/secure_store.h"
#include "platform/platform.h"
#include "platform/report/data_report.h"
#include "shell/damaged_data_screen.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <exception>

namespace qm {

using platform::DamagedFile;
using platform::DataReport;

namespace {

void note(const QString &message) { log::print(log::tagged(QStringLiteral("data-check"), message)); }

// Below this much free space a read SQLite refuses (it keeps its lock and journal
// beside the file) is told as the full disk it is.
constexpr qint64 kFullDiskBytes = 4LL * 1024 * 1024;

// The document file could not be opened or read: no finding about its bytes, so it is
// never offered to start over; a full disk is told as a full disk.
void reportUnreadableDocuments(const platform::SqliteDocumentStore::FileCheck &documents) {
    DamagedFile d = platform::unreadableFile(DataReport::kDocuments, documents.path, QString());
    const qint64 free = platform::freeBytesAt(documents.path);
    if (free >= 0 && free < kFullDiskBytes) {
        d.diskFull = true;
        d.damage = QStringLiteral("cannot be read: the disk is full");
    } else {
        d.damage = documents.damage;
    }
    note(documents.path + QLatin1Char(' ') + d.damage);
    DataReport::instance().report(std::move(d));
}

// The installation's key store is damaged: what was sealed under its key is set aside
// with it on a start over; with nothing sealed it is started over at once and told.
void settleKeyDamage(const platform::SqliteDocumentStore::FileCheck &documents) {
    for (DamagedFile d : DataReport::instance().essential()) {
        // A key store that cannot be opened at all is never started over.
        if (d.kind != QLatin1String(DataReport::kInstallationKey) || d.unreadable)
            continue;
        if (!documents.hasSealedRows) {
            const QString error = DataReport::instance().startOver(d.file);
            if (error.isEmpty()) {
                d.essential = false;
                d.keptAt = DataReport::asideName(d.file);
                d.outcome = QStringLiteral("No documents were sealed under its key, so a new key was made.");
                d.setAsideOnStartOver.clear();
                DataReport::instance().report(d);
            }
            continue;
        }
        if (!d.setAsideOnStartOver.contains(documents.path)) {
            d.setAsideOnStartOver.append(documents.path);
            d.startOverLabel = QStringLiteral("Start over with a new key and an empty document store");
            DataReport::instance().report(d);
        }
    }
}

QCoro::Task<void> checkDocumentKey(platform::SqliteDocumentStore::FileCheck documents) {
    if (!documents.exists || !documents.damage.isEmpty())
        co_return;
    try {
        auto asking = platform::hasDocumentSealingKey();
        const bool present = co_await std::move(asking);
        if (!present && documents.hasSealedRows) {
            // A new key would not open them: the person decides.
            DamagedFile d;
            d.kind = QString::fromLatin1(DataReport::kInstallationKey);
            d.file = platform::documentSealingKeyPlace();
            d.damage = QStringLiteral("holds no key for the documents sealed in ") + documents.path;
            d.keptAt = d.file;
            d.essential = true;
            d.setAsideOnStartOver = {documents.path};
            d.startOverLabel = QStringLiteral("Start over with a new key and an empty document store");
            DataReport::instance().report(std::move(d));
        }
    } catch (const std::exception &e) {
        note(QStringLiteral("the documents' key could not be read: ") + QString::fromUtf8(e.what()));
        // The key is somewhere the program wrote it but out of reach now (a keyring that
        // does not answer, a file that cannot be opened): the person is told, and never
        // offered a new key while the old one exists.
        if (documents.hasSealedRows && !DataReport::instance().hasEssential())
            DataReport::instance().report(platform::unreadableFile(
                DataReport::kInstallationKey, platform::documentSealingKeyPlace(), QString::fromUtf8(e.what())));
    }
    settleKeyDamage(documents);
}

QCoro::Task<void> checkAccountSecrets() {
    // Only the encrypted file is read here: a keyring may ask the person to unlock it.
    auto *placed = dynamic_cast<platform::PlacedSecureStore *>(&platform::Platform::instance().secureStore());
    if (!placed || !placed->usesFile())
        co_return;
    platform::EncryptedFileSecureStore *file = &placed->fileStore();
    if (!QFileInfo::exists(file->dataPath()))
        co_return;
    try {
        auto reading = file->read(QStringLiteral("qm_start_check"));
        co_await std::move(reading);
    } catch (const std::exception &e) {
        note(QStringLiteral("the account's secrets could not be read: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace

QCoro::Task<void> DataCheck::run() {
    auto &platform = platform::Platform::instance();
    // Opening them is enough: each reports what it cannot read.
    platform.preferences();
    platform.auth();
    platform::SqliteDocumentStore::FileCheck documents;
    if (!platform.hasDocuments()) {
        // Only what is quick at any size: reading every page of the file is left to
        // checkInBackground, once the window is up.
        auto checking = [] {
            return platform::SqliteDocumentStore::checkFile(platform::DocumentStore::defaultFolder(),
                                                            platform::SqliteDocumentStore::CheckDepth::start);
        };
        documents = co_await runOnWorker(std::move(checking));
        if (documents.readFailed)
            reportUnreadableDocuments(documents);
        else if (!documents.damage.isEmpty())
            platform::SqliteDocumentStore::reportDamage(documents.path, documents.damage);
        auto keying = checkDocumentKey(documents);
        co_await std::move(keying);
    }
    co_await checkAccountSecrets();
}

QCoro::Task<void> DataCheck::checkInBackground() {
    auto checking = [] {
        return platform::SqliteDocumentStore::checkFile(platform::DocumentStore::defaultFolder(),
                                                        platform::SqliteDocumentStore::CheckDepth::full);
    };
    const platform::SqliteDocumentStore::FileCheck documents = co_await runOnWorker(std::move(checking));
    if (documents.readFailed)
        // The open store reads it as before; the next start checks it again.
        note(documents.path + QLatin1Char(' ') + documents.damage + QStringLiteral(" for the full check"));
    else if (!documents.damage.isEmpty())
        platform::SqliteDocumentStore::reportDamageWhileOpen(documents.path, documents.damage);
    else if (documents.exists)
        note(documents.path + QStringLiteral(" passed the full check"));
}

QCoro::Task<bool> DataCheck::settle(QQmlEngine *engine, QQuickWindow *window) {
    if (!DataReport::instance().hasEssential())
        co_return true;
    for (const DamagedFile &d : DataReport::instance().essential())
        note(d.file + QLatin1Char(' ') + d.damage + QStringLiteral("; waiting for the person"));
    if (!engine || !window)
        co_return false;

    auto *model = new DamagedDataScreenModel(window);
    QQmlComponent component(engine, qmlFileUrl(QStringLiteral("shell/DamagedDataScreen.qml")));
    auto *screen = qobject_cast<QQuickItem *>(
        component.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue<QObject *>(model)}}));
    if (!screen) {
        note(component.errorString());
        model->deleteLater();
        co_return false;
    }
    QQuickItem *content = window->contentItem();
    screen->setParent(model);
    screen->setParentItem(content);
    screen->setSize(content->size());
    QObject::connect(content, &QQuickItem::widthChanged, screen,
                     [screen, content] { screen->setWidth(content->width()); });
    QObject::connect(content, &QQuickItem::heightChanged, screen,
                     [screen, content] { screen->setHeight(content->height()); });
    screen->setZ(1000);

    bool goOn = false;
    bool failed = false;
    while (DataReport::instance().hasEssential()) {
        const DamagedFile shown = DataReport::instance().essential().first();
        if (!failed || model->damaged().file != shown.file)
            model->show(shown);
        failed = false;
        Completer<bool> choice;
        const auto held =
            QObject::connect(model, &DamagedDataScreenModel::decided, model, [choice](bool startOver) mutable {
                if (!choice.isCompleted())
                    choice.complete(startOver);
            });
        const bool startOver = co_await choice;
        QObject::disconnect(held);
        if (!startOver) {
            note(QStringLiteral("the person quit at the damaged-data screen"));
            goOn = false;
            break;
        }
        const QString error = DataReport::instance().startOver(shown.file);
        if (!error.isEmpty()) {
            model->setError(QStringLiteral("Quillmere could not start over: ") + error);
            failed = true;
            continue;
        }
        // What was set aside is looked at again, as at a fresh start.
        co_await run();
        goOn = true;
    }
    // The screen goes before its model, so that none of its bindings reads a model gone.
    delete screen;
    delete model;
    if (!goOn)
        QCoreApplication::quit();
    co_return goOn;
}

} // namespace qm
