// The store on disk: paths, terminate and clearPersistence, the cache size
// setting, folder size and deletion.
#include "store_fixture.h"

#include "platform/paths.h"
#include "platform/report/data_report.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <optional>

using namespace qm::platform;
using qm::test::DocumentStoreTest;
using qm::test::i64;

namespace {

void writeFile(const QString &path, qint64 size) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(size, 'x'));
}

} // namespace

TEST_F(DocumentStoreTest, BadPathsFailWithInvalidArgument) {
    struct Case {
        const char *name;
        std::function<void()> call;
    };
    const std::vector<Case> cases = {
        {"empty document path", [] { DocumentStore::doc(""); }},
        {"odd document path", [] { DocumentStore::doc("users"); }},
        {"odd deeper document path", [] { DocumentStore::doc("users/u1/journal_entries"); }},
        {"empty segment", [] { DocumentStore::doc("users//u1/x"); }},
        {"leading slash", [] { DocumentStore::doc("/users/u1"); }},
        {"trailing slash", [] { DocumentStore::doc("users/u1/"); }},
        {"dot-dot id", [] { DocumentStore::doc("users/.."); }},
        {"reserved id", [] { DocumentStore::doc("users/__x__"); }},
        {"even collection path", [] { DocumentStore::collection("users/u1"); }},
        {"empty collection path", [] { DocumentStore::collection(""); }},
        {"collection doc making an odd path", [] { DocumentStore::collection("users").doc("u1/posts"); }},
        {"empty document id", [] { DocumentStore::collection("users").doc(QString()); }},
        {"sub-collection making an even path", [] { DocumentStore::doc("users/u1").collection("a/b"); }},
        {"empty reference's collection", [] { DocumentReference().collection("x"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(codeOfCall(c.call), "invalid-argument");
    }
    EXPECT_EQ(codeOf(store->get(DocumentReference())), "invalid-argument");
    EXPECT_EQ(codeOf(store->set(DocumentReference(), {{"a", 1}})), "invalid-argument");
}

TEST_F(DocumentStoreTest, ReferencesBuildPathsAtAnyDepth) {
    const DocumentReference entry = DocumentStore::doc("users/u1").collection("journal_entries").doc("2026-1-02");
    EXPECT_EQ(entry.path(), "users/u1/journal_entries/2026-1-02");
    EXPECT_EQ(entry.id(), "2026-1-02");
    EXPECT_EQ(entry.parent().path(), "users/u1/journal_entries");
    EXPECT_EQ(entry.parent().id(), "journal_entries");
    EXPECT_EQ(entry.parent().parent()->path(), "users/u1");
    EXPECT_FALSE(DocumentStore::collection("users").parent().has_value());
    EXPECT_EQ(DocumentStore::collection("users").doc("u1/likes/x").path(), "users/u1/likes/x");

    const QString id = CollectionReference::newDocumentId();
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9]{20}$").match(id).hasMatch()) << id.toStdString();
    EXPECT_NE(id, CollectionReference::newDocumentId());
    EXPECT_EQ(DocumentStore::collection("users").doc().id().size(), 20);
}

TEST_F(DocumentStoreTest, AfterTerminateEveryOperationFailsWithFailedPrecondition) {
    const DocumentReference doc("a/b");
    run(store->set(doc, {{"v", 1}}));
    int snapshots = 0;
    auto reg = store->listen(doc, [&](const DocumentSnapshot &) { ++snapshots; });
    clock.runDue();
    ASSERT_EQ(snapshots, 1);

    run(store->terminate());
    EXPECT_TRUE(store->isTerminated());
    EXPECT_EQ(store->listenerCount(), 0);
    EXPECT_EQ(clock.pendingTimers(), 0) << "no polling after terminate";

    EXPECT_EQ(codeOf(store->get(doc)), "failed-precondition");
    EXPECT_EQ(codeOf(store->set(doc, {{"v", 2}})), "failed-precondition");
    EXPECT_EQ(codeOf(store->update(doc, {{"v", 2}})), "failed-precondition");
    EXPECT_EQ(codeOf(store->remove(doc)), "failed-precondition");
    EXPECT_EQ(codeOf(store->query(CollectionReference("a"))), "failed-precondition");
    EXPECT_EQ(codeOf(store->count(CollectionReference("a"))), "failed-precondition");
    EXPECT_EQ(codeOf(store->batch().set(doc, {}).commit()), "failed-precondition");
    EXPECT_EQ(codeOf(store->runTransaction([](Transaction &) -> QCoro::Task<void> { co_return; })),
              "failed-precondition");
    EXPECT_EQ(codeOfCall([&] { store->listen(doc, [](const DocumentSnapshot &) {}); }), "failed-precondition");
    EXPECT_EQ(codeOfCall([&] { store->setCacheSizeBytes(DocumentStore::kDefaultCacheSizeBytes); }),
              "failed-precondition");
    run(store->terminate()); // a second terminate is harmless

    // The data stays on disk for the next store.
    auto next = openAnother();
    EXPECT_EQ(run(next->get(doc)).data["v"], i64(1));
}

TEST_F(DocumentStoreTest, ClearPersistenceDeletesTheFilesOnlyOnceTerminated) {
    run(store->set(DocumentReference("a/b"), {{"v", 1}}));
    EXPECT_TRUE(QFile::exists(store->databasePath()));
    EXPECT_EQ(codeOf(store->clearPersistence()), "failed-precondition");

    auto other = openAnother();
    run(store->terminate());
    EXPECT_EQ(codeOf(store->clearPersistence()), "failed-precondition") << "another store still has the file open";
    run(other->terminate());
    run(store->clearPersistence());
    EXPECT_FALSE(QFileInfo::exists(folder()));

    auto fresh = openAnother();
    EXPECT_FALSE(run(fresh->get(DocumentReference("a/b"))).exists);
}

TEST_F(DocumentStoreTest, CacheSizeIsAStoredSetting) {
    EXPECT_EQ(store->cacheSizeBytes(), 104857600);
    EXPECT_TRUE(store->persistenceEnabled());
    store->setCacheSizeBytes(200 * 1048576LL);
    EXPECT_EQ(store->cacheSizeBytes(), 200 * 1048576LL);
    EXPECT_EQ(openAnother()->cacheSizeBytes(), 200 * 1048576LL);
    store->setCacheSizeBytes(DocumentStore::kCacheSizeUnlimited);
    EXPECT_EQ(store->cacheSizeBytes(), -1);
    EXPECT_EQ(codeOfCall([&] { store->setCacheSizeBytes(1000); }), "invalid-argument");
    EXPECT_EQ(store->cacheSizeBytes(), -1);
}

TEST_F(DocumentStoreTest, FolderSizeCountsFilesRecursivelyWithoutFollowingLinks) {
    const QString root = dir.path() + "/measure";
    writeFile(root + "/a.bin", 100);
    writeFile(root + "/sub/b.bin", 250);
    writeFile(root + "/sub/deeper/.hidden", 50);
    writeFile(dir.path() + "/outside/big.bin", 10000);
    ASSERT_TRUE(QFile::link(dir.path() + "/outside/big.bin", root + "/link.bin"));
    ASSERT_TRUE(QFile::link(dir.path() + "/outside", root + "/linkdir"));

    EXPECT_EQ(DocumentStore::folderSizeBytes(root), 400);
    EXPECT_EQ(DocumentStore::folderSizeBytes(dir.path() + "/nothing-here"), 0);
    const qint64 early = DocumentStore::folderSizeBytes(root, 120);
    EXPECT_GT(early, 120);
    EXPECT_LE(early, 400);

    EXPECT_TRUE(DocumentStore::deleteFolder(root));
    EXPECT_FALSE(QFileInfo::exists(root));
    EXPECT_TRUE(QFileInfo::exists(dir.path() + "/outside/big.bin")) << "links are removed, not their targets";
    EXPECT_TRUE(DocumentStore::deleteFolder(root)) << "a missing folder is already gone";

    // The store's own folder holds its database.
    run(store->set(DocumentReference("a/b"), {{"blob", QByteArray(20000, 'z')}}));
    EXPECT_GT(DocumentStore::folderSizeBytes(folder()), 20000);
}

TEST_F(DocumentStoreTest, TheDefaultStoreLivesInTheProductFolder) {
    EXPECT_EQ(DocumentStore::defaultFolder(), productLocalDir() + "/firestore");
    SqliteDocumentStore defaultStore;
    EXPECT_EQ(defaultStore.folder(), DocumentStore::defaultFolder());
    run(defaultStore.set(DocumentReference("a/b"), {{"v", 1}}));
    EXPECT_TRUE(QFile::exists(DocumentStore::defaultFolder() + "/" + SqliteDocumentStore::databaseFileName()));
}

TEST_F(DocumentStoreTest, AStoreThatCannotOpenItsFileFailsWithUnavailable) {
    writeFile(dir.path() + "/not-a-folder", 10);
    SqliteDocumentStore broken(dir.path() + "/not-a-folder");
    EXPECT_EQ(codeOf(broken.get(DocumentReference("a/b"))), "unavailable");
    EXPECT_EQ(codeOf(broken.set(DocumentReference("a/b"), {{"v", 1}})), "unavailable");
}

// Listeners are started from constructors, slots and QML bindings, where a throw would
// end the program: on a file that is not a database each kind of listener is refused
// through its error callback on a later turn, the file is kept as it was and its
// damage is in the data report for the window to tell.
TEST_F(DocumentStoreTest, AListenerOnADamagedFileIsToldThroughItsErrorCallback) {
    const QString damagedFolder = dir.path() + "/damaged";
    ASSERT_TRUE(QDir().mkpath(damagedFolder));
    const QString file = damagedFolder + "/" + SqliteDocumentStore::databaseFileName();
    QByteArray bytes;
    for (int i = 0; i < 4096; ++i)
        bytes.append(char((i * 37 + 11) % 251));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    DataReport::instance().clear();
    SqliteDocumentStore broken(damagedFolder);
    struct Case {
        const char *name;
        std::function<ListenerRegistration(SnapshotErrorCallback)> start;
    };
    const QList<Case> cases{
        {"document",
         [&](SnapshotErrorCallback onError) {
             return broken.listen(
                 DocumentReference("a/b"), [](const DocumentSnapshot &) { ADD_FAILURE(); }, std::move(onError));
         }},
        {"query",
         [&](SnapshotErrorCallback onError) {
             return broken.listen(
                 CollectionReference("a"), [](const QuerySnapshot &) { ADD_FAILURE(); }, std::move(onError));
         }},
        {"stored forms",
         [&](SnapshotErrorCallback onError) {
             return broken.listenStoredForms(
                 CollectionReference("a"), [](const StoredFormsSnapshot &) { ADD_FAILURE(); }, std::move(onError));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList errors;
        std::optional<ListenerRegistration> reg;
        EXPECT_EQ(codeOfCall([&] { reg = c.start([&](const DocumentStoreError &e) { errors << e.code(); }); }), "ok");
        EXPECT_TRUE(errors.isEmpty()) << "never inside the call";
        clock.runDue();
        EXPECT_EQ(errors, QStringList{"unavailable"});
        // A listener removed before its turn hears nothing.
        QStringList late;
        {
            ListenerRegistration dropped = c.start([&](const DocumentStoreError &e) { late << e.code(); });
        }
        clock.runDue();
        EXPECT_TRUE(late.isEmpty());
    }
    // Without an error callback the refusal is only logged.
    EXPECT_EQ(codeOfCall([&] { auto reg = broken.listen(DocumentReference("a/b"), [](const DocumentSnapshot &) {}); }),
              "ok");
    clock.runDue();
    EXPECT_EQ(broken.listenerCount(), 0);
    QFile kept(file);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), bytes);
    const QList<DamagedFile> told = DataReport::instance().files();
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told.first().kind, DataReport::kDocuments);
    EXPECT_EQ(told.first().file, file);
    EXPECT_EQ(told.first().keptAt, file);
    DataReport::instance().clear();
}
