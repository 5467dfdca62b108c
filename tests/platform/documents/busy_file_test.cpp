// A database file that another connection keeps busy (holding its write lock, as
// another process would): the store's writes wait for it on the clock, never on the
// UI thread, land in the order they were asked for when it is free, and fail as
// before when it stays busy.
#include "store_fixture.h"

#include "foundation/async.h"
#include "foundation/clock.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

using namespace qm::platform;
using qm::test::DocumentStoreTest;

namespace {

// A second SQLite connection on the store's file that holds the write lock until
// released.
class WriteLockHolder {
public:
    explicit WriteLockHolder(const QString &path) : m_name(QStringLiteral("busy_holder_%1").arg(++s_count)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        if (!db.open())
            throw std::runtime_error("cannot open the second connection");
        QSqlQuery begin(db);
        if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
            throw std::runtime_error(begin.lastError().text().toStdString());
        m_held = true;
    }
    ~WriteLockHolder() {
        release();
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    void release() {
        if (!m_held)
            return;
        QSqlQuery end(QSqlDatabase::database(m_name, false));
        end.exec(QStringLiteral("ROLLBACK"));
        m_held = false;
    }

private:
    static inline int s_count = 0;
    QString m_name;
    bool m_held = false;
};

} // namespace

class BusyFileTest : public DocumentStoreTest {
protected:
    // Starts task without waiting; done says when it ended, error what it failed with.
    void start(QCoro::Task<void> task, bool *done, QString *error = nullptr) {
        auto watch = [](QCoro::Task<void> inner, bool *doneFlag, QString *errorText) -> QCoro::Task<void> {
            try {
                co_await std::move(inner);
            } catch (const DocumentStoreError &e) {
                if (errorText)
                    *errorText = e.code();
            }
            *doneFlag = true;
        };
        qm::spawn(watch(std::move(task), done, error));
    }

    qint64 valueOf(const QString &path) { return dataOf(path).value(QStringLiteral("n")).toLongLong(); }
};

TEST_F(BusyFileTest, TheLoopRunsWhileTheFileIsBusyAndTheWritesLandInOrderWhenItIsFree) {
    run(store->set(DocumentStore::doc("counters/a"), {{"n", 1}}));
    WriteLockHolder holder(store->databasePath());

    int ticks = 0;
    qm::Timer tick;
    QObject::connect(&tick, &qm::Timer::timeout, [&ticks] { ++ticks; });
    tick.startPeriodic(100);

    QElapsedTimer real;
    real.start();
    bool first = false;
    bool second = false;
    bool third = false;
    start(store->set(DocumentStore::doc("counters/a"), {{"n", 2}}), &first);
    start(store->set(DocumentStore::doc("counters/a"), {{"n", 3}}), &second);
    start(store->set(DocumentStore::doc("counters/b"), {{"n", 4}}), &third);
    // The calls come back at once instead of waiting for the file inside SQLite.
    EXPECT_LT(real.elapsed(), 1000);

    // Two seconds of clock time with the file busy: the UI thread's timer fires every
    // 100 ms and nothing is written.
    std::optional<DocumentSnapshot> readBack;
    auto read = [](SqliteDocumentStore *s, std::optional<DocumentSnapshot> *out) -> QCoro::Task<void> {
        *out = co_await s->get(DocumentStore::doc("counters/a"));
    };
    qm::spawn(read(store.get(), &readBack));
    for (int i = 0; i < 20; ++i)
        clock.advance(100);
    EXPECT_EQ(ticks, 20);
    EXPECT_FALSE(first || second || third);
    EXPECT_FALSE(readBack.has_value());

    holder.release();
    clock.advance(100);
    ASSERT_TRUE(qm::test::waitUntil([&] { return first && second && third && readBack.has_value(); }));
    // The read asked for while the writes waited reads after them.
    EXPECT_EQ(readBack->data.value("n").toLongLong(), 3);
    EXPECT_EQ(valueOf("counters/a"), 3);
    EXPECT_EQ(valueOf("counters/b"), 4);
}

TEST_F(BusyFileTest, AFileBusyForFiveSecondsFailsTheWriteAsBefore) {
    run(store->set(DocumentStore::doc("counters/a"), {{"n", 1}}));
    {
        WriteLockHolder holder(store->databasePath());
        const qint64 before = clock.elapsedMs();
        bool done = false;
        QString error;
        start(store->set(DocumentStore::doc("counters/a"), {{"n", 2}}), &done, &error);
        clock.advance(SqliteDocumentStore::kBusyTimeoutMs - 1);
        EXPECT_FALSE(done);
        clock.advance(1);
        ASSERT_TRUE(qm::test::waitUntil([&] { return done; }));
        EXPECT_EQ(error, "unavailable");
        EXPECT_EQ(clock.elapsedMs() - before, SqliteDocumentStore::kBusyTimeoutMs);
    }
    // Nothing was written, and the store writes again once the file is free.
    EXPECT_EQ(valueOf("counters/a"), 1);
    run(store->set(DocumentStore::doc("counters/a"), {{"n", 5}}));
    EXPECT_EQ(valueOf("counters/a"), 5);
}

TEST_F(BusyFileTest, TransactionsAndTheCacheSettingWaitForTheFileToo) {
    run(store->set(DocumentStore::doc("counters/a"), {{"n", 1}}));
    auto holder = std::make_unique<WriteLockHolder>(store->databasePath());

    bool done = false;
    auto add = [this](Transaction &tx) -> QCoro::Task<void> {
        const DocumentSnapshot snap = co_await tx.get(DocumentStore::doc("counters/a"));
        tx.update(DocumentStore::doc("counters/a"), {{"n", snap.data.value("n").toLongLong() + 10}});
    };
    start(store->runTransaction(add), &done);
    store->setCacheSizeBytes(2 * DocumentStore::kMinimumCacheSizeBytes);
    EXPECT_EQ(store->cacheSizeBytes(), 2 * DocumentStore::kMinimumCacheSizeBytes);
    clock.advance(1000);
    EXPECT_FALSE(done);

    holder.reset();
    clock.advance(100);
    ASSERT_TRUE(qm::test::waitUntil([&] { return done; }));
    EXPECT_EQ(valueOf("counters/a"), 11);
    // The setting was saved in its turn: a store opened afterwards reads it.
    ASSERT_TRUE(qm::test::waitUntil(
        [&] { return openAnother()->cacheSizeBytes() == 2 * DocumentStore::kMinimumCacheSizeBytes; }));
}
