// Posting steps through BrowserOS's "run" tool: the fake BrowserOS down or without its
// link, recovering on the virtual clock.

#include "services/browser/browseros/browseros_host.h"
#include "services/browser/social_post_browser.h"
#include "services/mcp/mcp_registry.h"

#include "../browseros/browseros_test_support.h"
#include "support/fake_http_server.h"

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;

class PostingBrowserOsTest : public BrowserOsTest {
protected:
    void SetUp() override {
        BrowserOsTest::SetUp();
        SocialPostBrowser::instance().resetForTests();
        SocialPostBrowser::instance().setOpenDefaultProfile([this] {
            ++defaultOpens;
            openedAtMs << clock.elapsedMs() - startMs;
            return true;
        });
        // The tool server alone: BrowserOS's DevTools port does not answer.
        ASSERT_TRUE(browseros.startServer());
        browseros.writePorts();
        browseros.configureApp();
        run(McpRegistry::instance().load());
    }
    void TearDown() override {
        SocialPostBrowser::instance().resetForTests();
        BrowserOsTest::TearDown();
    }
    void failRuns(const QString &text, int times) {
        QVariantList errors;
        for (int i = 0; i < times; ++i)
            errors << text;
        browseros.updateState([&](QVariantMap &state) {
            state.insert(QStringLiteral("runErrors"), errors);
            state.insert(QStringLiteral("runValue"), QVariantMap{{QStringLiteral("ok"), true}});
        });
    }
    QVariantMap runStep() {
        startMs = clock.elapsedMs();
        const PostingBackend backend{QStringLiteral("browseros"), {}, QStringLiteral("BrowserOS")};
        return run(SocialPostBrowser::instance().run(backend, QStringLiteral("return {ok: true};")));
    }

    int defaultOpens = 0;
    QList<qint64> openedAtMs;
    qint64 startMs = 0;
};

TEST_F(PostingBrowserOsTest, ABrowserOsThatRefusesForTwentySecondsIsRestartedOnceAndAnswers) {
    // Calls at 0, 2, 6 and 14 s are refused; the one at 30 s answers.
    failRuns(QStringLiteral("connect ECONNREFUSED: connection refused"), 4);
    const QVariantMap result = runStep();
    EXPECT_TRUE(result.value("ok").toBool()) << json::encode(result).constData();
    EXPECT_TRUE(result.value("browserRestarted").toBool());
    EXPECT_EQ(defaultOpens, 1);
    ASSERT_EQ(openedAtMs.size(), 1);
    EXPECT_EQ(openedAtMs.first(), 14000);
    EXPECT_EQ(clock.elapsedMs() - startMs, 30000);
    EXPECT_EQ(SocialPostBrowser::stepValue(result), (QVariantMap{{QStringLiteral("ok"), true}}));
    const QVariantList calls = browseros.calls(QStringLiteral("run"));
    ASSERT_EQ(calls.size(), 5);
    EXPECT_EQ(calls.first().toMap().value("arguments").toMap().value("timeout").toInt(), 30000);
}

TEST_F(PostingBrowserOsTest, ADownToolServerIsNotRestartedWhileBrowserOsStillAnswersOnItsDevToolsPort) {
    // BrowserOS itself runs (its DevTools port answers) while its tool server refuses:
    // starting BrowserOS again would do nothing, so no start is made and counted.
    FakeHttpServer devtools;
    devtools.route("GET", "/json/version")
        .json(200, QVariantMap{{"webSocketDebuggerUrl", "ws://127.0.0.1:1/devtools/browser/b1"}});
    FakeBrowserOs::writeConfig(
        {{"ports", QVariantMap{{"server", browseros.mcpPort()}, {"cdp", int(devtools.port())}}}});
    failRuns(QStringLiteral("503 Service Unavailable"), 1000);
    const QVariantMap result = runStep();
    EXPECT_FALSE(result.value("ok").toBool());
    EXPECT_EQ(result.value("error").toString(),
              QStringLiteral("BrowserOS isn't responding. Open BrowserOS (or restart it), then try again."));
    EXPECT_EQ(defaultOpens, 0);
    EXPECT_GT(devtools.requestsTo("/json/version").size(), 1) << "the port is asked again on later calls";
}

TEST_F(PostingBrowserOsTest, ALostLinkIsNeverRestartedAndAsksThePersonAfter150Seconds) {
    failRuns(QStringLiteral("Browser link lost"), 1000);
    const QVariantMap result = runStep();
    EXPECT_FALSE(result.value("ok").toBool());
    EXPECT_TRUE(result.value("needsUser").toBool());
    EXPECT_EQ(result.value("error").toString(),
              QStringLiteral("BrowserOS isn't responding. Open BrowserOS (or restart it), then try again."));
    EXPECT_EQ(defaultOpens, 0);
    EXPECT_LE(clock.elapsedMs() - startMs, SocialPostBrowser::kBrowserOsRunDeadlineMs);
    EXPECT_GE(clock.elapsedMs() - startMs, 120000);
}

TEST_F(PostingBrowserOsTest, NoWindowOpensTheDefaultProfileOnceAndNamesThePickerScreen) {
    failRuns(QStringLiteral("No browser window available"), 1000);
    const QVariantMap result = runStep();
    EXPECT_EQ(defaultOpens, 1);
    EXPECT_EQ(result.value("error").toString(),
              QStringLiteral("BrowserOS is open with no profile (its \"Who's using BrowserOS?\" screen). Pick the "
                             "profile you are signed in with there, then try again."));
}

TEST_F(PostingBrowserOsTest, AnAnswerOfAnyOtherKindIsGivenAtOnce) {
    failRuns(QStringLiteral("ReferenceError: ROUTINES is not defined"), 1);
    const QVariantMap result = runStep();
    EXPECT_FALSE(result.value("ok").toBool());
    EXPECT_EQ(clock.elapsedMs() - startMs, 0);
    EXPECT_TRUE(SocialPostBrowser::stepValue(result).value("error").toString().contains(QLatin1String("ROUTINES")));
}
