// Posting steps in the agent's own browser: the runtime script under Node drives a
// headless Chromium over fake platform pages on 127.0.0.1, step by step through the
// posting flow with the posting browser's steps.

#include "services/browser/browser_tools.h"
#include "services/browser/linkedin_sponsor_browser.h"
#include "services/browser/posting/account_sessions.h"
#include "services/browser/posting/posting_flow_steps.h"
#include "services/browser/social_post_browser.h"
#include "services/mcp/mcp_registry.h"

#include "foundation/values.h"
#include "platform/platform.h"
#include "support/await.h"
#include "support/fake_browseros.h"
#include "support/fake_http_server.h"
#include "support/memory_secure_store.h"
#include "support/store_test.h"
#include "support/traffic.h"
#include "support/virtual_clock.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <unistd.h>

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;

namespace {

// Routines for the fake platform: open its page, check the sign-in cookie, ask for a
// retry until the page was tried twice, then "submit" and "confirm".
QString fakeRoutines(const QString &page) {
    return QStringLiteral("const ROUTINES_VERSION = 1;\n"
                          "const PAGE = ") +
           QString::fromUtf8(json::encode(QVariantList{page})).mid(1).chopped(1) + QStringLiteral(R"JS(;
async function opened(browser, S) {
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
  instagram: {steps: [
    ['open', async (browser, A, S) => ({ok: true, s: {pageId: await opened(browser, S)}})],
    ['signin', async (browser, A, S) => {
      const page = browser.page(S.pageId);
      await page.waitForSelector('body');
      const cookies = await page.evaluate('document.cookie');
      if (!String(cookies).includes('sessionid=')) return {ok: false, needsUser: true, error: 'Not signed in'};
      return {ok: true, s: S};
    }],
    ['slow', async (browser, A, S) => {
      const tries = (S.tries || 0) + 1;
      if (tries < 3) return {ok: false, error: 'The page exceeded its time', s: {tries}};
      return {ok: true, s: {...S, tries}};
    }],
    ['submit', async (browser, A, S) => {
      if (A.caption === 'fail at submit') return {ok: false, error: 'Target closed'};
      return {ok: true, s: S};
    }],
    ['confirm', async (browser, A, S) => ({ok: true, done: true, result: {url: PAGE + '#posted', tries: S.tries}})],
  ]},
};
)JS");
}

// Virtual time stands still while a step's Node process runs, and until its end is
// reaped: on a busy machine its start, its work and its end take however long they
// take, and the wait on it is the test's own deadline (run()'s real time-out), never
// the step's time limit. A test that checks that limit lets time go on
// (holdTime = false) with a step that never ends.
class StepsRunning : public TrafficSource {
public:
    StepsRunning() { traffic::add(this); }
    ~StepsRunning() override { traffic::remove(this); }
    StepsRunning(const StepsRunning &) = delete;
    StepsRunning &operator=(const StepsRunning &) = delete;

    quint16 trafficPort() const override { return 0; }
    ServerTraffic traffic() const override {
        if (holdTime && stepRunning())
            return {QStringLiteral("a step's Node process is running"), {}};
        return {};
    }

    bool holdTime = true;

private:
    // A child of this process running the steps' runtime script (an ended one that
    // is not reaped yet has no command line left).
    static bool stepRunning() {
        const QByteArray self = QByteArray::number(::getpid());
        QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            const QString dir = it.next();
            bool isPid = false;
            it.fileName().toLongLong(&isPid);
            if (!isPid)
                continue;
            QFile stat(dir + QStringLiteral("/stat"));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            // "pid (name) state ppid ...": the parent follows the name's closing parenthesis.
            const QByteArray line = stat.readAll();
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() < 2 || fields[1] != self)
                continue;
            // A step that has ended but that the loop has not reaped yet: its end is on
            // its way (on a busy machine that can take a while).
            const qsizetype open = line.indexOf('(');
            const QByteArray name = line.mid(open + 1, line.lastIndexOf(')') - open - 1);
            if (fields[0] == "Z" && name.startsWith("node"))
                return true;
            QFile cmdline(dir + QStringLiteral("/cmdline"));
            if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("cdp_runtime.mjs"))
                return true;
        }
        return false;
    }
};

} // namespace

class PostingChromiumTest : public PlatformResetTest {
protected:
    void SetUp() override {
        if (!HeadlessChromium::available())
            GTEST_SKIP() << "chromium is missing";
        FakeBrowserOs::clearHome();
        McpRegistry::instance().reset();
        store = std::make_shared<MemorySecureStore>();
        platform::Platform::instance().setSecureStore(store);
        qputenv(SocialPostBrowser::kNodeModulesEnvVar,
                QByteArray(QM_TEST_SUPPORT_DIR) + "/../../third_party/social_post/node_modules");
        qputenv(SocialPostBrowser::kForceEnvVar, "chrome");
        ASSERT_TRUE(chromium.start());
        const QVariantMap version = json::decodeMap(fetchVersion()).value_or(QVariantMap());
        socket = version.value(QStringLiteral("webSocketDebuggerUrl")).toString();
        ASSERT_FALSE(socket.isEmpty());
        backend = PostingBackend{std::nullopt, socket, QStringLiteral("Chromium")};
        SocialPostBrowser::instance().resetForTests();
        SocialPostBrowser::instance().setAgentBrowserForTests(backend);
        server.route("GET", "/compose")
            .reply(Response::text(200, "<html><body>compose</body></html>", {{"Content-Type", "text/html"}}));
        savedSteps = PostingFlow::instance().steps();
        installPostingBrowserSteps();
        SocialPostBrowser::instance().setRoutines(
            PostingRoutines::Options{QStringLiteral("http://127.0.0.1:1/none"),
                                     {},
                                     fakeRoutines(server.url(QStringLiteral("/compose")).toString())});
    }
    void TearDown() override {
        if (!socket.isEmpty())
            PostingFlow::instance().setSteps(savedSteps);
        SocialPostBrowser::instance().resetForTests();
        qunsetenv(SocialPostBrowser::kNodeModulesEnvVar);
        qunsetenv(SocialPostBrowser::kForceEnvVar);
        chromium.stop();
        QDir(AccountSessions::folder()).removeRecursively();
        PlatformResetTest::TearDown();
    }
    QByteArray fetchVersion() {
        QProcess curl;
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-s"), QStringLiteral("http://127.0.0.1:%1/json/version").arg(chromium.port())});
        curl.waitForFinished(10000);
        return curl.readAllStandardOutput();
    }
    template <class T>
    T run(QCoro::Task<T> task) {
        return await(std::move(task), &clock, AwaitOptions{120000, 24LL * 3600 * 1000, 1500});
    }

    VirtualClock clock;
    ScopedClock useClock{&clock};
    StepsRunning steps;
    // No page of the test reaches the network: only loopback names resolve.
    HeadlessChromium chromium{{QStringLiteral("--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1")}};
    FakeHttpServer server;
    std::shared_ptr<MemorySecureStore> store;
    QString socket;
    PostingBackend backend;
    PostingSteps savedSteps;
};

namespace {

QVariantMap instagramPost(const QString &draftId, const QString &caption = QStringLiteral("Hello")) {
    return {{QStringLiteral("platform"), QStringLiteral("instagram")},
            {QStringLiteral("draft_id"), draftId},
            {QStringLiteral("account"), QStringLiteral("me.ig")},
            {QStringLiteral("caption"), caption}};
}

QStringList linesOf(const QVariantMap &result) { return result.value(QStringLiteral("steps")).toStringList(); }

} // namespace

TEST_F(PostingChromiumTest, TheAnswerIsTheLastLineThatBeginsWithABrace) {
    SocialPostBrowser &poster = SocialPostBrowser::instance();
    const QVariantMap answer =
        run(poster.runCdp(socket,
                          QStringLiteral("console.log('{\"ok\": false, \"error\": \"early\"}');\n"
                                         "const {product} = await browser.cdp('Browser.getVersion', {});\n"
                                         "return {ok: true, product, echo: input.word};"),
                          QVariant(QVariantMap{{QStringLiteral("word"), QStringLiteral("hello")}})));
    const QVariantMap value = SocialPostBrowser::stepValue(answer);
    EXPECT_TRUE(value.value("ok").toBool()) << json::encode(answer).constData();
    EXPECT_TRUE(value.value("product").toString().contains(QLatin1String("Chrome")));
    EXPECT_EQ(value.value("echo").toString(), QStringLiteral("hello"));
    EXPECT_TRUE(QDir(SocialPostBrowser::folder()).entryList({QStringLiteral("step-*.js")}).isEmpty());
    EXPECT_TRUE(QFile::exists(QDir(SocialPostBrowser::folder()).filePath(QStringLiteral("cdp_runtime.mjs"))));
}

TEST_F(PostingChromiumTest, AStepThatPrintsNothingReportsTheFirstErrorLineAndAHangingStepIsStopped) {
    SocialPostBrowser &poster = SocialPostBrowser::instance();
    const QVariantMap crashed = run(poster.runCdp(
        socket, QStringLiteral("process.stderr.write('first trouble\\nsecond trouble\\n'); process.exit(3);")));
    EXPECT_EQ(crashed.value("error").toString(), QStringLiteral("The step failed to run: first trouble"));
    const qint64 before = clock.elapsedMs();
    steps.holdTime = false;
    const QVariantMap hung = run(poster.runCdp(socket, QStringLiteral("await new Promise(() => {});")));
    EXPECT_EQ(hung.value("error").toString(), QStringLiteral("The step exceeded its time and was stopped."));
    EXPECT_GE(clock.elapsedMs() - before, SocialPostBrowser::kNodeStepTimeoutMs);
}

TEST_F(PostingChromiumTest, ASavedSignInMendsTheWallAndExceededStepsAreRetriedThreeSecondsApart) {
    // The saved sign-in of the posting browser: a cookie of the fake platform's host.
    run(AccountSessions::instance().store(QStringLiteral("instagram:#browser"),
                                          QVariantList{QVariantMap{{"name", "sessionid"},
                                                                   {"value", "v1"},
                                                                   {"domain", "127.0.0.1"},
                                                                   {"path", "/"},
                                                                   {"secure", false},
                                                                   {"httpOnly", false},
                                                                   {"session", true}}}));
    QStringList progress;
    const QVariantMap result =
        run(PostingFlow::instance().post(instagramPost(QStringLiteral("d-ig-1")), [&](const QVariantMap &report) {
            progress << report.value("summary").toString();
        }));
    ASSERT_TRUE(result.value("ok").toBool()) << json::encode(result).constData();
    EXPECT_EQ(result.value("tries").toInt(), 3);
    EXPECT_EQ(linesOf(result), (QStringList{"open: ok", "signin: Not signed in",
                                            "signin: put back the saved instagram sign-in; trying again", "signin: ok",
                                            "slow: The page exceeded its time", "slow: The page exceeded its time",
                                            "slow: ok", "submit: ok", "confirm: ok"}));
    EXPECT_EQ(progress.value(0), QStringLiteral("instagram: open"));
    EXPECT_EQ(progress.value(progress.size() - 1), QStringLiteral("instagram: posted"));
    EXPECT_EQ(PostingLedger::postedBefore(QStringLiteral("d-ig-1"), QStringLiteral("instagram")),
              std::optional<QString>(result.value("url").toString()));
}

TEST_F(PostingChromiumTest, WithoutASavedSignInTheWallEndsThePostAndAFailedSubmitMayHavePosted) {
    const QVariantMap signedOut = run(PostingFlow::instance().post(instagramPost(QStringLiteral("d-ig-2"))));
    EXPECT_FALSE(signedOut.value("ok").toBool());
    EXPECT_EQ(signedOut.value("signIn").toString(), QStringLiteral("instagram"));
    EXPECT_TRUE(signedOut.value("needsUser").toBool());
    EXPECT_FALSE(signedOut.value("mayHavePosted").toBool());
    EXPECT_EQ(signedOut.value("error").toString(),
              QStringLiteral("Instagram is signed out in Chromium. Its sign-in page is open there: sign in once (it "
                             "stays signed in), then post again."));

    run(AccountSessions::instance().store(
        QStringLiteral("instagram:#browser"),
        QVariantList{QVariantMap{
            {"name", "sessionid"}, {"value", "v1"}, {"domain", "127.0.0.1"}, {"path", "/"}, {"session", true}}}));
    const QVariantMap lost =
        run(PostingFlow::instance().post(instagramPost(QStringLiteral("d-ig-3"), QStringLiteral("fail at submit"))));
    EXPECT_FALSE(lost.value("ok").toBool());
    EXPECT_EQ(lost.value("step").toString(), QStringLiteral("submit")) << json::encode(lost).constData();
    EXPECT_TRUE(lost.value("mayHavePosted").toBool());
    // A lost page at "submit" is never started over.
    EXPECT_FALSE(linesOf(lost).join(QLatin1Char('\n')).contains(QLatin1String("starting the post over")));
    EXPECT_FALSE(PostingLedger::postedBefore(QStringLiteral("d-ig-3"), QStringLiteral("instagram")).has_value());
}

TEST_F(PostingChromiumTest, TheStepsNodeProcessInheritsNoSecretOfTheProgram) {
    // Set after start-up took the secrets: childEnvironment still leaves it out.
    qputenv("QUILLMERE_MODEL_API_KEY", "sk-posting-test");
    SocialPostBrowser &poster = SocialPostBrowser::instance();
    const QVariantMap answer =
        run(poster.runCdp(socket, QStringLiteral("return {ok: true, key: process.env.QUILLMERE_MODEL_API_KEY || '', "
                                                 "modules: process.env.QUILLMERE_NODE_MODULES || ''};")));
    qunsetenv("QUILLMERE_MODEL_API_KEY");
    const QVariantMap value = SocialPostBrowser::stepValue(answer);
    ASSERT_TRUE(value.value("ok").toBool()) << json::encode(answer).constData();
    EXPECT_EQ(value.value("key").toString(), QString());
    // What the step needs is handed on.
    EXPECT_TRUE(value.value("modules").toString().contains(QLatin1String("social_post/node_modules")));
}

TEST_F(PostingChromiumTest, TheBrowsersAddressReachesTheStepThroughItsEnvironmentOnly) {
    // The agent browser's address carries its relay's token: never on the command line,
    // which every account can read, and not left for the step's own children.
    SocialPostBrowser &poster = SocialPostBrowser::instance();
    const QVariantMap answer =
        run(poster.runCdp(socket, QStringLiteral("const {product} = await browser.cdp('Browser.getVersion', {});\n"
                                                 "return {ok: true, product, argv: process.argv.join(' '), "
                                                 "left: process.env.QUILLMERE_DEVTOOLS_ADDRESS || ''};")));
    const QVariantMap value = SocialPostBrowser::stepValue(answer);
    ASSERT_TRUE(value.value("ok").toBool()) << json::encode(answer).constData();
    EXPECT_TRUE(value.value("product").toString().contains(QLatin1String("Chrome")));
    EXPECT_FALSE(value.value("argv").toString().contains(socket));
    EXPECT_FALSE(value.value("argv").toString().contains(QLatin1String("ws://")));
    EXPECT_EQ(value.value("left").toString(), QString());
}

namespace {

// A LinkedIn sponsoring routine on the fake page: "find" that sees nothing but a list
// that keeps timing out, or, once mended, finds the post approved.
QString sponsorRoutines(const QString &page, bool mended) {
    return QStringLiteral("const ROUTINES_VERSION = 1;\nconst PAGE = ") +
           QString::fromUtf8(json::encode(QVariantList{page})).mid(1).chopped(1) + QStringLiteral(R"JS(;
async function opened(browser, S) {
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
const MENDED = )JS") +
           (mended ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(R"JS(;
const ROUTINES = {
  linkedin_sponsor_find: {steps: [
    ['open', async (browser, A, S) => ({ok: true, s: {pageId: await opened(browser, S)}})],
    ['report', async (browser, A, S) => {
      if (!MENDED) return {ok: false, error: 'The list exceeded its time', saw: 'an empty list', url: PAGE, s: S};
      return {ok: true, done: true, result: {found: true, approved: A.postUrl.endsWith('/posts/ada_harbour'),
                                             rows: 1}};
    }],
  ]},
};
)JS");
}

} // namespace

TEST_F(PostingChromiumTest, AStuckSponsoringStepLeavesItsPageOpenForTheAgentUntilTheNextRun) {
    qputenv("QUILLMERE_AGENT_CHROME", HeadlessChromium::program().toUtf8());
    const QString page = server.url(QStringLiteral("/compose")).toString();
    // The page a stuck step leaves open (only the social sites' tabs are ever closed).
    const auto openPages = [&] {
        int open = 0;
        for (const PostingPage &p : run(SocialPostBrowser::instance().chromePages()))
            open += p.url.startsWith(page) ? 1 : 0;
        return open;
    };
    SocialPostBrowser::instance().setRoutines(
        PostingRoutines::Options{QStringLiteral("http://127.0.0.1:1/none"), {}, sponsorRoutines(page, false)});
    const QVariantMap args{{"step", "find"},
                           {"account_id", "5001"},
                           {"campaign_id", "urn:li:sponsoredCampaign:7002"},
                           {"post_url", "https://www.linkedin.com/posts/ada_harbour?utm_source=share"}};
    QStringList words;
    const qint64 started = clock.elapsedMs();
    const DeviceToolResult stuck = run(BrowserTools::linkedinSponsorBrowser(
        args, [&](const QVariantMap &report) { words << report.value("summary").toString(); }));
    ASSERT_TRUE(stuck.ok) << stuck.error.toStdString();
    const QVariantMap answer = stuck.result;
    EXPECT_EQ(answer.value("ok"), false) << json::encode(answer).constData();
    EXPECT_EQ(answer.value("stuck"), true);
    EXPECT_EQ(answer.value("stopped_at"), "report");
    EXPECT_EQ(answer.value("saw"), "an empty list");
    EXPECT_EQ(answer.value("url"), page);
    EXPECT_FALSE(answer.value("page_id").isNull());
    // The step ran three times, 3 s apart, then stopped with its page open.
    EXPECT_EQ(answer.value("steps").toStringList(),
              (QStringList{"open: ok", "report: The list exceeded its time", "report: The list exceeded its time",
                           "report: The list exceeded its time"}));
    EXPECT_GE(clock.elapsedMs() - started, 2 * SocialPostBrowser::kRoutineRetryPauseMs);
    EXPECT_TRUE(answer.value("takeover")
                    .toString()
                    .contains("Its page is still open: " + page + " (BrowserOS page " +
                              answer.value("page_id").toString() + ")."));
    EXPECT_TRUE(answer.value("if_it_cannot_be_finished").toString().contains("\"campaign_id\": \"7002\""));
    EXPECT_EQ(words.value(0), "Opening LinkedIn Campaign Manager");
    EXPECT_TRUE(words.contains("Finding your post"));
    EXPECT_EQ(SocialPostBrowser::instance().leftOpenLane().value_or(QString()), "post");
    EXPECT_EQ(openPages(), 1);

    // Mended: the next run first lets go of what the stuck one left open, then finds the post.
    SocialPostBrowser::instance().setRoutines(
        PostingRoutines::Options{QStringLiteral("http://127.0.0.1:1/none"), {}, sponsorRoutines(page, true)});
    words.clear();
    const DeviceToolResult found = run(BrowserTools::linkedinSponsorBrowser(
        args, [&](const QVariantMap &report) { words << report.value("summary").toString(); }));
    ASSERT_TRUE(found.ok) << found.error.toStdString();
    EXPECT_EQ(found.result.value("ok"), true) << json::encode(found.result).constData();
    EXPECT_EQ(found.result.value("found"), true);
    EXPECT_EQ(found.result.value("approved"), true);
    EXPECT_EQ(found.result.value("next"), "It is approved: run step \"attach\".");
    EXPECT_EQ(words.value(words.size() - 1), "Done");
    EXPECT_FALSE(SocialPostBrowser::instance().leftOpenLane().has_value());
    qunsetenv("QUILLMERE_AGENT_CHROME");
}

namespace {

// Campaign Manager as the shipped sponsoring steps meet it, on 127.0.0.1: the content
// library (a search, the post's row, "Request approval", "Send request", the "Requests"
// tab with the approval link), the approval page and the campaign's ads. Each press that
// changes something on LinkedIn posts to the fake, so the test sees what was pressed.
const char *const kLibraryPage = R"HTML(<html><body>
<button role="tab" id="members">LinkedIn members</button> <button role="tab" id="requests">Requests</button>
<input type="search" placeholder="Search by link" id="q"><table id="list"></table><div id="dialog"></div>
<script>
const post = 'https://www.linkedin.com/posts/ada_harbour';
let status = 'STATUS', view = 'members', searched = false;
function show() {
  if (view === 'requests') {
    list.innerHTML = status === 'Pending' ? '<tr><td><a href="' + post + '">Harbour at dawn</a></td><td>Pending</td>' +
      '<td><input readonly value="https://www.linkedin.com/sponsorship-permissions?consentId=8842"> ' +
      '<button>Copy request link</button></td></tr>' : '';
    return;
  }
  list.innerHTML = searched ? '<tr><td><a href="' + post + '">Harbour at dawn</a></td><td>' + status + '</td><td>' +
    (status === 'Not approved' ? '<button class="ask">Request approval</button>' : '') + '</td></tr>' : '';
  for (const b of document.querySelectorAll('.ask')) b.onclick = () => {
    dialog.innerHTML = '<button>Launch</button> <button id="send">Send request</button>';
    document.getElementById('send').onclick = async () => {
      await fetch('/fake/send', {method: 'POST'});
      status = 'Pending'; dialog.innerHTML = ''; show();
    };
  };
}
members.onclick = () => { view = 'members'; show(); };
requests.onclick = () => { view = 'requests'; show(); };
q.addEventListener('input', () => { searched = q.value.includes('ada_harbour'); show(); });
</script></body></html>)HTML";

const char *const kConsentPage = R"HTML(<html><body><p>Ada Harbour wants to sponsor your post.</p>
<button id="ask">Approve request</button><div id="dialog"></div>
<script>
ask.onclick = () => {
  dialog.innerHTML = '<label><input type="checkbox" id="auto"> Automatically approve future requests</label>' +
    '<button id="yes">Approve</button>';
  document.getElementById('yes').onclick = async () => {
    await fetch('/fake/approve', {method: 'POST', body: JSON.stringify({auto: document.getElementById('auto').checked})});
    document.body.innerHTML = '<p>You approved the request.</p>';
  };
};
</script></body></html>)HTML";

const char *const kNotAuthorPage =
    "<html><body><p>Only the post's author can approve this request. You are signed in as Bo Lind.</p></body></html>";

const char *const kCampaignPage = R"HTML(<html><body><p id="count">0 ads in this ad set</p>
<table><tr><td><input type="checkbox" id="pick"></td><td><a href="https://www.linkedin.com/posts/ada_harbour">Harbour at dawn</a></td><td>Approved</td></tr></table>
<button>Review &amp; Launch</button> <button id="add">Add to ad set</button>
<script>
add.onclick = async () => {
  if (!pick.checked) return;
  await fetch('/fake/add', {method: 'POST'});
  // As the real page does, the count moves a while after the press.
  setTimeout(() => { count.textContent = '1 ad in this ad set'; }, 800);
};
</script></body></html>)HTML";

Response htmlPage(const QByteArray &body) { return Response::text(200, body, {{"Content-Type", "text/html"}}); }

} // namespace

TEST_F(PostingChromiumTest, TheShippedSponsoringStepsFindRequestApproveAndAttachThePost) {
    qputenv("QUILLMERE_AGENT_CHROME", HeadlessChromium::program().toUtf8());
    // The shipped routines, with LinkedIn's address pointed at the fake.
    const QString line = QStringLiteral("const LINKEDIN = 'https://www.linkedin.com';");
    QString shipped = PostingRoutines::shippedRoutines();
    ASSERT_TRUE(shipped.contains(line));
    shipped.replace(line, QStringLiteral("const LINKEDIN = '%1';").arg(server.baseUrl()));
    SocialPostBrowser::instance().setRoutines(
        PostingRoutines::Options{QStringLiteral("http://127.0.0.1:1/none"), {}, shipped});
    QByteArray status = "Not approved";
    bool author = true;
    server.route("GET", "/campaignmanager/accounts/5001/creatives/library").handle([&](const RecordedRequest &) {
        return htmlPage(QByteArray(kLibraryPage).replace("STATUS", status));
    });
    server.route("GET", "/sponsorship-permissions").handle([&](const RecordedRequest &) {
        return htmlPage(author ? kConsentPage : kNotAuthorPage);
    });
    server.route("GET", "/campaignmanager/accounts/5001/campaigns/7002/creatives").reply(htmlPage(kCampaignPage));
    for (const char *press : {"/fake/send", "/fake/approve", "/fake/add"})
        server.route("POST", press).json(200, QVariantMap{}).json(200, QVariantMap{});

    QVariantMap args{{"account_id", "5001"},
                     {"campaign_id", "urn:li:sponsoredCampaign:7002"},
                     {"post_url", "https://www.linkedin.com/posts/ada_harbour?utm_source=share"}};
    QStringList words;
    RoutineRunSettings settings;
    settings.label = QStringLiteral("LinkedIn post ad");
    settings.platform = QStringLiteral("linkedin");
    settings.words = [](const QString &summary) { return LinkedInSponsorBrowser::stepWords(summary); };
    // One step as the tool runs it once the person's card allows it.
    const auto sponsor = [&](const QString &step) {
        const QVariantMap routine = run(SocialPostBrowser::instance().runRoutine(
            *LinkedInSponsorBrowser::routineFor(step), LinkedInSponsorBrowser::routineArgs(args), QString(), QString(),
            [&](const QVariantMap &report) { words << report.value("summary").toString(); }, settings));
        return LinkedInSponsorBrowser::answer(step, routine, args);
    };

    args.insert("step", "find");
    const DeviceToolResult found = run(BrowserTools::linkedinSponsorBrowser(
        args, [&](const QVariantMap &report) { words << report.value("summary").toString(); }));
    ASSERT_TRUE(found.ok) << found.error.toStdString();
    EXPECT_EQ(found.result.value("ok"), true) << json::encode(found.result).constData();
    EXPECT_EQ(found.result.value("found"), true);
    EXPECT_EQ(found.result.value("approved"), false);
    EXPECT_TRUE(found.result.value("rows").toStringList().join(' ').contains("Harbour at dawn"));
    EXPECT_EQ(found.result.value("next"), "It is not approved yet: run step \"request\".");

    const QVariantMap requested = sponsor(QStringLiteral("request"));
    EXPECT_EQ(requested.value("ok"), true) << json::encode(requested).constData();
    EXPECT_EQ(requested.value("requested"), true);
    EXPECT_EQ(requested.value("already_requested"), false);
    EXPECT_EQ(requested.value("consent_url"), "https://www.linkedin.com/sponsorship-permissions?consentId=8842");
    EXPECT_EQ(requested.value("steps").toStringList(),
              (QStringList{"open: ok", "members: ok", "search: ok", "request: ok", "send: ok", "copy: ok"}));
    EXPECT_EQ(server.requestsTo("/fake/send").size(), 1);
    // Asked again once the request is pending, it only reads the link back.
    status = "Pending";
    const QVariantMap again = sponsor(QStringLiteral("request"));
    EXPECT_EQ(again.value("already_requested"), true) << json::encode(again).constData();
    EXPECT_EQ(again.value("consent_url"), "https://www.linkedin.com/sponsorship-permissions?consentId=8842");
    EXPECT_EQ(server.requestsTo("/fake/send").size(), 1);

    args.insert("consent_url", requested.value("consent_url"));
    author = false;
    const QVariantMap notAuthor = sponsor(QStringLiteral("approve"));
    EXPECT_EQ(notAuthor.value("ok"), true) << json::encode(notAuthor).constData();
    EXPECT_EQ(notAuthor.value("approved"), false);
    EXPECT_EQ(notAuthor.value("not_author"), true);
    EXPECT_EQ(notAuthor.value("signed_in_as"), "Bo Lind");
    EXPECT_TRUE(server.requestsTo("/fake/approve").isEmpty());
    author = true;
    const QVariantMap approved = sponsor(QStringLiteral("approve"));
    EXPECT_EQ(approved.value("approved"), true) << json::encode(approved).constData();
    EXPECT_EQ(approved.value("auto_approve_future"), true);
    const QList<RecordedRequest> yes = server.requestsTo("/fake/approve");
    ASSERT_EQ(yes.size(), 1);
    EXPECT_EQ(json::decodeMap(yes.first().body).value_or(QVariantMap()).value("auto"), true);

    const QVariantMap attached = sponsor(QStringLiteral("attach"));
    EXPECT_EQ(attached.value("ok"), true) << json::encode(attached).constData();
    EXPECT_EQ(attached.value("attached"), true);
    EXPECT_EQ(attached.value("ads_in_set"), 1);
    EXPECT_EQ(server.requestsTo("/fake/add").size(), 1);
    EXPECT_TRUE(attached.value("next").toString().contains("{\"campaign_id\": \"7002\"}"));

    // Every step of the four routines is worded for the person; none falls back to the
    // general words.
    EXPECT_FALSE(words.contains("Working in LinkedIn")) << words.join(" / ").toStdString();
    for (const char *said :
         {"Opening LinkedIn Campaign Manager", "Finding your post", "Asking LinkedIn to sponsor your post",
          "Getting the approval link", "Approving it as you", "Adding your post to the campaign"})
        EXPECT_TRUE(words.contains(QLatin1String(said))) << said;
    qunsetenv("QUILLMERE_AGENT_CHROME");
}

TEST_F(PostingChromiumTest, TheFirstNewSignInTabInTheBrowsersListNamesTheWall) {
    SocialPostBrowser &poster = SocialPostBrowser::instance();
    const auto devtools = [&](const QString &path) {
        QProcess curl;
        curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-X"), QStringLiteral("PUT"),
                                            QStringLiteral("http://127.0.0.1:%1%2").arg(chromium.port()).arg(path)});
        curl.waitForFinished(10000);
        return json::decodeMap(curl.readAllStandardOutput()).value_or(QVariantMap());
    };
    // An earlier sign-in tab is no wall of this step.
    devtools(QStringLiteral("/json/new?https://www.reddit.com/login/"));
    const QSet<qint64> before = run(poster.openTabIds(QString(), QString()));
    // Two sign-in tabs open during the step. Tab ids are drawn at random, so the pair is
    // opened again until the browser lists the one with the higher id first.
    QList<PostingPage> fresh;
    for (int round = 0; round < 20; ++round) {
        const QString linkedin =
            devtools(QStringLiteral("/json/new?https://www.linkedin.com/login")).value("id").toString();
        const QString google =
            devtools(QStringLiteral("/json/new?https://accounts.google.com/ServiceLogin")).value("id").toString();
        // A new tab names its address once its load has begun.
        const auto listFresh = [&] {
            fresh.clear();
            for (const PostingPage &page : run(poster.chromePages()))
                if (!before.contains(page.id))
                    fresh << page;
            return fresh.size() == 2 && !SocialPostBrowser::signInPlatformOf(fresh.at(0).url).isEmpty() &&
                   !SocialPostBrowser::signInPlatformOf(fresh.at(1).url).isEmpty();
        };
        ASSERT_TRUE(test::waitUntil(listFresh)) << (fresh.isEmpty() ? std::string() : fresh.at(0).url.toStdString());
        if (fresh.size() == 2 && fresh.at(0).id > fresh.at(1).id)
            break;
        devtools(QStringLiteral("/json/close/") + linkedin);
        devtools(QStringLiteral("/json/close/") + google);
        fresh.clear();
    }
    ASSERT_EQ(fresh.size(), 2);
    const QString first = SocialPostBrowser::signInPlatformOf(fresh.at(0).url);
    ASSERT_FALSE(first.isEmpty()) << fresh.at(0).url.toStdString();
    ASSERT_NE(first, SocialPostBrowser::signInPlatformOf(fresh.at(1).url));
    // The wall's platform comes from the tab, not from the routine that met it.
    const QVariantMap failed{{"ok", false}, {"error", "The composer did not show."}};
    EXPECT_EQ(run(poster.signInWall(failed, QStringLiteral("x"), before)).value_or(QString()), first);
    // Signed out in so many words, the routine's own platform is the wall at once.
    const QVariantMap signedOut{{"ok", false}, {"needsUser", true}, {"error", "You were signed out."}};
    EXPECT_EQ(run(poster.signInWall(signedOut, QStringLiteral("x"), before)).value_or(QString()), "x");
}
