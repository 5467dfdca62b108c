#include "services/local/computers/cloud_computers.h"

#include "support/fake_http_server.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

// The roster and the signalling calls against a fake main backend that answers the
// server tool calls, with a person signed in on the embedded sign-in.
class CloudComputersTest : public test::StoreTest {
protected:
    void SetUp() override {
        awaitOptions.idleRealMs = 200;
        qputenv("QUILLMERE_API_BASE_URL", backend.baseUrl().toUtf8());
        CloudComputers::instance().resetForTests();
        uid = signIn("cloud@example.com");
    }
    void TearDown() override {
        CloudComputers::instance().resetForTests();
        StoreTest::TearDown();
    }

    void answerTool(const QString &tool, const QVariant &answer, int status = 200) {
        backend.route("POST", "/api/agent/tools/" + tool + "/execute").json(status, answer);
    }
    QVariantMap lastCall(const QString &tool) {
        const auto calls = backend.requestsTo("/api/agent/tools/" + tool + "/execute");
        return calls.isEmpty() ? QVariantMap() : calls.last().jsonMap();
    }
    static QVariantMap device(const QString &name, const QVariantList &can, const QString &id = {}) {
        QVariantMap d{{"name", name}, {"can", can}};
        if (!id.isEmpty())
            d.insert("id", id);
        return d;
    }
    static QVariantMap screen(const QString &name, const QVariantMap &more = {}) {
        QVariantMap cap{{"kind", "desktop.screen"}, {"name", name}};
        cap.insert(more);
        return cap;
    }
    CloudComputers &computers() { return CloudComputers::instance(); }

    test::FakeHttpServer backend;
    QString uid;
};

TEST_F(CloudComputersTest, RefreshBuildsOneComputerPerScreenCapabilitySortedByName) {
    answerTool("list_devices",
               QVariantMap{{"devices",
                            QVariantList{
                                device("studio",
                                       {screen("Zed", {{"state", "running"}, {"cpus", "8"}, {"inUse", "true"}}),
                                        QVariantMap{{"kind", "android.instance"}, {"name", "Pixel"}, {"inUse", true}},
                                        QVariantMap{{"kind", "printer"}, {"name", "Laser"}}, "not a map"},
                                       "dev-1"),
                                device("", {screen("Nameless")}),
                                QVariantMap{{"name", "no-caps"}},
                                device("laptop", {screen("Alpha", {{"cpus", 8.5}})}),
                            }}});
    run(computers().refresh());

    const QList<CloudComputer> list = computers().computers();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].name, "Alpha");
    EXPECT_EQ(list[0].deviceSelector(), "laptop");
    EXPECT_EQ(list[0].cpus, std::nullopt);
    EXPECT_EQ(list[1].name, "Pixel");
    EXPECT_TRUE(list[1].inUse);
    EXPECT_EQ(list[2].name, "Zed");
    EXPECT_EQ(list[2].deviceSelector(), "dev-1");
    EXPECT_EQ(list[2].cpus, 8);
    EXPECT_FALSE(list[2].inUse);
    EXPECT_TRUE(list[2].running());
    EXPECT_FALSE(computers().hasError());
    EXPECT_FALSE(computers().loading());

    // The roster call goes out for the person, routed to no device.
    const QVariantMap body = lastCall("list_devices");
    EXPECT_EQ(body.value("arguments"), QVariantMap());
    EXPECT_FALSE(body.contains("device"));
    EXPECT_TRUE(backend.requestsTo("/api/agent/tools/list_devices/execute")
                    .first()
                    .header("authorization")
                    .startsWith("Bearer "));
}

TEST_F(CloudComputersTest, RosterIsFoundUnderDataAndResultButNotTooDeep) {
    const QVariantList devices{device("box", {screen("Main")})};
    EXPECT_EQ(CloudComputers::rosterOf({{"result", QVariantMap{{"data", QVariantMap{{"devices", devices}}}}}}).size(),
              1);
    QVariantMap deep{{"devices", devices}};
    for (int i = 0; i < 6; ++i)
        deep = QVariantMap{{"data", deep}};
    EXPECT_TRUE(CloudComputers::rosterOf(deep).isEmpty());
    EXPECT_TRUE(CloudComputers::rosterOf({{"devices", "none"}}).isEmpty());
}

TEST_F(CloudComputersTest, UnforcedRefreshWithinFifteenSecondsIsSkippedAndForcedOneRuns) {
    answerTool("list_devices", QVariantMap{{"devices", QVariantList{device("box", {screen("Main")})}}});
    run(computers().refresh());
    clock.advance(10'000);
    run(computers().refresh());
    EXPECT_EQ(backend.requestsTo("/api/agent/tools/list_devices/execute").size(), 1);
    run(computers().refresh(true));
    EXPECT_EQ(backend.requestsTo("/api/agent/tools/list_devices/execute").size(), 2);
    clock.advance(16'000);
    run(computers().refresh());
    EXPECT_EQ(backend.requestsTo("/api/agent/tools/list_devices/execute").size(), 3);
}

TEST_F(CloudComputersTest, RefreshWhileOneRunsReturnsAtOnceEvenWhenForced) {
    backend.route("POST", "/api/agent/tools/list_devices/execute")
        .json(200, QVariantMap{{"devices", QVariantList{device("box", {screen("Main")})}}})
        .delayed(300);
    auto first = computers().refresh(true);
    test::waitUntil([&] { return computers().loading(); });
    run(computers().refresh(true));
    run(std::move(first), 1000);
    EXPECT_EQ(backend.requestsTo("/api/agent/tools/list_devices/execute").size(), 1);
    EXPECT_EQ(computers().computers().size(), 1);
}

TEST_F(CloudComputersTest, RefusedRosterEmptiesTheListWithoutAnError) {
    answerTool("list_devices", QVariantMap{{"devices", QVariantList{device("box", {screen("Main")})}}});
    run(computers().refresh());
    ASSERT_EQ(computers().computers().size(), 1);
    backend.clearRoutes();
    answerTool("list_devices", QVariantMap{{"error", "nope"}}, 500);
    run(computers().refresh(true));
    EXPECT_TRUE(computers().computers().isEmpty());
    EXPECT_FALSE(computers().hasError());
}

TEST_F(CloudComputersTest, SignedOutRosterIsEmptyAndNothingIsSent) {
    signOutIfSignedIn();
    run(computers().refresh(true));
    EXPECT_TRUE(computers().computers().isEmpty());
    EXPECT_TRUE(backend.requests().isEmpty());
}

TEST(CloudComputer, DerivedMembers) {
    CloudComputer c;
    c.deviceName = "studio";
    c.ids = {"alias"};
    c.width = 1920;
    EXPECT_EQ(c.spec(), "");
    c.cpus = 4;
    c.ram = 16;
    c.height = 1080;
    EXPECT_EQ(c.spec(), QString::fromUtf8("4 vCPU · 16 GB · 1920×1080"));
    EXPECT_FALSE(c.runs(""));
    EXPECT_TRUE(c.runs("studio"));
    EXPECT_TRUE(c.runs("alias"));
    EXPECT_FALSE(c.runs("other"));
    EXPECT_EQ(c.deviceSelector(), "studio");
    c.id = "dev-9";
    EXPECT_EQ(c.deviceSelector(), "dev-9");
    EXPECT_TRUE(c.runs("studio"));
}

TEST(CloudComputer, WholeNumbersAreReadByOneRule) {
    EXPECT_EQ(CloudComputers::intOf(QVariant()), std::nullopt);
    EXPECT_EQ(CloudComputers::intOf(qint64(8)), 8);
    EXPECT_EQ(CloudComputers::intOf("8"), 8);
    EXPECT_EQ(CloudComputers::intOf(8.5), std::nullopt);
    EXPECT_EQ(CloudComputers::intOf("8.5"), std::nullopt);
    EXPECT_EQ(CloudComputers::intOf(true), std::nullopt);
}

CloudComputer hostComputer() {
    CloudComputer c;
    c.deviceName = "studio";
    c.id = "dev-1";
    c.kind = "desktop.screen";
    c.name = "Main screen";
    return c;
}

TEST_F(CloudComputersTest, SourcesAreRoutedToTheHostAndReadFromItsResult) {
    answerTool(
        "android_screen_sources",
        QVariantMap{
            {"success", true},
            {"result",
             QVariantMap{
                 {"sources",
                  QVariantList{QVariantMap{{"id", "s1"}, {"name", "Display 1"}, {"width", 1920}, {"primary", true}},
                               QVariantMap{{"id", "w2"}, {"label", "Editor"}, {"type", "window"}}, "junk"}}}}});
    const QList<ScreenSource> sources = run(computers().screenSources(hostComputer()));
    ASSERT_EQ(sources.size(), 2);
    EXPECT_EQ(sources[0].label, "Display 1");
    EXPECT_TRUE(sources[0].isScreen());
    EXPECT_TRUE(sources[0].primary);
    EXPECT_EQ(sources[0].width, 1920);
    EXPECT_EQ(sources[1].label, "Editor");
    EXPECT_FALSE(sources[1].isScreen());
    const QVariantMap body = lastCall("android_screen_sources");
    EXPECT_EQ(body.value("device"), "dev-1");
    EXPECT_EQ(body.value("arguments"), (QVariantMap{{"name", "Main screen"}}));
}

TEST_F(CloudComputersTest, RefusedSourcesGiveAnEmptyList) {
    answerTool("android_screen_sources", QVariantMap{{"success", false}, {"error", "screen locked"}});
    EXPECT_TRUE(run(computers().screenSources(hostComputer())).isEmpty());
}

TEST_F(CloudComputersTest, OpenSendsTheSessionArgumentsAndReadsTheOffer) {
    answerTool("android_screen_open",
               QVariantMap{{"result", QVariantMap{{"sessionId", "sess-1"},
                                                  {"offer", "v=0"},
                                                  {"width", "1280"},
                                                  {"height", 720.5},
                                                  {"iceServers", QVariantList{QVariantMap{{"urls", "turn:x"}}, "y"}},
                                                  {"iceTransportPolicy", "relay"}}}});
    const ScreenOffer offer = run(computers().screenOpen(hostComputer(), 640, 5, QString("s1")));
    EXPECT_EQ(offer.sessionId, "sess-1");
    EXPECT_EQ(offer.offer, "v=0");
    EXPECT_EQ(offer.width, 1280);
    EXPECT_EQ(offer.height, 0);
    EXPECT_EQ(offer.iceServers, (QVariantList{QVariantMap{{"urls", "turn:x"}}}));
    EXPECT_EQ(offer.iceTransportPolicy, "relay");
    const QVariantMap body = lastCall("android_screen_open");
    EXPECT_EQ(body.value("device"), "dev-1");
    EXPECT_EQ(
        body.value("arguments"),
        (QVariantMap{{"name", "Main screen"}, {"maxSize", 640}, {"fps", 5}, {"bitrate", 4000000}, {"sourceId", "s1"}}));
}

TEST_F(CloudComputersTest, OpenWithoutIceServersFallsBackToOneStunServer) {
    answerTool("android_screen_open", QVariantMap{{"sessionId", "sess-2"}, {"offer", "v=0"}});
    const ScreenOffer offer = run(computers().screenOpen(hostComputer(), 1920));
    ASSERT_EQ(offer.iceServers.size(), 1);
    EXPECT_EQ(offer.iceServers[0].toMap().value("urls"), CloudComputers::kDefaultStunServer);
    EXPECT_EQ(offer.iceTransportPolicy, "all");
    EXPECT_FALSE(lastCall("android_screen_open").value("arguments").toMap().contains("sourceId"));
    EXPECT_EQ(lastCall("android_screen_open").value("arguments").toMap().value("fps"), 30);

    answerTool("android_screen_open", QVariantMap{{"sessionId", "sess-3"}, {"iceServers", QVariantList{"a", "b"}}});
    EXPECT_TRUE(run(computers().screenOpen(hostComputer(), 1920)).iceServers.isEmpty());
}

TEST_F(CloudComputersTest, RefusalsOfOpenAndAnswerCarryTheHostsWords) {
    struct Case {
        QVariant answer;
        int status;
        QString words;
    };
    const QList<Case> cases{
        {QVariantMap{{"success", false}, {"result", QVariantMap{{"error", "capture denied"}}}}, 200, "capture denied"},
        {QVariantMap{{"success", false}, {"error", "host asleep"}}, 200, "host asleep"},
        {QVariantMap{{"success", false}}, 200, "The tool did not run."},
        {QVariantMap{{"error", "busy"}}, 200, "busy"},
        {QVariantMap{}, 503, "Quillmere could not run android_screen_open (503): {}"},
    };
    for (const Case &c : cases) {
        backend.clearRoutes();
        answerTool("android_screen_open", c.answer, c.status);
        try {
            run(computers().screenOpen(hostComputer(), 1280));
            ADD_FAILURE() << "no refusal for " << c.words.toStdString();
        } catch (const ScreenSessionError &e) {
            EXPECT_EQ(e.message(), c.words);
        }
    }

    answerTool("android_screen_answer", QVariantMap{{"success", false}, {"error", "stale session"}});
    EXPECT_THROW(run(computers().screenAnswer(hostComputer(), "sess-1", "v=0 answer")), ScreenSessionError);
    EXPECT_EQ(lastCall("android_screen_answer").value("arguments"),
              (QVariantMap{{"name", "Main screen"}, {"sessionId", "sess-1"}, {"answer", "v=0 answer"}}));
}

TEST_F(CloudComputersTest, CloseIgnoresRefusalsAndUnreachableBackends) {
    answerTool("android_screen_close", QVariantMap{{"success", false}, {"error", "no such session"}});
    run(computers().screenClose(hostComputer(), "sess-1"));
    EXPECT_EQ(lastCall("android_screen_close").value("arguments"),
              (QVariantMap{{"name", "Main screen"}, {"sessionId", "sess-1"}}));
    qputenv("QUILLMERE_API_BASE_URL", "http://127.0.0.1:1");
    run(computers().screenClose(hostComputer(), "sess-1"));
}

} // namespace
