// An approved post goes out through the posting browser's steps: the approved-post run,
// the guarded posting flow and the runtime script under Node driving a headless
// Chromium over a fake platform's pages on 127.0.0.1, to the posting ledger. A second
// run posts nothing, and a post that fails at "submit" stays unclear.

#include "services/browser/posting/posting_flow_steps.h"
#include "services/browser/social_post/post_outcomes.h"
#include "services/browser/social_post_browser.h"
#include "services/local/quillmere_paths.h"
#include "services/loops/approved_post_run.h"
#include "services/mcp/mcp_registry.h"

#include "foundation/values.h"
#include "platform/platform.h"
#include "support/await.h"
#include "support/fake_browseros.h"
#include "support/fake_http_server.h"
#include "support/memory_secure_store.h"
#include "support/store_test.h"
#include "support/virtual_clock.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;

namespace {

// The fake platform's "x" routine: open the compose page, check the attached file is
// there, press the page's button (which posts to /submit), then read the post's address.
QString flowStepsRoutines(const QString &page) {
    return QStringLiteral("const ROUTINES_VERSION = 1;\nconst PAGE = ") +
           QString::fromUtf8(json::encode(QVariantList{page})).mid(1).chopped(1) + QStringLiteral(R"JS(;
async function openedPage(browser, S) {
  if (S.pageId) return S.pageId;
  const before = new Set((await browser.pages.list()).map(p => p.pageId));
  await browser.cdp('Target.createTarget', {url: PAGE});
  for (let i = 0; i < 40; i++) {
    const fresh = (await browser.pages.list()).find(p => !before.has(p.pageId) && p.url.startsWith(PAGE));
    if (fresh) return fresh.pageId;
    await browser.sleep(100);
  }
  throw new Error('No page with id for ' + PAGE);
}
const ROUTINES = {
  x: {steps: [
    ['open', async (browser, A, S) => ({ok: true, s: {pageId: await openedPage(browser, S)}})],
    ['attach', async (browser, A, S) => {
      const fs = await import('node:fs');
      const media = A.media || [];
      if (media.length !== 1 || !fs.existsSync(media[0])) return {ok: false, error: 'the picture is missing'};
      return {ok: true, s: {...S, bytes: fs.statSync(media[0]).size}};
    }],
    ['submit', async (browser, A, S) => {
      const page = browser.page(S.pageId);
      await page.waitForSelector('#post');
      const answer = await page.evaluate(
        "fetch('/submit', {method: 'POST', body: " + JSON.stringify(A.caption) + "}).then(r => r.text())");
      if (answer !== 'posted') return {ok: false, error: 'Target closed'};
      return {ok: true, s: S};
    }],
    ['confirm', async (browser, A, S) => ({ok: true, done: true, result: {url: PAGE + '#status-' + S.bytes}})],
  ]},
};
)JS");
}

} // namespace

class PostingFlowStepsTest : public PlatformResetTest {
protected:
    void SetUp() override {
        if (!HeadlessChromium::available())
            GTEST_SKIP() << "chromium is missing";
        ASSERT_TRUE(home.isValid());
        savedHome = qgetenv("HOME");
        savedData = qgetenv("XDG_DATA_HOME");
        // The ledgers live in the private data folder: each test has its own.
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
        QuillmerePaths::forgetRoot();
        FakeBrowserOs::clearHome();
        McpRegistry::instance().reset();
        platform::Platform::instance().setSecureStore(std::make_shared<MemorySecureStore>());
        qputenv(SocialPostBrowser::kNodeModulesEnvVar,
                QByteArray(QM_TEST_SUPPORT_DIR) + "/../../third_party/social_post/node_modules");
        qputenv(SocialPostBrowser::kForceEnvVar, "chrome");
        ASSERT_TRUE(chromium.start());
        const QVariantMap version = json::decodeMap(fetchVersion()).value_or(QVariantMap());
        const QString socket = version.value(QStringLiteral("webSocketDebuggerUrl")).toString();
        ASSERT_FALSE(socket.isEmpty());
        SocialPostBrowser::instance().resetForTests();
        SocialPostBrowser::instance().setAgentBrowserForTests(
            PostingBackend{std::nullopt, socket, QStringLiteral("Chromium")});
        server.route("GET", "/compose")
            .reply(Response::text(200, "<html><body><button id=\"post\">Post</button></body></html>",
                                  {{"Content-Type", "text/html"}}));
        server.route("GET", "/media/picture.png")
            .reply(Response::text(200, "PNGDATA", {{"Content-Type", "image/png"}}));
        SocialPostBrowser::instance().setRoutines(
            PostingRoutines::Options{QStringLiteral("http://127.0.0.1:1/none"),
                                     {},
                                     flowStepsRoutines(server.url(QStringLiteral("/compose")).toString())});
        savedSteps = PostingFlow::instance().steps();
        installPostingBrowserSteps();
        PostingFlow::instance().setDownloadRules(true, 1024 * 1024);
        savedPoster = PostOutcomes::instance().poster();
        PostOutcomes::instance().setPoster(PostingFlow::instance().poster());
    }
    void TearDown() override {
        if (!savedHome.isNull()) {
            PostingFlow::instance().setSteps(savedSteps);
            PostingFlow::instance().setDownloadRules(false, PostingFlow::kMaxDownloadBytes);
            PostOutcomes::instance().setPoster(savedPoster);
            SocialPostBrowser::instance().resetForTests();
            qunsetenv(SocialPostBrowser::kNodeModulesEnvVar);
            qunsetenv(SocialPostBrowser::kForceEnvVar);
            chromium.stop();
            qputenv("HOME", savedHome);
            qputenv("XDG_DATA_HOME", savedData);
            QuillmerePaths::forgetRoot();
        }
        PlatformResetTest::TearDown();
    }
    QByteArray fetchVersion() {
        QProcess curl;
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-s"), QStringLiteral("http://127.0.0.1:%1/json/version").arg(chromium.port())});
        curl.waitForFinished(10000);
        return curl.readAllStandardOutput();
    }
    // Node and Chromium work here for real, and on two busy cores a step can be quiet for
    // seconds: virtual time moves only after a minute of quiet, so no step's own time
    // limit ends it first; the test's deadline bounds the wait.
    template <class T>
    T run(QCoro::Task<T> task) {
        return await(std::move(task), &clock, AwaitOptions{120000, 24LL * 3600 * 1000, 60000});
    }

    // The card runner's hooks as the program gives them, without the local service and
    // the recovery agent (a recovery turn fails).
    ApprovedPostRun::Hooks hooks() {
        ApprovedPostRun::Hooks h;
        h.post = [](QVariantMap request) { return PostOutcomes::instance().post(std::move(request)); };
        h.openTabIds = [](QString avatar, QString avatarId) {
            return PostingFlow::instance().steps().openTabIds(std::move(avatar), std::move(avatarId));
        };
        h.closeTabsOpenedSince = [](QStringList before, QString avatar, QString avatarId) {
            return PostingFlow::instance().steps().closeTabsOpenedSince(std::move(before), std::move(avatar),
                                                                        std::move(avatarId));
        };
        h.findPosted = [](QVariantMap request, QDateTime since) {
            return PostingFlow::instance().findPosted(std::move(request), since);
        };
        h.markUnclear = [](QVariantMap request, QDateTime since, QVariantMap failed) {
            PostOutcomes::instance().markUnclear(request, since, failed);
        };
        h.recoveryTurn = [this](QString prompt) -> QCoro::Task<QString> {
            recoveryPrompts.append(prompt);
            throw std::runtime_error("no agent in this test");
            co_return QString();
        };
        return h;
    }

    QVariantMap approvedPost(const QString &caption) const {
        return {
            {QStringLiteral("draft_id"), QStringLiteral("draft-launch")},
            {QStringLiteral("platforms"), QVariantList{QStringLiteral("x")}},
            {QStringLiteral("targets"),
             QVariantMap{{QStringLiteral("x"), QVariantMap{{QStringLiteral("account"), QStringLiteral("@me")}}}}},
            {QStringLiteral("caption"), caption},
            {QStringLiteral("media_urls"), QVariantList{server.url(QStringLiteral("/media/picture.png")).toString()}}};
    }

    int submits() const { return static_cast<int>(server.requestsTo(QStringLiteral("/submit")).size()); }

    QTemporaryDir home;
    QByteArray savedHome;
    QByteArray savedData;
    VirtualClock clock;
    ScopedClock useClock{&clock};
    HeadlessChromium chromium{{QStringLiteral("--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1")}};
    FakeHttpServer server;
    PostingSteps savedSteps;
    PostOutcomes::Poster savedPoster;
    QStringList recoveryPrompts;
};

TEST_F(PostingFlowStepsTest, AnApprovedPostGoesThroughTheBrowserStepsToTheLedgerAndASecondRunPostsNothing) {
    server.route("POST", "/submit").reply(Response::text(200, "posted", {{"Content-Type", "text/plain"}}));
    const QString compose = server.url(QStringLiteral("/compose")).toString();

    const ApprovedPostRun::Outcome first =
        run(ApprovedPostRun::run(approvedPost(QStringLiteral("Launch day")), CancellationToken::create(), hooks()));
    EXPECT_EQ(first.status, QStringLiteral("completed")) << first.error.toStdString() << first.reason.toStdString();
    ASSERT_EQ(submits(), 1);
    EXPECT_EQ(server.requestsTo(QStringLiteral("/submit")).first().body, QByteArray("Launch day"));
    // The address the routine read, with the size of the downloaded picture.
    EXPECT_EQ(PostingLedger::postedBefore(QStringLiteral("draft-launch"), QStringLiteral("x")),
              std::optional<QString>(compose + QStringLiteral("#status-7")));
    // The post's download folder is gone.
    EXPECT_TRUE(QDir(PostingLedger::folder())
                    .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                    .filter(QRegularExpression(QStringLiteral("^[0-9]")))
                    .isEmpty());

    const ApprovedPostRun::Outcome second =
        run(ApprovedPostRun::run(approvedPost(QStringLiteral("Launch day")), CancellationToken::create(), hooks()));
    EXPECT_EQ(second.status, QStringLiteral("completed")) << second.error.toStdString();
    EXPECT_EQ(submits(), 1);
    EXPECT_TRUE(recoveryPrompts.isEmpty());
}

TEST_F(PostingFlowStepsTest, APostLostAtSubmitIsUnclearNeverRetriedAndWaitsForThePerson) {
    server.route("POST", "/submit").reply(Response::text(500, "down", {{"Content-Type", "text/plain"}}));

    const ApprovedPostRun::Outcome first =
        run(ApprovedPostRun::run(approvedPost(QStringLiteral("Maybe out")), CancellationToken::create(), hooks()));
    EXPECT_NE(first.status, QStringLiteral("completed"));
    EXPECT_EQ(submits(), 1);
    EXPECT_FALSE(PostingLedger::postedBefore(QStringLiteral("draft-launch"), QStringLiteral("x")).has_value());
    // An ending after "submit" is left for the person: no recovery agent, no retry.
    EXPECT_TRUE(recoveryPrompts.isEmpty());

    const ApprovedPostRun::Outcome again =
        run(ApprovedPostRun::run(approvedPost(QStringLiteral("Maybe out")), CancellationToken::create(), hooks()));
    EXPECT_NE(again.status, QStringLiteral("completed"));
    EXPECT_EQ(submits(), 1);
}
