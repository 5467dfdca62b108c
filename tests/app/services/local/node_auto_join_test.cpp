#include "services/local/computers/node_auto_join.h"

#include "app/services/local/fake_local_service.h"

#include "foundation/values.h"
#include "platform/host/local_peers.h"
#include "services/local/local_service.h"
#include "services/local/quillmere_paths.h"
#include "support/fake_http_server.h"
#include "support/scoped_home.h"
#include "support/store_test.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace qm;

namespace {

TEST(NodeAutoJoinRules, WhenTheCredentialNeedsRepairAndWhatComesNext) {
    const QVariantMap pairedValid{{"paired", true}, {"valid", true}};
    const QVariantMap pairedNoValid{{"paired", true}};
    struct Case {
        QVariantMap status;
        bool repair;
        QString step;
    };
    const QList<Case> cases{
        {{{"state", "online"}}, true, "pair"},
        {{{"state", "online"}, {"credential", pairedValid}}, false, "done"},
        {{{"state", "idle"}, {"credential", pairedValid}, {"lastError", "TOKEN_EXPIRED"}}, false, "reconnect"},
        {{{"state", "idle"}, {"credential", pairedNoValid}, {"lastError", "auth: token_expired at 3"}}, true, "pair"},
        {{{"state", "idle"}, {"credential", pairedNoValid}, {"lastError", "network down"}}, false, "reconnect"},
        {{{"state", "online"}, {"credential", pairedNoValid}, {"needsRepair", true}}, true, "pair"},
        {{{"state", "online"}, {"credential", QVariantMap{{"paired", true}, {"needsRepair", true}}}}, true, "pair"},
        {{{"state", "online"}, {"credential", QVariantMap{{"paired", true}, {"valid", false}}}}, true, "pair"},
        {{{"state", "online"}, {"credential", QVariantMap{{"paired", "true"}}}}, true, "pair"},
        {{{"state", "connecting"}, {"credential", pairedValid}}, false, "wait"},
        {{{"credential", pairedValid}}, false, "wait"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(NodeAutoJoin::needsRepair(c.status), c.repair) << json::encode(c.status).toStdString();
        EXPECT_EQ(NodeAutoJoin::nextStep(c.status), c.step) << json::encode(c.status).toStdString();
    }
}

// The attempts against a fake local service on loopback with a person signed in.
class NodeAutoJoinTest : public test::StoreTest {
protected:
    void SetUp() override {
        awaitOptions.idleRealMs = 150;
        test::freshLocalServiceClient(dir.filePath("private"));
        NodeAutoJoin::instance().resetForTests();
        signIn("mesh@example.com");
    }
    void TearDown() override {
        NodeAutoJoin::instance().resetForTests();
        LocalService::instance().reset();
        StoreTest::TearDown();
    }
    void serviceRuns() {
        test::publishLocalService(service);
        service.route("POST", "/rpc").handle([this](const test::RecordedRequest &request) {
            const QString method = request.jsonMap().value("method").toString();
            methods << method;
            params << request.jsonMap().value("params").toMap();
            if (method == "link.status")
                return test::Response::json(200, QVariantMap{{"ok", true}, {"result", status}});
            if (method == "link.reconnect" && reconnectRefused)
                return test::Response::json(
                    200,
                    QVariantMap{{"ok", false}, {"error", QVariantMap{{"code", "BAD_REQUEST"}, {"message", "no"}}}});
            return test::Response::json(200, QVariantMap{{"ok", true}, {"result", QVariantMap{}}});
        });
    }
    QStringList notes() {
        QFile file(NodeAutoJoin::logPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines;
        for (const QString &line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts))
            lines << line.section("  ", 1);
        return lines;
    }
    NodeAutoJoin &join() { return NodeAutoJoin::instance(); }

    // The attempts' log lies under the home: each case reads its own.
    test::ScopedHome caseHome;
    test::FakeHttpServer service;
    QVariantMap status;
    bool reconnectRefused = false;
    QStringList methods;
    QList<QVariantMap> params;
};

TEST_F(NodeAutoJoinTest, FailuresRetryOnTheFixedScheduleThenOnlyTheTickTries) {
    // No service installed: every attempt fails as unavailable.
    EXPECT_FALSE(run(join().tryJoin()));
    QList<qint64> gaps;
    for (int i = 0; i < 6 && join().retryPending(); ++i) {
        const qint64 before = clock.elapsedMs();
        while (join().attempt() == i + 1 && join().retryPending())
            clock.advance(1'000);
        ASSERT_TRUE(test::waitUntil([&] { return join().attempt() != i + 1 || !join().retryPending(); }));
        gaps << clock.elapsedMs() - before;
    }
    EXPECT_EQ(gaps, (QList<qint64>{5'000, 20'000, 60'000, 300'000, 900'000}));
    EXPECT_FALSE(join().retryPending());
    // Two failures in a row leave no note; later ones do.
    EXPECT_EQ(notes().size(), 4);
    EXPECT_TRUE(notes().first().startsWith("the local service is still not answering: "));
}

TEST_F(NodeAutoJoinTest, OnlineLinkIsDoneAndConnectingWaits) {
    serviceRuns();
    status = {{"state", "online"}, {"credential", QVariantMap{{"paired", true}, {"valid", true}}}};
    // The service's port is proved from the kernel's TCP tables before each call, on a
    // worker: an attempt at start reads none of them on the window's thread.
    const int tableReads = platform::tableReadsOnAppThread();
    EXPECT_TRUE(run(join().tryJoin()));
    EXPECT_EQ(platform::tableReadsOnAppThread(), tableReads);
    EXPECT_FALSE(join().retryPending());
    status.insert("state", "connecting");
    EXPECT_FALSE(run(join().tryJoin()));
    EXPECT_TRUE(join().retryPending());
    EXPECT_EQ(methods, (QStringList{"link.status", "link.status"}));
}

TEST_F(NodeAutoJoinTest, IdleLinkReconnectsAndARefusedReconnectPairsWithinTheGuard) {
    serviceRuns();
    status = {{"state", "idle"}, {"credential", QVariantMap{{"paired", true}, {"valid", true}}}};
    EXPECT_TRUE(run(join().tryJoin()));
    EXPECT_EQ(methods, (QStringList{"link.status", "link.reconnect"}));
    EXPECT_EQ(notes(), (QStringList{"reconnecting with the credential it has"}));
    EXPECT_TRUE(join().retryPending());

    reconnectRefused = true;
    methods.clear();
    EXPECT_TRUE(run(join().tryJoin()));
    EXPECT_EQ(methods, (QStringList{"link.status", "link.reconnect", "link.autopair"}));
    const QString token = params.last().value("idToken").toString();
    EXPECT_FALSE(token.isEmpty());
    EXPECT_EQ(notes().mid(1), (QStringList{"this computer's Quillmere credential no longer works: pairing again",
                                           "paired: this computer is on Quillmere"}));

    // A second re-pairing within 30 minutes is held back.
    methods.clear();
    EXPECT_FALSE(run(join().tryJoin()));
    EXPECT_EQ(methods, (QStringList{"link.status", "link.reconnect"}));

    // The person's Reconnect pairs anyway.
    methods.clear();
    EXPECT_TRUE(run(join().repair()));
    EXPECT_EQ(methods.last(), "link.autopair");
    EXPECT_EQ(notes().last(), "paired: this computer is on Quillmere");
    EXPECT_TRUE(notes().contains("this computer's Quillmere credential no longer works: pairing again (Reconnect)"));
}

TEST_F(NodeAutoJoinTest, RefusalsOfTheServiceAskForAFreshTokenNextTime) {
    serviceRuns();
    service.clearRoutes();
    test::answerHealth(service);
    service.route("POST", "/rpc")
        .json(200, QVariantMap{{"ok", false}, {"error", QVariantMap{{"code", "BUSY"}, {"message", "mesh busy"}}}});
    EXPECT_FALSE(run(join().tryJoin()));
    EXPECT_EQ(notes(), (QStringList{"could not join: mesh busy"}));
    EXPECT_TRUE(join().retryPending());
}

TEST_F(NodeAutoJoinTest, AServiceThatDoesNotLinkThisComputerIsAskedAgainOnlyOnASignInOrReconnect) {
    // The helper service of this build answers every link method with NOT_SUPPORTED.
    serviceRuns();
    service.clearRoutes();
    test::answerHealth(service);
    service.route("POST", "/rpc").handle([this](const test::RecordedRequest &request) {
        methods << request.jsonMap().value("method").toString();
        return test::Response::json(
            200, QVariantMap{{"ok", false},
                             {"error", QVariantMap{{"code", "NOT_SUPPORTED"},
                                                   {"message", "This service does not link this computer."}}}});
    });
    join().start();
    ASSERT_TRUE(test::waitUntil([&] { return join().standsDown(); }));
    EXPECT_FALSE(join().retryPending());
    // An hour and a half, past every retry of the schedule and many 300 s tries: nothing
    // more is asked.
    for (int minute = 0; minute < 90; ++minute) {
        clock.advance(60'000);
        test::settle();
    }
    EXPECT_EQ(methods, (QStringList{"link.status"}));
    EXPECT_EQ(notes(), (QStringList{"could not join: This service does not link this computer."}));

    // The person's Reconnect asks again, and a new sign-in does.
    EXPECT_FALSE(run(join().repair()));
    EXPECT_EQ(methods.size(), 2);
    signOutIfSignedIn();
    signIn("again@example.com");
    ASSERT_TRUE(test::waitUntil([&] { return methods.size() == 3 && join().standsDown(); }));
}

TEST_F(NodeAutoJoinTest, SigningOutCancelsThePendingRetry) {
    join().start();
    ASSERT_TRUE(test::waitUntil([&] { return join().retryPending(); }));
    signOutIfSignedIn();
    ASSERT_TRUE(test::waitUntil([&] { return !join().retryPending(); }));
    EXPECT_EQ(join().attempt(), 0);
    EXPECT_FALSE(run(join().tryJoin()));
}

TEST_F(NodeAutoJoinTest, ABigLogIsEmptiedBeforeTheNextNote) {
    NodeAutoJoin::note("first");
    QFile file(NodeAutoJoin::logPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray(300'000, 'x'));
    file.close();
    NodeAutoJoin::note("fresh");
    EXPECT_EQ(notes(), (QStringList{"fresh"}));
    EXPECT_EQ(QFileInfo(NodeAutoJoin::logPath()).permissions() & 0x0077, 0);
}

} // namespace

namespace {

// The attempt under way when the person signs out was theirs: when its answer comes it
// asks nothing more, notes nothing and schedules no retry for whoever comes next.
TEST_F(NodeAutoJoinTest, AnAttemptUnderWayAtASignOutEndsUnheard) {
    status = {{"state", "idle"}, {"credential", QVariantMap{{"paired", true}, {"valid", true}}}};
    test::publishLocalService(service);
    service.route("POST", "/rpc")
        .handle([this](const test::RecordedRequest &request) {
            methods << request.jsonMap().value("method").toString();
            return test::Response::json(200, QVariantMap{{"ok", true}, {"result", status}});
        })
        .delayed(300);
    join().start();
    ASSERT_TRUE(test::waitUntil([&] { return methods.size() == 1; }));
    signOutIfSignedIn();
    // Before the fix the old attempt goes on to reconnect once its answer is in.
    EXPECT_FALSE(test::waitUntil([&] { return methods.size() > 1; }, 1500)) << methods.join(", ").toStdString();
    EXPECT_EQ(methods, QStringList{"link.status"});
    EXPECT_TRUE(notes().isEmpty()) << notes().join(" | ").toStdString();
    EXPECT_FALSE(join().retryPending());
    EXPECT_EQ(join().attempt(), 0);
}

} // namespace
