// The store's writes run on its writer thread: the UI thread's loop keeps turning while
// a big write is under way, another store on the file reads what was there before until
// the write commits, writes land in the order asked for, and a get or query asked for
// after a write reads what it wrote. Big documents are read off the UI thread too and
// are read anew once changed.

#include "store_fixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <atomic>

using namespace qm::platform;
using qm::test::i64;

namespace {

// A write's task, started now and looked at later.
struct Started {
    bool done = false;
    QString error;
};

QCoro::Task<void> startWrite(QCoro::Task<void> write, std::shared_ptr<Started> state) {
    try {
        co_await std::move(write);
    } catch (const std::exception &e) {
        state->error = QString::fromUtf8(e.what());
    }
    state->done = true;
}

class WriterThreadTest : public qm::test::DocumentStoreTest {
protected:
    void TearDown() override {
        SqliteDocumentStore::setBeforeCommitForTests({});
        release.release(100);
        store.reset();
        DocumentStoreTest::TearDown();
    }

    // Turns the loop until done() holds, for at most the test's own generous bound.
    template <class F>
    bool turnUntil(F done, int boundMs = 60000) {
        QDeadlineTimer deadline(boundMs);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            clock.advance(0); // timers due now, never later ones
        }
        return true;
    }

    // About 1.5 MB in 600 documents of one collection, and one of about 900 KiB.
    QList<WriteOperation> bigBatch(const QString &words) {
        QList<WriteOperation> writes;
        for (int i = 0; i < 600; ++i)
            writes.append({WriteOperation::Kind::Set,
                           DocumentStore::doc(QStringLiteral("users/u1/notes/n%1").arg(i)),
                           {{"text", words + QString(2500, QLatin1Char('a' + i % 26))}, {"n", i64(i)}},
                           {}});
        writes.append({WriteOperation::Kind::Set,
                       DocumentStore::doc("users/u1/blobs/big"),
                       {{"text", words + QString(450 * 1024, QLatin1Char('z'))}},
                       {}});
        return writes;
    }

    QSemaphore release;
};

} // namespace

TEST_F(WriterThreadTest, ABigWriteRunsOffTheUiThreadAndTheLoopKeepsTurningUntilItCommits) {
    run(store->set(DocumentStore::doc("users/u1/notes/n7"), {{"text", "before"}}));
    std::vector<QString> seen;
    auto listening = store->listen(DocumentStore::doc("users/u1/notes/n7"), [&seen](const DocumentSnapshot &s) {
        seen.push_back(s.data.value("text").toString());
    });
    ASSERT_TRUE(turnUntil([&] { return !seen.empty(); }));

    std::atomic<bool> inside{false};
    std::atomic<bool> onUiThread{true};
    QThread *ui = QThread::currentThread();
    SqliteDocumentStore::setBeforeCommitForTests([&] {
        onUiThread = QThread::currentThread() == ui;
        inside = true;
        // Held until the test has looked; bounded so that a failing test still ends.
        release.tryAcquire(1, 60000);
    });

    auto state = std::make_shared<Started>();
    qm::spawn(startWrite(store->commitWrites(bigBatch("after ")), state));
    ASSERT_TRUE(turnUntil([&] { return inside.load(); })) << "the write never reached its commit";
    EXPECT_FALSE(onUiThread.load());

    // The write holds the file's write lock on its own thread; meanwhile the loop turns,
    // and another store on the file reads what was committed before.
    bool fired = false;
    QTimer::singleShot(0, [&fired] { fired = true; });
    ASSERT_TRUE(turnUntil([&] { return fired; }, 10000));
    EXPECT_FALSE(state->done);
    auto other = openAnother();
    EXPECT_EQ(run(other->get(DocumentStore::doc("users/u1/notes/n7"))).data.value("text").toString(), "before");
    EXPECT_FALSE(run(other->get(DocumentStore::doc("users/u1/blobs/big"))).exists);
    EXPECT_EQ(seen, std::vector<QString>{"before"});

    release.release();
    ASSERT_TRUE(turnUntil([&] { return state->done; }));
    EXPECT_EQ(state->error, QString());
    EXPECT_TRUE(dataOf("users/u1/notes/n7").value("text").toString().startsWith("after "));
    EXPECT_EQ(run(store->query(DocumentStore::collection("users/u1/notes"))).documents.size(), 600);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[1].startsWith("after "));
    EXPECT_TRUE(run(other->get(DocumentStore::doc("users/u1/blobs/big"))).exists);
}

TEST_F(WriterThreadTest, WritesLandInTheOrderAskedAndAReadAskedAfterThemReadsWhatTheyWrote) {
    const DocumentReference counter = DocumentStore::doc("users/u1/state/counter");
    std::vector<qint64> heard;
    auto listening = store->listen(counter, [&heard](const DocumentSnapshot &s) {
        if (s.exists)
            heard.push_back(s.data.value("n").toLongLong());
    });
    // Ten writes asked for at once, with reads between them: set, merge, update, and one
    // big enough to be encoded on a worker (which must not let the later ones pass it).
    std::vector<std::shared_ptr<Started>> writes;
    std::vector<std::shared_ptr<std::optional<qint64>>> reads;
    for (int i = 1; i <= 10; ++i) {
        auto state = std::make_shared<Started>();
        QVariantMap data{{"n", i64(i)}};
        if (i == 4)
            data.insert("pad", QString(300 * 1024, QLatin1Char('p')));
        QCoro::Task<void> write = i % 3 == 0   ? store->update(counter, data)
                                  : i % 3 == 1 ? store->set(counter, data)
                                               : store->set(counter, data, SetOptions::mergeAll());
        qm::spawn(startWrite(std::move(write), state));
        writes.push_back(state);
        auto read = std::make_shared<std::optional<qint64>>();
        auto reading = [](SqliteDocumentStore *s, DocumentReference d,
                          std::shared_ptr<std::optional<qint64>> out) -> QCoro::Task<void> {
            const DocumentSnapshot snap = co_await s->get(d);
            *out = snap.data.value("n").toLongLong();
        };
        qm::spawn(reading(store.get(), counter, read));
        reads.push_back(read);
    }
    ASSERT_TRUE(turnUntil([&] {
        for (const auto &r : reads)
            if (!r->has_value())
                return false;
        return true;
    }));
    for (const auto &w : writes) {
        EXPECT_TRUE(w->done);
        EXPECT_EQ(w->error, QString());
    }
    // A read sees the writes asked for before it; from the big one on, writes queue
    // behind it, and a read asked for meanwhile reads after every one queued with it.
    for (int k = 1; k <= 10; ++k) {
        EXPECT_GE(**reads[k - 1], k);
        if (k >= 4) {
            EXPECT_EQ(**reads[k - 1], 10) << k;
        }
    }
    ASSERT_TRUE(turnUntil([&] { return !heard.empty() && heard.back() == 10; }));
    for (size_t i = 1; i < heard.size(); ++i)
        EXPECT_LT(heard[i - 1], heard[i]) << "the listener heard the writes out of order";
    EXPECT_EQ(dataOf(counter.path()).value("n").toLongLong(), 10);
}

TEST_F(WriterThreadTest, ABigDocumentReadsWholeAndIsReadAnewOnceAnotherStoreChangesIt) {
    const DocumentReference big = DocumentStore::doc("users/u1/blobs/big");
    const QString first = QString(500 * 1024, QLatin1Char('x'));
    run(store->set(big, {{"text", first}, {"n", i64(1)}}));
    auto other = openAnother();
    EXPECT_EQ(run(other->get(big)).data.value("text").toString(), first);
    // Read again unchanged: the same data.
    EXPECT_EQ(run(other->get(big)).data.value("n").toLongLong(), 1);

    const QString second = QString(500 * 1024, QLatin1Char('y'));
    run(store->set(big, {{"text", second}, {"n", i64(2)}}));
    const auto snap = run(other->get(big));
    EXPECT_EQ(snap.data.value("n").toLongLong(), 2);
    EXPECT_EQ(snap.data.value("text").toString(), second);

    run(store->remove(big));
    EXPECT_FALSE(run(other->get(big)).exists);
}
