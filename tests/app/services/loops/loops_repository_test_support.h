#pragma once
// The ground of the card store's tests: a person of the test's own signed in on the
// embedded sign-in, cards written straight into the embedded document store, and feeds
// of the repository collected as they arrive.

#include "features/loops/model/loop.h"
#include "features/loops/model/time/loop_time.h"
#include "foundation/values.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/loops/loops_repository.h"
#include "support/await.h"
#include "support/store_test.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QTime>

#include <gtest/gtest.h>

namespace qm::test {

template <class T>
struct Collected {
    QList<T> values;
    int errors = 0;
    StreamSubscription subscription;

    void follow(const LoopStream<T> &stream) {
        StreamHandlers<T> handlers;
        handlers.onValue = [this](const T &value) { values << value; };
        handlers.onError = [this](std::exception_ptr) { ++errors; };
        subscription = stream(handlers);
    }
    // Waits until `count` values have arrived, running the timers the store's virtual
    // clock has due.
    bool waitFor(int count, VirtualClock &clock) {
        return waitUntil([&] {
            clock.runDue();
            return values.size() >= count;
        });
    }
};

class LoopsStoreTest : public StoreTest {
protected:
    LoopsStoreTest() : StoreTest(QDateTime(QDate(2026, 5, 1), QTime(12, 0, 0, 250), Qt::UTC)) {}

    void SetUp() override {
        StoreTest::SetUp();
        // The store outlives a test: each test keeps its cards under a person of its own.
        uid = signIn(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()).toLower() +
                     QStringLiteral("@example.com"));
    }
    void TearDown() override {
        LoopsRepository::resetSharedViewsForTests();
        StoreTest::TearDown();
    }

    // Runs what is due now until nothing more happens (no virtual time passes).
    bool settleNow() {
        for (int i = 0; i < 20; ++i) {
            clock.runDue();
            if (!settle())
                return false;
        }
        return true;
    }
    template <class Pred>
    bool waitNow(Pred pred) {
        return waitUntil([&] {
            clock.runDue();
            return pred();
        });
    }

    // The message a write fails with, or "<none>".
    QString failureOf(QCoro::Task<void> task) {
        try {
            run(std::move(task));
        } catch (const std::exception &error) {
            return QString::fromUtf8(error.what());
        }
        return QStringLiteral("<none>");
    }

    platform::DocumentStore &store() { return platform::Platform::instance().documents(); }
    QString cardPath(const QString &id) const {
        return QStringLiteral("users/") + uid + QStringLiteral("/loops/") + id;
    }
    void put(const QString &id, const QVariantMap &data) {
        run(store().set(platform::DocumentStore::doc(cardPath(id)), data));
    }
    QVariantMap stored(const QString &id) { return run(store().get(platform::DocumentStore::doc(cardPath(id)))).data; }
    // A stored card as the repository reads it.
    Loop card(const QString &id, const QVariantMap &data) {
        put(id, data);
        const std::optional<Loop> read = run(repo.fetchLoop(id));
        EXPECT_TRUE(read.has_value()) << id.toStdString();
        return read.value_or(Loop());
    }
    LoopTime now() const { return LoopTime::fromMilliseconds(clock.now().toMSecsSinceEpoch()); }
    QString nowText() const { return now().text(); }

    QString uid;
    LoopsRepository repo;
};

} // namespace qm::test
