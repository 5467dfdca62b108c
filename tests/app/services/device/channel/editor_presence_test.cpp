// The person's open web editors from their presence documents in the embedded store,
// and the desktop link against a fake backend.
#include "services/device/channel/editor_presence.h"

#include "core/api_client.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "support/fake_http_server.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

TEST(QmEditorSessionRecord, ReadsAPresenceDocument) {
    struct Case {
        const char *name;
        QVariantMap data;
        bool kept;
        QString surface;
    };
    const Case cases[] = {
        {"a board", {{"surface", "board"}, {"title", "Plan"}, {"lastSeen", 5}}, true, "board"},
        {"chat with blanks around", {{"surface", " chat "}}, true, "chat"},
        {"another surface", {{"surface", "docs"}}, false, ""},
        {"no surface", {{"title", "x"}}, false, ""},
        {"a title that is not text", {{"surface", "image"}, {"title", 3}}, false, ""},
        {"a client that is not text", {{"surface", "video"}, {"client", QVariantMap{}}}, false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto session = QmEditorSession::fromDoc("d1", c.data);
        ASSERT_EQ(session.has_value(), c.kept);
        if (session) {
            EXPECT_EQ(session->surface, c.surface);
        }
    }
    const auto seen = QmEditorSession::fromDoc("d", {{"surface", "video"}, {"lastSeen", 12.9}});
    EXPECT_EQ(seen->lastSeen, 12);
    EXPECT_EQ(QmEditorSession::fromDoc("d", {{"surface", "video"}, {"lastSeen", "12"}})->lastSeen, 0);
}

class EditorPresenceTest : public test::StoreTest {
protected:
    void SetUp() override {
        uid = signIn("ada@example.com");
        EditorPresence::instance().resetForTests();
        // Tests of one process share the store: each starts without open editors.
        auto &store = platform::Platform::instance().documents();
        const platform::QuerySnapshot left =
            run(store.query(platform::DocumentStore::collection("users/" + uid + "/agent_sessions")));
        for (const platform::DocumentSnapshot &document : left.documents)
            run(store.remove(document.reference()));
    }
    void TearDown() override {
        EditorPresence::instance().resetForTests();
        signOutIfSignedIn();
        StoreTest::TearDown();
    }
    void openEditor(const QString &id, const QString &surface, qint64 lastSeen) {
        run(platform::Platform::instance().documents().set(
            platform::DocumentStore::doc("users/" + uid + "/agent_sessions/" + id),
            {{"surface", surface}, {"title", id}, {"lastSeen", lastSeen}}));
    }
    QStringList shown() const {
        QStringList ids;
        for (const QmEditorSession &s : EditorPresence::instance().sessions())
            ids.append(s.id);
        return ids;
    }
    // Snapshots are delivered on the next turn of the (virtual) clock.
    bool shows(const QStringList &ids) {
        return test::waitUntil([&] {
            clock.runDue();
            return shown() == ids;
        });
    }

    QString uid;
};

TEST_F(EditorPresenceTest, ShowsEditorsSeenInTheLastTenMinutesAndDropsThemAsTheyAge) {
    const qint64 now = clock.now().toMSecsSinceEpoch();
    openEditor("recent", "board", now - 9 * 60'000 - 1'000);
    openEditor("old", "image", now - 11 * 60'000);
    openEditor("docs", "docs", now);
    EditorPresence &presence = EditorPresence::instance();
    presence.attach();
    presence.acquire();
    EXPECT_TRUE(presence.isListening());
    ASSERT_TRUE(shows({"recent"}));
    // At 10 minutes and a second it leaves at the next refresh, with no document change.
    clock.advance(60'000);
    ASSERT_TRUE(shows({}));
}

TEST_F(EditorPresenceTest, OnlyTheNewestTwentyFiveCount) {
    const qint64 now = clock.now().toMSecsSinceEpoch();
    for (int i = 0; i < 26; ++i)
        openEditor(QStringLiteral("e%1").arg(i, 2, 10, QLatin1Char('0')), "chat", now - i * 1000);
    EditorPresence::instance().attach();
    EditorPresence::instance().acquire();
    ASSERT_TRUE(test::waitUntil([&] {
        clock.runDue();
        return shown().size() == 25;
    }));
    EXPECT_EQ(shown().first(), "e00");
    EXPECT_FALSE(shown().contains("e25"));
}

TEST_F(EditorPresenceTest, ListensOnlyWhileHeldInTheForegroundAndLingersThirtySeconds) {
    openEditor("a", "video", clock.now().toMSecsSinceEpoch());
    EditorPresence &presence = EditorPresence::instance();
    presence.attach();
    EXPECT_FALSE(presence.isListening()); // nobody holds the list
    presence.acquire();
    ASSERT_TRUE(shows({"a"}));

    // Closed and reopened within 30 s: the same listener goes on.
    presence.release();
    clock.advance(29'000);
    EXPECT_TRUE(presence.isListening());
    presence.acquire();
    clock.advance(5'000);
    EXPECT_TRUE(presence.isListening());

    // To the background: listening stops 30 s later; back in front it resumes at once.
    presence.setBackgrounded(true);
    clock.advance(29'999);
    EXPECT_TRUE(presence.isListening());
    clock.advance(1);
    EXPECT_FALSE(presence.isListening());
    EXPECT_EQ(shown(), QStringList({"a"})); // the list keeps what it showed
    presence.setBackgrounded(false);
    EXPECT_TRUE(presence.isListening());

    // Signing out empties the list at once.
    run(platform::Platform::instance().auth().signOut());
    EXPECT_TRUE(presence.sessions().isEmpty());
    EXPECT_FALSE(presence.isListening());
}

class DesktopLinkTest : public test::StoreTest {
protected:
    void SetUp() override {
        qputenv(ApiClient::kBaseUrlEnvVar, server.baseUrl().toUtf8());
        DesktopLink::instance().resetForTests();
    }
    void TearDown() override {
        DesktopLink::instance().resetForTests();
        qunsetenv(ApiClient::kBaseUrlEnvVar);
        signOutIfSignedIn();
        StoreTest::TearDown();
    }
    test::FakeHttpServer server;
};

TEST_F(DesktopLinkTest, ReadsTheDesktopStatusAndKeepsItAMinute) {
    signIn("ada@example.com");
    server.route("GET", DesktopLink::kPath)
        .json(200,
              QVariantMap{{"online", true}, {"device", " Studio "}, {"services", QVariantList{"open_editor", " ", 5}}});
    // Two callers at the same moment share one request.
    auto first = DesktopLink::instance().status();
    auto second = DesktopLink::instance().status();
    const DesktopStatus a = run(std::move(first), 500);
    const DesktopStatus b = run(std::move(second), 500);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(a.online);
    EXPECT_EQ(a.device, "Studio");
    EXPECT_EQ(a.services, QStringList({"open_editor", "5"}));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(server.requests().first().header("authorization").startsWith("Bearer "));
    // The kept status is given whole, every time.
    clock.advance(30'000);
    EXPECT_EQ(run(DesktopLink::instance().status(), 500), a);
    EXPECT_EQ(run(DesktopLink::instance().status(), 500), a);
    EXPECT_EQ(server.requests().size(), 1);
    clock.advance(30'000);
    run(DesktopLink::instance().status(), 500);
    EXPECT_EQ(server.requests().size(), 2);
}

TEST_F(DesktopLinkTest, AFailedCheckIsOfflineAndKeptToo) {
    signIn("ada@example.com");
    server.route("GET", DesktopLink::kPath).json(503, QVariantMap{{"error", "down"}});
    EXPECT_EQ(run(DesktopLink::instance().status(), 500), DesktopStatus{});
    clock.advance(30'000);
    EXPECT_EQ(run(DesktopLink::instance().status(), 500), DesktopStatus{});
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(DesktopLinkTest, SignedOutIsOfflineWithoutARequest) {
    EXPECT_EQ(run(DesktopLink::instance().status()), DesktopStatus{});
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
