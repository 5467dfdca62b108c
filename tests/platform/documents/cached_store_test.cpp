// The cloud store's local cache on the Firestore emulator: reads answered from the
// cache while the engine cannot be reached (a relay that cuts and refuses the
// connection stands between), writes made meanwhile shown at once as waiting and sent
// in their order when the engine is back, writes kept by a program that was killed
// sent by the next one, the bound that lets the least recently used reads go but never
// a waiting write, the clearing at sign-out that keeps what was not sent and leaves
// nothing of the person for the next, and writes that wait for the disk off the store's
// thread.

#include "platform/documents/firestore/cache/cached_document_store.h"
#include "platform/documents/firestore/firestore_document_store.h"
#include "platform/documents/unsaved_writes.h"
#include "support/await.h"
#include "support/child_role.h"
#include "support/cloud_emulators.h"
#include "support/plain_text_scan.h"
#include "support/store_test.h"
#include "support/tcp_relay.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace cached_store_test {

using namespace qm::platform;
using qm::test::CloudEmulators;
using qm::test::processEventsFor;
using qm::test::TcpRelay;

FirestoreOptions engineOptions(const QString &project, const QString &host) {
    FirestoreOptions options;
    options.projectId = project;
    options.host = host;
    options.emulator = true;
    options.idToken = [] { return QStringLiteral("owner"); }; // the emulator's rule-free access
    options.reconnectDelayMs = 200;
    options.maxConnectBackoffMs = 1000;
    options.callDeadlineMs = 5000;
    return options;
}

// Keeps three writes while the engine cannot be reached (nothing listens on the port
// named by QM_CACHE_TEST_HOST), prints "kept" and waits to be killed.
QM_TEST_CHILD_ROLE(KeepsWritesWhileTheEngineIsAway) {
    const QString folder = qEnvironmentVariable("QM_CACHE_TEST_FOLDER");
    const QString project = qEnvironmentVariable("QM_CACHE_TEST_PROJECT");
    const QString host = qEnvironmentVariable("QM_CACHE_TEST_HOST");
    CachedDocumentStore store(std::make_unique<FirestoreDocumentStore>(engineOptions(project, host)),
                              CachedStoreOptions{folder, 1000, 60000});
    try {
        qm::test::await(store.set(DocumentReference(QStringLiteral("notes/a")), {{QStringLiteral("v"), 1}}), nullptr,
                        30000);
        qm::test::await(store.update(DocumentReference(QStringLiteral("notes/a")),
                                     {{QStringLiteral("v"), 2}, {QStringLiteral("n"), FieldValue::increment(5)}}),
                        nullptr, 30000);
        qm::test::await(store.set(DocumentReference(QStringLiteral("notes/b")), {{QStringLiteral("after"), true}}),
                        nullptr, 30000);
    } catch (const std::exception &e) {
        std::printf("failed: %s\n", e.what());
        std::fflush(stdout);
        return 1;
    }
    std::printf("kept %d\n", store.pendingWriteCount());
    std::fflush(stdout);
    return QCoreApplication::exec();
}

class CachedStoreTest : public qm::test::StoreTest {
protected:
    static std::unique_ptr<CloudEmulators> &emulators() {
        static std::unique_ptr<CloudEmulators> shared;
        return shared;
    }
    static void TearDownTestSuite() { emulators().reset(); }

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        if (!emulators())
            emulators() = std::make_unique<CloudEmulators>(CloudEmulators::Options{false, {}});
        if (!emulators()->running()) {
            if (CloudEmulators::required())
                FAIL() << emulators()->skipReason().toStdString();
            GTEST_SKIP() << emulators()->skipReason().toStdString();
        }
        project = CloudEmulators::freshProjectId(QStringLiteral("demo-cache"));
        host = emulators()->firestoreHost();
        relay = std::make_unique<TcpRelay>(host.section(QLatin1Char(':'), 0, 0),
                                           quint16(host.section(QLatin1Char(':'), 1).toUInt()));
        engine = std::make_unique<FirestoreDocumentStore>(engineOptions(project, host));
        awaitOptions.realTimeoutMs = 30000;
    }

    void TearDown() override {
        cached.reset();
        engine.reset();
        relay.reset();
        StoreTest::TearDown();
    }

    QString cacheFolder() const { return dir.filePath(QStringLiteral("firestore-cache")); }

    // A cached store that reaches the engine through the relay.
    void openCached(CachedStoreOptions options = {}) {
        options.folder = cacheFolder();
        options.retryDelayMs = 1000;
        options.maxRetryDelayMs = 8000;
        cached = std::make_unique<CachedDocumentStore>(
            std::make_unique<FirestoreDocumentStore>(engineOptions(project, relay->hostPort())), options);
    }

    void cutTheEngine() {
        relay->refuse(true);
        relay->cutAll();
    }

    // Waits in real time until pred holds, the virtual clock (which the retries and the
    // listeners' back-off run on) going ten times as fast: gRPC's own reconnection runs
    // in real time, and tries made faster than it would find the connection still down.
    bool hear(const std::function<bool()> &pred, int realTimeoutMs = 20000) {
        QDeadlineTimer deadline(realTimeoutMs);
        while (!pred()) {
            if (deadline.hasExpired())
                return false;
            processEventsFor(10);
            const qint64 next = clock.msUntilNextTimer();
            if (next >= 0)
                clock.advance(std::min<qint64>(next, 100));
        }
        return true;
    }

    DocumentSnapshot onEngine(const QString &path) { return run(engine->get(DocumentReference(path))); }
    void writeOnEngine(const QString &path, const QVariantMap &data) {
        run(engine->set(DocumentReference(path), data));
    }
    template <class T>
    QString codeOf(QCoro::Task<T> task) {
        try {
            run(std::move(task));
        } catch (const DocumentStoreError &e) {
            return e.code();
        }
        return QStringLiteral("ok");
    }

    QString project;
    QString host;
    std::unique_ptr<TcpRelay> relay;
    std::unique_ptr<FirestoreDocumentStore> engine;
    std::unique_ptr<CachedDocumentStore> cached;
};

QStringList ids(const QuerySnapshot &snapshot) {
    QStringList out;
    for (const DocumentSnapshot &d : snapshot.documents)
        out.append(d.id);
    return out;
}

TEST_F(CachedStoreTest, WhatWasReadIsAnsweredFromTheCacheWhileTheEngineIsAway) {
    writeOnEngine(QStringLiteral("notes/a"), {{QStringLiteral("v"), 1}});
    writeOnEngine(QStringLiteral("notes/b"), {{QStringLiteral("v"), 2}});
    writeOnEngine(QStringLiteral("notes/unread"), {{QStringLiteral("v"), 3}});
    openCached();
    const DocumentSnapshot first = run(cached->get(DocumentReference(QStringLiteral("notes/a"))));
    EXPECT_FALSE(first.fromCache());
    const QuerySnapshot answered =
        run(cached->query(CollectionReference(QStringLiteral("notes")).where(QStringLiteral("v"), "<", 3)));
    EXPECT_EQ(ids(answered), (QStringList{"a", "b"}));
    EXPECT_FALSE(run(cached->get(DocumentReference(QStringLiteral("notes/gone")))).exists);

    cutTheEngine();
    const DocumentSnapshot a = run(cached->get(DocumentReference(QStringLiteral("notes/a"))));
    EXPECT_TRUE(a.exists);
    EXPECT_TRUE(a.fromCache());
    EXPECT_EQ(a.data.value(QStringLiteral("v")).toInt(), 1);
    EXPECT_FALSE(cached->engineReachable());
    const QuerySnapshot all = run(cached->query(CollectionReference(QStringLiteral("notes")).orderBy("v", true)));
    EXPECT_EQ(ids(all), (QStringList{"b", "a"})); // what the cache holds, in the query's order
    EXPECT_TRUE(all.fromCache());
    // Known missing, and never read.
    const DocumentSnapshot gone = run(cached->get(DocumentReference(QStringLiteral("notes/gone"))));
    EXPECT_FALSE(gone.exists);
    EXPECT_TRUE(gone.fromCache());
    EXPECT_EQ(codeOf(cached->get(DocumentReference(QStringLiteral("notes/unread")))), QStringLiteral("unavailable"));
    EXPECT_EQ(codeOf(cached->count(CollectionReference(QStringLiteral("notes")))), QStringLiteral("unavailable"));

    // A listener opened meanwhile is told from the cache, then by the engine once it is back.
    QList<QuerySnapshot> heard;
    auto registration = cached->listen(CollectionReference(QStringLiteral("notes")).orderBy(QStringLiteral("v")),
                                       [&](const QuerySnapshot &s) { heard.append(s); });
    ASSERT_TRUE(hear([&] { return heard.size() == 1; }));
    EXPECT_EQ(ids(heard[0]), (QStringList{"a", "b"}));
    EXPECT_TRUE(heard[0].fromCache());
    relay->refuse(false);
    ASSERT_TRUE(hear([&] { return !heard.last().fromCache(); }));
    EXPECT_EQ(ids(heard.last()), (QStringList{"a", "b", "unread"}));
    EXPECT_TRUE(cached->engineReachable());
}

TEST_F(CachedStoreTest, WhatAnotherComputerDeletedMeanwhileGoesFromTheCacheWithTheNextAnswer) {
    for (const char *id : {"a", "b", "c"})
        writeOnEngine(QStringLiteral("notes/%1").arg(QLatin1String(id)), {{QStringLiteral("v"), 1}});
    openCached();
    const auto query = CollectionReference(QStringLiteral("notes")).where(QStringLiteral("v"), "==", 1);
    EXPECT_EQ(ids(run(cached->query(query))), (QStringList{"a", "b", "c"}));
    // Elsewhere: b deleted, c changed out of the query.
    run(engine->remove(DocumentReference(QStringLiteral("notes/b"))));
    writeOnEngine(QStringLiteral("notes/c"), {{QStringLiteral("v"), 2}});
    EXPECT_EQ(ids(run(cached->query(query))), (QStringList{"a"}));
    cutTheEngine();
    const QuerySnapshot away = run(cached->query(query));
    EXPECT_TRUE(away.fromCache());
    EXPECT_EQ(ids(away), (QStringList{"a"}));
    EXPECT_FALSE(cached->holds(QStringLiteral("notes/b")));
}

TEST_F(CachedStoreTest, AWriteWhileTheEngineIsAwayIsShownAtOnceAndSentInOrderWhenItIsBack) {
    writeOnEngine(QStringLiteral("notes/old"), {{QStringLiteral("v"), 0}});
    openCached();
    QList<int> pendingCounts;
    cached->setOnPendingWritesChanged([&](int n) { pendingCounts.append(n); });
    int refused = 0;
    cached->setOnWriteRefused([&](const RefusedWrite &) { ++refused; });
    QList<DocumentSnapshot> heardDoc;
    QList<QuerySnapshot> heardQuery;
    auto docListener = cached->listen(DocumentReference(QStringLiteral("notes/n")),
                                      [&](const DocumentSnapshot &s) { heardDoc.append(s); });
    auto queryListener = cached->listen(CollectionReference(QStringLiteral("notes")).orderBy(QStringLiteral("v")),
                                        [&](const QuerySnapshot &s) { heardQuery.append(s); });
    ASSERT_TRUE(hear([&] { return heardDoc.size() == 1 && heardQuery.size() == 1; }));
    EXPECT_FALSE(heardDoc[0].exists);
    EXPECT_EQ(ids(heardQuery[0]), (QStringList{"old"}));

    cutTheEngine();
    ASSERT_TRUE(hear([&] { return !cached->engineReachable(); }));
    // Each write is answered at once and shown as waiting; the engine has none of them.
    run(cached->set(DocumentReference(QStringLiteral("notes/n")), {{QStringLiteral("v"), 1}}));
    ASSERT_FALSE(heardDoc.isEmpty());
    EXPECT_TRUE(heardDoc.last().exists);
    EXPECT_TRUE(heardDoc.last().metadata.hasPendingWrites);
    EXPECT_TRUE(heardDoc.last().fromCache());
    run(cached->update(DocumentReference(QStringLiteral("notes/n")),
                       {{QStringLiteral("v"), 2}, {QStringLiteral("count"), FieldValue::increment(3)}}));
    run(cached->remove(DocumentReference(QStringLiteral("notes/old"))));
    run(cached->set(DocumentReference(QStringLiteral("notes/m")), {{QStringLiteral("v"), 3}}));
    EXPECT_EQ(cached->pendingWriteCount(), 4);
    EXPECT_EQ(heardDoc.last().data.value(QStringLiteral("count")).toInt(), 3);
    EXPECT_EQ(heardDoc.last().data.value(QStringLiteral("v")).toInt(), 2);
    EXPECT_EQ(ids(heardQuery.last()), (QStringList{"n", "m"}));
    EXPECT_TRUE(heardQuery.last().metadata.hasPendingWrites);
    const DocumentSnapshot read = run(cached->get(DocumentReference(QStringLiteral("notes/n"))));
    EXPECT_TRUE(read.fromCache());
    EXPECT_TRUE(read.metadata.hasPendingWrites);
    EXPECT_FALSE(onEngine(QStringLiteral("notes/n")).exists);
    EXPECT_TRUE(onEngine(QStringLiteral("notes/old")).exists);

    // Back: the writes go in their order (the update needs the set before it).
    relay->refuse(false);
    ASSERT_TRUE(hear([&] { return cached->pendingWriteCount() == 0; }));
    const DocumentSnapshot n = onEngine(QStringLiteral("notes/n"));
    EXPECT_EQ(n.data.value(QStringLiteral("v")).toInt(), 2);
    EXPECT_EQ(n.data.value(QStringLiteral("count")).toInt(), 3);
    EXPECT_FALSE(onEngine(QStringLiteral("notes/old")).exists);
    EXPECT_TRUE(onEngine(QStringLiteral("notes/m")).exists);
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(pendingCounts.last(), 0);
    // The listeners hear that nothing waits any more.
    ASSERT_TRUE(hear([&] { return !heardDoc.last().metadata.hasPendingWrites && !heardDoc.last().fromCache(); }));
    ASSERT_TRUE(hear([&] { return !heardQuery.last().metadata.hasPendingWrites; }));
    EXPECT_EQ(ids(heardQuery.last()), (QStringList{"n", "m"}));
}

TEST_F(CachedStoreTest, AWriteKeptWhileAwayThatTheEngineRefusesIsToldAndUndone) {
    openCached();
    QList<RefusedWrite> refused;
    cached->setOnWriteRefused([&](const RefusedWrite &r) { refused.append(r); });
    cutTheEngine();
    ASSERT_EQ(codeOf(cached->get(DocumentReference(QStringLiteral("notes/x")))), QStringLiteral("unavailable"));
    // An update of a document the engine does not have: kept, then refused when sent.
    run(cached->update(DocumentReference(QStringLiteral("notes/x")), {{QStringLiteral("v"), 1}}));
    run(cached->set(DocumentReference(QStringLiteral("notes/y")), {{QStringLiteral("v"), 2}}));
    EXPECT_EQ(cached->pendingWriteCount(), 2);
    relay->refuse(false);
    ASSERT_TRUE(hear([&] { return cached->pendingWriteCount() == 0; }));
    ASSERT_EQ(refused.size(), 1);
    EXPECT_EQ(refused[0].code, QStringLiteral("not-found"));
    EXPECT_EQ(refused[0].writes.first().document.path(), QStringLiteral("notes/x"));
    EXPECT_TRUE(onEngine(QStringLiteral("notes/y")).exists); // what came after it still went
    EXPECT_FALSE(run(cached->get(DocumentReference(QStringLiteral("notes/x")))).exists);
}

TEST_F(CachedStoreTest, WritesKeptByAProgramThatWasKilledAreSentByTheNext) {
    // The child keeps its writes for an engine that cannot be reached: nothing listens on
    // the relay's port once it refuses, so the child is told "unavailable" at once.
    relay->refuse(true);
    QProcess child;
    QProcessEnvironment environment = qm::test::childRoleEnvironment(QStringLiteral("KeepsWritesWhileTheEngineIsAway"));
    environment.insert(QStringLiteral("QM_CACHE_TEST_FOLDER"), cacheFolder());
    environment.insert(QStringLiteral("QM_CACHE_TEST_PROJECT"), project);
    environment.insert(QStringLiteral("QM_CACHE_TEST_HOST"), relay->hostPort());
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray said;
    QDeadlineTimer deadline(30000);
    while (!said.contains('\n') && !deadline.hasExpired()) {
        processEventsFor(20); // the relay runs on this thread
        child.waitForReadyRead(20);
        said += child.readAllStandardOutput();
    }
    ASSERT_EQ(said.trimmed(), QByteArray("kept 3")) << child.readAllStandardError().toStdString();
    child.kill();
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_FALSE(onEngine(QStringLiteral("notes/a")).exists);

    // The next program on the folder sends them, oldest first, as soon as it opens.
    relay->refuse(false);
    openCached();
    EXPECT_EQ(cached->pendingWriteCount(), 3);
    const DocumentSnapshot shown = run(cached->get(DocumentReference(QStringLiteral("notes/b"))));
    EXPECT_TRUE(shown.exists);
    ASSERT_TRUE(hear([&] { return cached->pendingWriteCount() == 0; }));
    const DocumentSnapshot a = onEngine(QStringLiteral("notes/a"));
    EXPECT_EQ(a.data.value(QStringLiteral("v")).toInt(), 2);
    EXPECT_EQ(a.data.value(QStringLiteral("n")).toInt(), 5);
    EXPECT_TRUE(onEngine(QStringLiteral("notes/b")).data.value(QStringLiteral("after")).toBool());
}

TEST_F(CachedStoreTest, TheBoundLetsTheLeastRecentlyUsedReadsGoButNeverAWaitingWrite) {
    // 60 Ki characters: 120 KiB a document as the cache keeps it (two bytes a character).
    const QString text(60 * 1024, QLatin1Char('t'));
    for (int i = 0; i < 14; ++i)
        writeOnEngine(QStringLiteral("big/d%1").arg(i), {{QStringLiteral("text"), text}, {QStringLiteral("i"), i}});
    openCached();
    cached->setCacheSizeBytes(DocumentStore::kMinimumCacheSizeBytes); // 1 MiB
    for (int i = 0; i < 6; ++i)
        run(cached->get(DocumentReference(QStringLiteral("big/d%1").arg(i))));
    run(cached->get(DocumentReference(QStringLiteral("big/d0")))); // used again: now the most recent
    for (int i = 6; i < 10; ++i)
        run(cached->get(DocumentReference(QStringLiteral("big/d%1").arg(i))));
    EXPECT_LE(cached->cachedBytes(), DocumentStore::kMinimumCacheSizeBytes);
    EXPECT_TRUE(cached->holds(QStringLiteral("big/d0")));
    EXPECT_FALSE(cached->holds(QStringLiteral("big/d1")));
    EXPECT_FALSE(cached->holds(QStringLiteral("big/d2")));
    EXPECT_TRUE(cached->holds(QStringLiteral("big/d9")));

    // Writes made while away are never let go, however far past the bound they go.
    cutTheEngine();
    for (int i = 0; i < 10; ++i)
        run(cached->set(DocumentReference(QStringLiteral("kept/w%1").arg(i)), {{QStringLiteral("text"), text}}));
    EXPECT_EQ(cached->pendingWriteCount(), 10);
    for (int i = 0; i < 10; ++i) {
        const DocumentSnapshot s = run(cached->get(DocumentReference(QStringLiteral("kept/w%1").arg(i))));
        EXPECT_TRUE(s.exists && s.metadata.hasPendingWrites) << i;
    }
    relay->refuse(false);
    ASSERT_TRUE(hear([&] { return cached->pendingWriteCount() == 0; }, 30000));
    EXPECT_EQ(run(engine->count(CollectionReference(QStringLiteral("kept")))), 10);
    EXPECT_LE(cached->cachedBytes(), DocumentStore::kMinimumCacheSizeBytes);
}

TEST_F(CachedStoreTest, ClearingTheCacheAtSignOutKeepsWhatWasNotSentAndNothingElseOfTheFolder) {
    openCached();
    run(cached->set(DocumentReference(QStringLiteral("notes/sent")), {{QStringLiteral("v"), 1}}));
    cutTheEngine();
    run(cached->set(DocumentReference(QStringLiteral("notes/unsent")), {{QStringLiteral("v"), 2}}));
    QFile other(cacheFolder() + QStringLiteral("/other-file"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();

    EXPECT_EQ(codeOf(cached->clearPersistence()), QStringLiteral("failed-precondition"));
    run(cached->terminate());
    run(cached->clearPersistence());
    EXPECT_FALSE(QFile::exists(cached->databasePath()));
    EXPECT_TRUE(QFile::exists(cacheFolder() + QStringLiteral("/other-file")));
    const auto unsent = unsaved::read(cached->unsentWritesPath(), QByteArray());
    ASSERT_TRUE(unsent.has_value());
    ASSERT_EQ(unsent->size(), 1);
    EXPECT_EQ(unsent->first().writes.first().document.path(), QStringLiteral("notes/unsent"));

    // A store opened on the folder again starts empty, with nothing to send.
    relay->refuse(false);
    openCached();
    EXPECT_EQ(cached->pendingWriteCount(), 0);
    EXPECT_EQ(cached->cachedDocumentCount(), 0);

    // At an account's deletion nothing is kept.
    QFile::remove(cached->unsentWritesPath());
    cutTheEngine();
    run(cached->set(DocumentReference(QStringLiteral("notes/unsent")), {{QStringLiteral("v"), 3}}));
    cached->setKeepUnsentOnClear(false);
    run(cached->terminate());
    run(cached->clearPersistence());
    EXPECT_FALSE(QFile::exists(cached->unsentWritesPath()));
    EXPECT_FALSE(QFile::exists(cached->databasePath()));
}

// Sign-out and an account's deletion on the program's one store object: the cache
// drops the person's documents and opens again, empty, on a new engine, so a second
// person signing in on this computer sees nothing of the first's from the cache, even
// while the engine cannot be reached.
TEST_F(CachedStoreTest, AfterASignOutTheNextPersonSeesNoneOfTheFirstsDocumentsFromTheCache) {
    writeOnEngine(QStringLiteral("people/ana/notes/read"), {{QStringLiteral("words"), QStringLiteral("Ana's")}});
    CachedStoreOptions options;
    const FirestoreOptions throughRelay = engineOptions(project, relay->hostPort());
    options.newEngine = [throughRelay]() { return std::make_unique<FirestoreDocumentStore>(throughRelay); };
    openCached(options);
    const Query anas = DocumentStore::collection(QStringLiteral("people/ana/notes"));
    EXPECT_EQ(ids(run(cached->query(anas))), QStringList{QStringLiteral("read")});
    run(cached->set(DocumentReference(QStringLiteral("people/ana/notes/sent")), {{QStringLiteral("v"), 1}}));
    cutTheEngine();
    run(cached->set(DocumentReference(QStringLiteral("people/ana/notes/unsent")), {{QStringLiteral("v"), 2}}));
    ASSERT_GE(cached->cachedDocumentCount(), 2);
    ASSERT_EQ(cached->pendingWriteCount(), 1);

    run(cached->clearCacheOfAccount(true));
    EXPECT_FALSE(cached->isTerminated());
    EXPECT_EQ(cached->cachedDocumentCount(), 0);
    EXPECT_EQ(cached->pendingWriteCount(), 0);
    const auto unsent = unsaved::read(cached->unsentWritesPath(), QByteArray());
    ASSERT_TRUE(unsent.has_value());
    ASSERT_EQ(unsent->size(), 1);
    EXPECT_EQ(unsent->first().writes.first().document.path(), QStringLiteral("people/ana/notes/unsent"));
    // The engine still away: nothing of Ana's comes from the cache.
    EXPECT_EQ(codeOf(cached->get(DocumentReference(QStringLiteral("people/ana/notes/read")))),
              QStringLiteral("unavailable"));
    QStringList shown;
    try {
        shown = ids(run(cached->query(anas)));
    } catch (const DocumentStoreError &) {
    }
    EXPECT_EQ(shown, QStringList());

    // The next person's store reaches the engine; Ana's unsent write did not go with it.
    relay->refuse(false);
    run(cached->set(DocumentReference(QStringLiteral("people/ben/notes/first")), {{QStringLiteral("v"), 3}}));
    ASSERT_TRUE(hear([&] { return cached->pendingWriteCount() == 0; }));
    EXPECT_TRUE(onEngine(QStringLiteral("people/ben/notes/first")).exists);
    EXPECT_FALSE(onEngine(QStringLiteral("people/ana/notes/unsent")).exists);

    // At Ben's account's deletion his unsent writes go too.
    QFile::remove(cached->unsentWritesPath());
    cutTheEngine();
    run(cached->set(DocumentReference(QStringLiteral("people/ben/notes/unsent")), {{QStringLiteral("v"), 4}}));
    ASSERT_EQ(cached->pendingWriteCount(), 1);
    run(cached->clearCacheOfAccount(false));
    EXPECT_FALSE(QFile::exists(cached->unsentWritesPath()));
    EXPECT_EQ(cached->pendingWriteCount(), 0);
    EXPECT_EQ(cached->cachedDocumentCount(), 0);
    relay->refuse(false);
    EXPECT_TRUE(run(cached->get(DocumentReference(QStringLiteral("people/ben/notes/first")))).exists);
    EXPECT_FALSE(onEngine(QStringLiteral("people/ben/notes/unsent")).exists);
}

// The cache's writes wait for the disk on a thread of their own: while another
// connection holds the file's write lock, a write asked for waits there (and is not yet
// counted as kept, nor sent), and meanwhile the store still answers a read at once.
TEST_F(CachedStoreTest, AWriteWaitingForTheDiskLeavesTheStoreAnsweringAndIsKeptOnlyOnceCommitted) {
    writeOnEngine(QStringLiteral("notes/read"), {{QStringLiteral("v"), 1}});
    openCached();
    run(cached->get(DocumentReference(QStringLiteral("notes/read"))));
    cutTheEngine();
    {
        QSqlDatabase locker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
        locker.setDatabaseName(cached->databasePath());
        ASSERT_TRUE(locker.open());
        QSqlQuery lock(locker);
        ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));

        auto writing = cached->set(DocumentReference(QStringLiteral("notes/later")), {{QStringLiteral("v"), 2}});
        const DocumentSnapshot read = run(cached->get(DocumentReference(QStringLiteral("notes/read"))));
        EXPECT_TRUE(read.exists);
        EXPECT_TRUE(read.fromCache());
        processEventsFor(300);
        EXPECT_EQ(cached->pendingWriteCount(), 0);

        ASSERT_TRUE(lock.exec(QStringLiteral("ROLLBACK")));
        run(std::move(writing));
        EXPECT_EQ(cached->pendingWriteCount(), 1);
        EXPECT_TRUE(run(cached->get(DocumentReference(QStringLiteral("notes/later")))).metadata.hasPendingWrites);
        locker.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("locker"));
    relay->refuse(false);
    ASSERT_TRUE(hear([&] { return cached->pendingWriteCount() == 0; }));
    EXPECT_TRUE(onEngine(QStringLiteral("notes/later")).exists);
}

TEST_F(CachedStoreTest, AtStartACacheOverTheCeilingLetsItsDocumentsGoAndKeepsItsWrites) {
    const QString text(60 * 1024, QLatin1Char('t'));
    for (int i = 0; i < 6; ++i)
        writeOnEngine(QStringLiteral("big/d%1").arg(i), {{QStringLiteral("text"), text}});
    openCached();
    for (int i = 0; i < 6; ++i)
        run(cached->get(DocumentReference(QStringLiteral("big/d%1").arg(i))));
    cutTheEngine();
    run(cached->set(DocumentReference(QStringLiteral("notes/kept")), {{QStringLiteral("v"), 1}}));
    cached.reset();

    const qint64 ceiling = 512 * 1024; // the folder holds about 720 KiB
    const CachedDocumentStore::StartCheck under = CachedDocumentStore::checkAtStart(cacheFolder(), 64LL << 20);
    EXPECT_FALSE(under.cleared);
    const CachedDocumentStore::StartCheck over = CachedDocumentStore::checkAtStart(cacheFolder(), ceiling);
    EXPECT_GT(over.bytes, ceiling);
    EXPECT_TRUE(over.cleared) << over.error.toStdString();
    EXPECT_LT(DocumentStore::folderSizeBytes(cacheFolder()), ceiling);

    relay->refuse(false);
    openCached();
    EXPECT_EQ(cached->cachedDocumentCount(), 0);
    EXPECT_EQ(cached->pendingWriteCount(), 1);
    ASSERT_TRUE(hear([&] { return cached->pendingWriteCount() == 0; }));
    EXPECT_TRUE(onEngine(QStringLiteral("notes/kept")).exists);
}

TEST_F(CachedStoreTest, GivenAKeyNothingOfWhatTheCacheHoldsIsReadableOnTheDisk) {
    const QByteArray key(32, '\x5a');
    CachedStoreOptions sealed;
    int asked = 0;
    sealed.sealingKey = [&asked, key]() -> QCoro::Task<QByteArray> {
        ++asked;
        co_return key;
    };
    writeOnEngine(QStringLiteral("notes/read"), {{QStringLiteral("text"), QStringLiteral("words read back")}});
    openCached(sealed);
    QList<DocumentSnapshot> heard;
    auto registration = cached->listen(DocumentReference(QStringLiteral("notes/read")),
                                       [&](const DocumentSnapshot &s) { heard.append(s); });
    ASSERT_TRUE(hear([&] { return heard.size() == 1; }));
    EXPECT_EQ(heard[0].data.value(QStringLiteral("text")).toString(), QStringLiteral("words read back"));
    cutTheEngine();
    run(cached->set(DocumentReference(QStringLiteral("notes/kept")),
                    {{QStringLiteral("text"), QStringLiteral("words written away")}}));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(qm::test::plainTextFound(cacheFolder(), QStringLiteral("words read back")), QStringList());
    EXPECT_EQ(qm::test::plainTextFound(cacheFolder(), QStringLiteral("words written away")), QStringList());

    // The next store with the key reads both; one without it holds neither.
    registration.remove();
    cached.reset();
    openCached();
    EXPECT_FALSE(cached->holds(QStringLiteral("notes/read")));
    EXPECT_EQ(cached->pendingWriteCount(), 0);
    cached.reset();
    openCached(sealed);
    EXPECT_EQ(run(cached->get(DocumentReference(QStringLiteral("notes/read")))).data.value(QStringLiteral("text")),
              QStringLiteral("words read back"));
    EXPECT_EQ(cached->pendingWriteCount(), 1);
    run(cached->terminate());
    run(cached->clearPersistence());
    EXPECT_EQ(qm::test::plainTextFound(dir.path(), QStringLiteral("words written away")), QStringList());
    const auto unsent = unsaved::read(cached->unsentWritesPath(), key);
    ASSERT_TRUE(unsent.has_value());
    EXPECT_EQ(unsent->size(), 1);
}

} // namespace cached_store_test
