#include "services/device/screen_share/mesh_screen_self_test.h"

#include "foundation/diagnostics.h"
#include "services/device/presence/device_presence.h"
#include "services/local/computers/cloud_computers.h"
#include "support/fake_http_server.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

// The self-test against a fake backend that plays the mesh: the roster with this
// computer's screen, its sources, an offer, and the in-use tag while shared.
class MeshSelfTest : public test::StoreTest {
protected:
    void SetUp() override {
        awaitOptions.idleRealMs = 150;
        qputenv("QUILLMERE_API_BASE_URL", backend.baseUrl().toUtf8());
        CloudComputers::instance().resetForTests();
        DevicePresence::resetForTests();
        signIn("selftest@example.com");
        self = DevicePresence::registerPayload().value("name").toString();
        log::setPrintSink([this](const QString &line) {
            if (line.startsWith("[mesh-selftest] "))
                lines << line.mid(16);
        });
    }
    void TearDown() override {
        log::setPrintSink({});
        DevicePresence::resetForTests();
        CloudComputers::instance().resetForTests();
        StoreTest::TearDown();
    }
    QVariantMap rosterWith(bool inUse, const QString &name) {
        return {{"devices", QVariantList{QVariantMap{{"name", name},
                                                     {"id", "dev-self"},
                                                     {"can", QVariantList{QVariantMap{{"kind", "desktop.screen"},
                                                                                      {"name", "Screen"},
                                                                                      {"state", "running"},
                                                                                      {"inUse", inUse}}}}}}}};
    }
    void mesh(const QString &offer, QList<bool> inUse) {
        auto list = backend.route("POST", "/api/agent/tools/list_devices/execute");
        for (bool live : inUse)
            list.json(200, rosterWith(live, self));
        backend.route("POST", "/api/agent/tools/android_screen_sources/execute")
            .json(200, QVariantMap{{"sources", QVariantList{QVariantMap{{"id", "0"},
                                                                        {"label", "Display"},
                                                                        {"width", 1920},
                                                                        {"height", 1080},
                                                                        {"left", 0},
                                                                        {"top", 0}},
                                                            QVariantMap{{"id", "w1"},
                                                                        {"label", "Tiny"},
                                                                        {"type", "window"},
                                                                        {"width", 0},
                                                                        {"height", 5}}}}});
        backend.route("POST", "/api/agent/tools/android_screen_open/execute")
            .json(200, QVariantMap{{"sessionId", "s-1"}, {"offer", offer}, {"width", 640}, {"height", 360}});
        backend.route("POST", "/api/agent/tools/android_screen_close/execute").json(200, QVariantMap{{"ok", true}});
    }

    test::FakeHttpServer backend;
    QString self;
    QStringList lines;
};

TEST(MeshSelfTestRequest, OnlyTheValueTwoAsksForIt) {
    for (const char *value : {"1", "3", "true", ""}) {
        qputenv("QUILLMERE_SCREENSHARE_SELFTEST", value);
        EXPECT_FALSE(MeshScreenSelfTest::requested()) << value;
    }
    qputenv("QUILLMERE_SCREENSHARE_SELFTEST", "2");
    EXPECT_TRUE(MeshScreenSelfTest::requested());
}

TEST_F(MeshSelfTest, PassesWhenTheSessionShowsInUseAndClears) {
    mesh("v=0\r\nm=video 9 UDP\r\n", {false, true, false});
    clock.schedule(29'000, [] { DevicePresence::instance().setOnline(true); });
    run(MeshScreenSelfTest::run());
    EXPECT_EQ(lines, (QStringList{"device channel connected=true", "roster=1", "  " + self + " / \"Screen\" running",
                                  "this machine is \"" + self + "\"", "sources over the mesh=2",
                                  "  screen 0 \"Display\" 1920x1080@0,0", "  window w1 \"Tiny\"",
                                  "offer bytes=20 video=true size=640x360 ice=1 policy=all",
                                  "while sharing, roster says inUse=true", "closed s-1",
                                  "after closing, roster says inUse=false", "PASS"}));
}

TEST_F(MeshSelfTest, VerdictsOfTheWaysItFails) {
    struct Case {
        QString offer;
        QList<bool> inUse;
        QString verdict;
    };
    const QList<Case> cases{
        {"v=0", {false, true, false}, "FAIL: the mesh returned an offer with no video"},
        {"m=video", {false, false, false}, "FAIL: a live session did not show as in use"},
        {"m=video", {false, true, true}, "FAIL: the in-use tag never cleared"},
    };
    DevicePresence::instance().setOnline(true);
    for (const Case &c : cases) {
        backend.clearRoutes();
        lines.clear();
        mesh(c.offer, c.inUse);
        run(MeshScreenSelfTest::run());
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.last(), c.verdict);
    }
}

TEST_F(MeshSelfTest, StopsWhenThisComputerNeverJoinsOrIsMissingFromItsRoster) {
    run(MeshScreenSelfTest::run(), 0);
    EXPECT_EQ(lines, (QStringList{"device channel connected=false", "FAIL: this machine never joined the mesh"}));

    lines.clear();
    DevicePresence::instance().setOnline(true);
    backend.route("POST", "/api/agent/tools/list_devices/execute").json(200, rosterWith(false, "someone-else"));
    run(MeshScreenSelfTest::run());
    EXPECT_EQ(lines.last(),
              "FAIL: this machine is not in its own roster \u2014 the desktop.screen manifest entry never "
              "reached the hub");
    EXPECT_TRUE(backend.requestsTo("/api/agent/tools/android_screen_open/execute").isEmpty());
}

} // namespace
