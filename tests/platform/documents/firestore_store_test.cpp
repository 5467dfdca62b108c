// What only the cloud store does, on the Firestore emulator: a listener whose stream
// is cut opens it again after its back-off and resumes, a refused listener is told
// the engine's error, errors keep the engine's sentence, and an emulator host must be
// on this computer. On a scripted server: a commit the engine ends in passing is sent
// again when landing twice changes nothing, and only then; under the local cache, a kept
// write whose commit the engine cancels is kept and sent again.

#include "platform/documents/firestore/cache/cached_document_store.h"
#include "platform/documents/firestore/firestore_document_store.h"
#include "support/cloud_emulators.h"
#include "support/fake_grpc_server.h"
#include "support/store_test.h"
#include "support/tcp_relay.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace qm::test {
namespace {

using platform::DocumentReference;
using platform::DocumentSnapshot;
using platform::DocumentStoreError;
using platform::FirestoreDocumentStore;

class FirestoreStoreTest : public StoreTest {
protected:
    static std::unique_ptr<CloudEmulators> &emulators() {
        static std::unique_ptr<CloudEmulators> shared;
        return shared;
    }
    static void TearDownTestSuite() { emulators().reset(); }

    void SetUp() override {
        if (!emulators()) {
            CloudEmulators::Options options;
            options.auth = false;
            options.rulesFile = QStringLiteral(QM_TEST_SUPPORT_DIR "/../../firestore.rules");
            emulators() = std::make_unique<CloudEmulators>(options);
        }
        if (!emulators()->running()) {
            if (CloudEmulators::required())
                FAIL() << emulators()->skipReason().toStdString();
            GTEST_SKIP() << emulators()->skipReason().toStdString();
        }
        project = CloudEmulators::freshProjectId(QStringLiteral("demo-store"));
        awaitOptions.realTimeoutMs = 30000;
    }

    platform::FirestoreOptions optionsFor(const QString &host, const QString &token) const {
        platform::FirestoreOptions options;
        options.projectId = project;
        options.host = host;
        options.emulator = true;
        options.idToken = [token] { return token; };
        return options;
    }

    // Waits in real time until pred holds, running the virtual clock's timers as they
    // fall due.
    bool hear(const std::function<bool()> &pred, int realTimeoutMs = 20000) {
        QDeadlineTimer deadline(realTimeoutMs);
        while (!pred()) {
            if (deadline.hasExpired())
                return false;
            processEventsFor(5);
            const qint64 next = clock.msUntilNextTimer();
            if (next >= 0)
                clock.advance(next); // only the store's own back-off runs on it here
        }
        return true;
    }

    QString project;
};

TEST_F(FirestoreStoreTest, ACutStreamIsOpenedAgainAfterItsBackOffAndResumes) {
    const QString host = emulators()->firestoreHost();
    TcpRelay relay(host.section(QLatin1Char(':'), 0, 0), quint16(host.section(QLatin1Char(':'), 1).toUInt()));
    platform::FirestoreOptions options = optionsFor(relay.hostPort(), QStringLiteral("owner"));
    options.reconnectDelayMs = 1000;
    options.maxConnectBackoffMs = 200;
    FirestoreDocumentStore listening(options);
    FirestoreDocumentStore writer(optionsFor(host, QStringLiteral("owner")));

    QList<DocumentSnapshot> heard;
    QString failed;
    auto registration = listening.listen(
        DocumentReference(QStringLiteral("things/live")), [&](const DocumentSnapshot &s) { heard.append(s); },
        [&](const DocumentStoreError &e) { failed = e.code() + QStringLiteral(": ") + e.message(); });
    ASSERT_TRUE(hear([&] { return heard.size() == 1; }));
    run(writer.set(DocumentReference(QStringLiteral("things/live")), {{QStringLiteral("v"), 1}}));
    ASSERT_TRUE(hear([&] { return heard.size() == 2; }));

    // The connection drops twice; each time the listener is not told of it, opens its
    // stream again after its back-off, and hears what was written meanwhile.
    bool connected = true;
    listening.setConnectionObserver([&](bool now) { connected = now; });
    for (int v = 2; v <= 3; ++v) {
        const int before = relay.connectionsSeen();
        relay.cutAll();
        // The write goes once the listener has seen its stream end: the emulator can end a
        // commit that meets the cut's cancellation on its way ("call already cancelled").
        QDeadlineTimer closing(20000);
        while (connected && !closing.hasExpired())
            processEventsFor(5);
        ASSERT_FALSE(connected) << "the listener never saw its stream cut";
        run(writer.set(DocumentReference(QStringLiteral("things/live")), {{QStringLiteral("v"), v}}));
        ASSERT_TRUE(hear([&] { return heard.last().data.value(QStringLiteral("v")) == v; }))
            << "heard " << heard.size() << ", failed: " << failed.toStdString();
        EXPECT_GT(relay.connectionsSeen(), before);
        EXPECT_TRUE(failed.isEmpty()) << failed.toStdString();
        ASSERT_TRUE(hear([&] { return connected; }));
    }
    EXPECT_EQ(heard.size(), 4);
}

TEST_F(FirestoreStoreTest, ARefusedListenerIsToldTheEnginesErrorAndEnds) {
    FirestoreDocumentStore signedOut(optionsFor(emulators()->firestoreHost(), QString()));
    QString code;
    QString message;
    int heard = 0;
    auto registration = signedOut.listen(
        DocumentReference(QStringLiteral("users/someone")), [&](const DocumentSnapshot &) { ++heard; },
        [&](const DocumentStoreError &e) {
            code = e.code();
            message = e.message();
        });
    ASSERT_TRUE(hear([&] { return !code.isEmpty(); }));
    EXPECT_EQ(code, QStringLiteral("permission-denied"));
    EXPECT_FALSE(message.isEmpty());
    EXPECT_EQ(heard, 0);

    // A one-off read is refused with the same code and the engine's own sentence.
    try {
        run(signedOut.get(DocumentReference(QStringLiteral("users/someone"))));
        ADD_FAILURE() << "the read was let through";
    } catch (const DocumentStoreError &e) {
        EXPECT_EQ(e.code(), QStringLiteral("permission-denied"));
        EXPECT_FALSE(e.message().isEmpty());
    }
}

TEST_F(FirestoreStoreTest, AnEmulatorMustBeOnThisComputer) {
    const struct {
        const char *host;
        bool taken;
    } cases[] = {
        {"127.0.0.1:8080", true},
        {"localhost:8080", true},
        {"[::1]:8080", true},
        {"10.0.0.5:8080", false},
        {"emulator.example.com:8080", false},
    };
    for (const auto &c : cases) {
        platform::FirestoreOptions options = optionsFor(QLatin1String(c.host), QString());
        QString code = QStringLiteral("ok");
        try {
            FirestoreDocumentStore store(options);
        } catch (const DocumentStoreError &e) {
            code = e.code();
        }
        EXPECT_EQ(code, c.taken ? QStringLiteral("ok") : QStringLiteral("invalid-argument")) << c.host;
    }
    platform::FirestoreOptions noProject = optionsFor(QStringLiteral("127.0.0.1:1"), QString());
    noProject.projectId.clear();
    EXPECT_THROW(FirestoreDocumentStore{noProject}, DocumentStoreError);
}

TEST_F(FirestoreStoreTest, AnEngineThatCannotBeReachedIsUnavailable) {
    TcpRelay relay(QStringLiteral("127.0.0.1"), 1);
    relay.refuse(true);
    platform::FirestoreOptions options = optionsFor(relay.hostPort(), QStringLiteral("owner"));
    options.callDeadlineMs = 3000;
    FirestoreDocumentStore store(options);
    try {
        run(store.get(DocumentReference(QStringLiteral("things/x"))));
        ADD_FAILURE() << "a read without an engine succeeded";
    } catch (const DocumentStoreError &e) {
        EXPECT_TRUE(e.code() == QStringLiteral("unavailable") || e.code() == QStringLiteral("deadline-exceeded"))
            << e.code().toStdString();
    }
}

// A commit the engine ends with "cancelled" or "unavailable" (a real engine can, and the
// emulator does when another call's cancellation reaches it) is sent again after a wait
// on the clock, at most four times in all, when landing twice leaves the same documents;
// an increment is sent once, and a refusal is told at once.
TEST(FirestoreCommitTest, ACommitEndedInPassingIsSentAgainWhenLandingTwiceChangesNothing) {
    const std::string commit = "/google.firestore.v1.Firestore/Commit";
    const grpc::Status cancelled(grpc::StatusCode::CANCELLED, "call already cancelled");
    const grpc::Status unavailable(grpc::StatusCode::UNAVAILABLE, "Socket closed");
    const grpc::Status refused(grpc::StatusCode::PERMISSION_DENIED, "Missing or insufficient permissions.");
    const struct {
        const char *name;
        std::deque<grpc::Status> answers;
        bool increment;
        int calls;
        const char *failure; // the code the caller is told, or nullptr
        qint64 waitedMs;     // the virtual time the tries waited in all
    } cases[] = {
        {"cancelled once", {cancelled}, false, 2, nullptr, 250},
        {"unavailable, then cancelled", {unavailable, cancelled}, false, 3, nullptr, 750},
        {"cancelled every time", {cancelled, cancelled, cancelled, cancelled, cancelled}, false, 4, "cancelled", 1750},
        {"refused", {refused}, false, 1, "permission-denied", 0},
        {"an increment cancelled", {cancelled}, true, 1, "cancelled", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock;
        ScopedClock useClock(&clock);
        FakeGrpcServer server;
        server.script(commit, c.answers);
        platform::FirestoreOptions options;
        options.projectId = QStringLiteral("demo-fake");
        options.host = server.hostPort();
        options.emulator = true;
        FirestoreDocumentStore store(options);

        QVariantMap data{{QStringLiteral("v"), 1}};
        if (c.increment)
            data.insert(QStringLiteral("n"), platform::FieldValue::increment(1));
        const qint64 started = clock.nowMs();
        QString failure;
        try {
            await(store.set(DocumentReference(QStringLiteral("things/one")), data), &clock);
        } catch (const DocumentStoreError &e) {
            failure = e.code();
        }
        EXPECT_EQ(failure, c.failure ? QLatin1String(c.failure) : QString());
        EXPECT_EQ(server.calls(commit), c.calls);
        EXPECT_GE(clock.nowMs() - started, c.waitedMs);
        EXPECT_LT(clock.nowMs() - started, c.waitedMs + 250);
    }
}

// Under the local cache, a write kept while the engine was away whose commit the engine
// then cancels stays kept and goes again after the back-off (it was dropped as refused,
// though the person was shown it written); one the engine refuses is still told and let go.
TEST(CachedStoreCommitTest, AKeptWriteTheEngineCancelsIsKeptAndSentAgain) {
    const std::string commit = "/google.firestore.v1.Firestore/Commit";
    const grpc::Status unavailable(grpc::StatusCode::UNAVAILABLE, "Socket closed");
    const grpc::Status cancelled(grpc::StatusCode::CANCELLED, "call already cancelled");
    const grpc::Status refused(grpc::StatusCode::PERMISSION_DENIED, "Missing or insufficient permissions.");
    const struct {
        const char *name;
        std::deque<grpc::Status> answers;
        int calls;
        const char *refusal; // the code told of the kept write, or nullptr
    } cases[] = {
        {"cancelled when sent again", {unavailable, cancelled}, 3, nullptr},
        {"cancelled twice", {unavailable, cancelled, cancelled}, 4, nullptr},
        {"refused when sent again", {unavailable, refused}, 2, "permission-denied"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock;
        ScopedClock useClock(&clock);
        FakeGrpcServer server;
        server.script(commit, c.answers);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        platform::FirestoreOptions options;
        options.projectId = QStringLiteral("demo-fake");
        options.host = server.hostPort();
        options.emulator = true;
        platform::CachedStoreOptions cacheOptions;
        cacheOptions.folder = dir.filePath(QStringLiteral("firestore-cache"));
        platform::CachedDocumentStore store(std::make_unique<FirestoreDocumentStore>(options), cacheOptions);
        QList<platform::RefusedWrite> told;
        store.setOnWriteRefused([&](const platform::RefusedWrite &r) { told.append(r); });

        // An increment: the store under the cache sends it once whatever the engine answers.
        await(store.set(DocumentReference(QStringLiteral("counts/steps")),
                        {{QStringLiteral("n"), platform::FieldValue::increment(1)}}),
              &clock);
        EXPECT_EQ(store.pendingWriteCount(), 1); // the engine was away: kept and shown

        QDeadlineTimer deadline(20000);
        while ((store.pendingWriteCount() > 0 || server.calls(commit) < c.calls) && !deadline.hasExpired()) {
            processEventsFor(10);
            const qint64 next = clock.msUntilNextTimer();
            if (next >= 0)
                clock.advance(next);
        }
        EXPECT_EQ(store.pendingWriteCount(), 0);
        EXPECT_EQ(server.calls(commit), c.calls);
        if (c.refusal) {
            ASSERT_EQ(told.size(), 1);
            EXPECT_EQ(told[0].code, QLatin1String(c.refusal));
        } else {
            EXPECT_TRUE(told.isEmpty());
        }
    }
}

} // namespace
} // namespace qm::test
