// The editor device tools against a scripted website on 127.0.0.1 (the window list of the
// website tool "editors" and the browser hand-off) and a browser layer that records what
// it is asked: the argument refusals before any browser or website work, the address an
// open asks for, the readiness poll on the virtual clock, the window memory, the lanes,
// the "editor_unavailable" failures and the turn's pending failure, the group title and
// closing.

#include "services/editor/editor_tools.h"

#include "core/api_client.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/agent/loop/loop_guards.h"
#include "services/browser/agent_chrome.h"
#include "services/device/presence/device_presence.h"
#include "services/editor/editor_windows.h"
#include "support/fake_http_server.h"
#include "support/store_test.h"

#include <QDir>
#include <QFile>
#include <QUrlQuery>

#include <gtest/gtest.h>

using qm::DeviceToolResult;
using qm::EditorTools;

namespace editor_tools_test {
namespace {

const QString kListPath = QStringLiteral("/api/agent/server-tools/editors/execute");
const QString kHandoffPath = QStringLiteral("/api/auth/browser-handoff");

struct TabCall {
    QString url, avatarName, identity;
    std::optional<qm::BrowserHandoff> handoff;
    qm::EditorTabOptions options;
};

struct BindCall {
    QString browser, targetId, documentAddress, identity, requestAddress;
};

class FakeChrome : public qm::AgentChrome {
public:
    using qm::AgentChrome::ensureEditorTab;
    QCoro::Task<QVariantMap> ensureEditorTab(QString url, QString avatarName, std::optional<qm::BrowserHandoff> handoff,
                                             QString identity, qm::EditorTabOptions options) override {
        calls.append(TabCall{url, avatarName, identity, handoff, options});
        QVariantMap reply = tabReply;
        if (reply.value("ok").toBool() && !reply.contains("url"))
            reply.insert("url", url.section('#', 0, 0) + "#");
        co_return reply;
    }
    QCoro::Task<void> bindEditorDocument(QString browser, QString targetId, QString documentAddress, QString identity,
                                         QString requestAddress) override {
        binds.append(BindCall{browser, targetId, documentAddress, identity, requestAddress});
        co_return;
    }
    QCoro::Task<std::optional<QVariantMap>> describeTarget(QString targetId, QString browser) override {
        described.append(targetId + "@" + browser);
        co_return target;
    }
    QCoro::Task<QVariantMap> closeEditorTabs(QString editorAddress) override {
        closed.append(editorAddress);
        co_return closeReply;
    }

    QVariantMap tabReply{{"ok", true}, {"browser_tab_id", "T1"}, {"reused", false}, {"browser", "chrome"}};
    std::optional<QVariantMap> target;
    QVariantMap closeReply{{"ok", true}, {"closed", 2}};
    QList<TabCall> calls;
    QList<BindCall> binds;
    QStringList described;
    QStringList closed;
};

QVariantMap window(const QString &tab, const QString &editor, const QString &doc, const QString &conversation = {},
                   const QString &device = "dev-1", bool hasDocument = true) {
    return QVariantMap{{"tab_id", tab},
                       {"editor", editor},
                       {"doc_id", doc},
                       {"conversation_id", conversation},
                       {"executor_device", device},
                       {"has_document", hasDocument}};
}

class EditorToolsTest : public qm::test::StoreTest {
protected:
    EditorToolsTest() = default;

    void SetUp() override {
        qputenv(qm::EnvConfig::kWebsiteUrlEnvVar, site.baseUrl().toUtf8());
        QFile::remove(qm::EditorWindowMemory::file());
        chrome.setProgram(QStringLiteral("/bin/true")); // a browser program is here
        useChrome.emplace(chrome);
        qm::DevicePresence::setId(QStringLiteral("dev-1"));
        site.route("POST", kListPath).handle([this](const qm::test::RecordedRequest &request) {
            listCalls.append(request.clockMs);
            if (!listFails.isEmpty())
                return qm::test::Response::json(
                    200, QVariantMap{{"success", false}, {"result", QVariantMap{{"error", listFails}}}});
            const QVariantList open = windowsFor ? windowsFor(listCalls.size()) : QVariantList();
            return qm::test::Response::json(
                200, QVariantMap{{"success", true}, {"result", QVariantMap{{"data", QVariantMap{{"open", open}}}}}});
        });
        site.route("POST", kHandoffPath)
            .json(200, QVariantMap{{"code", "c 1+"}, {"nonce", "n1"}, {"cookie", "__Host-qm_hb_0123abcd"}});
    }
    void TearDown() override {
        useChrome.reset();
        qm::DevicePresence::setId(QString());
        qunsetenv(qm::EnvConfig::kWebsiteUrlEnvVar);
        signOutIfSignedIn();
        StoreTest::TearDown();
    }

    DeviceToolResult open(const QVariantMap &args, qm::RunContext ctx = qm::RunContext()) {
        return run(EditorTools::openEditor(args, ctx));
    }
    QVariantMap memory() const { return qm::EditorWindowMemory::read(); }
    QString site_() const { return site.baseUrl(); }
    static QString query(const QString &url, const QString &key) {
        return QUrlQuery(QUrl(url)).queryItemValue(key, QUrl::FullyDecoded);
    }
    static bool hasQuery(const QString &url, const QString &key) { return QUrlQuery(QUrl(url)).hasQueryItem(key); }

    qm::test::FakeHttpServer site;
    FakeChrome chrome;
    std::optional<qm::ScopedService<qm::AgentChrome>> useChrome;
    std::function<QVariantList(int call)> windowsFor;
    QString listFails;
    QList<qint64> listCalls;
};

TEST_F(EditorToolsTest, BadArgumentsAreRefusedBeforeAnyBrowserWork) {
    const QString uid = signIn(QStringLiteral("ada@example.com"));
    run(qm::platform::Platform::instance().documents().set(
        qm::platform::DocumentStore::doc("users/" + uid + "/scene_lists/vp1"), QVariantMap{{"name", "Trailer"}}));
    struct Row {
        const char *what;
        QVariantMap args;
        QString error;
    };
    const QList<Row> rows{
        {"unknown editor", {{"editor", " Draw "}}, "Unknown editor \"Draw\". Use board, image, studio or music."},
        {"no editor", {}, "Unknown editor \"\". Use board, image, studio or music."},
        {"editor not text", {{"editor", QVariantMap{{"kind", "board"}}}}, "\"editor\" must be text."},
        {"doc_id and new_document",
         {{"editor", "board"}, {"doc_id", "b1"}, {"new_document", true}},
         "Choose an existing doc_id or new_document, not both."},
        {"an image doc_id that is a video project",
         {{"editor", "image"}, {"doc_id", " vp1 "}},
         "\"vp1\" is a video project (the studio editor), not an image document. Its cover, frames and timeline belong "
         "to the studio editor: use editor \"studio\" with this doc_id (a new cover is its make_cover step). Only for "
         "standalone first frames open a NEW image document: open_editor(editor: \"image\", new_document: true, "
         "preset: \"story\" for 9:16), then ask_editor the Image agent on it."},
        {"an empty preset",
         {{"editor", "image"}, {"preset", ""}},
         "Unknown image preset. Use post, presentation, presentation-4-3, carousel, story, thumbnail or poster."},
        {"a preset with blanks (not trimmed)",
         {{"editor", "image"}, {"preset", " story"}},
         "Unknown image preset. Use post, presentation, presentation-4-3, carousel, story, thumbnail or poster."},
        {"src outside the image editor",
         {{"editor", "board"}, {"src", "https://cdn.example/a.png"}},
         "src only applies to the image editor. For \"board\", pass doc_id."},
        {"src not text", {{"editor", "image"}, {"src", QVariantList{"a"}}}, "\"src\" must be text."},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const DeviceToolResult result = open(row.args);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, row.error);
        EXPECT_FALSE(result.failure.has_value());
    }
    EXPECT_TRUE(chrome.calls.isEmpty());
    EXPECT_TRUE(site.requests().isEmpty());
    EXPECT_FALSE(QFile::exists(qm::EditorWindowMemory::file()));
}

TEST_F(EditorToolsTest, WithoutABrowserForTheAgentBothToolsSayItAtOnce) {
    chrome.setProgram(QStringLiteral("/nonexistent/agent-browser"));
    EXPECT_FALSE(EditorTools::available());
    const DeviceToolResult opened = open({{"editor", "board"}});
    const DeviceToolResult closed = run(EditorTools::closeEditor({{"editor", "board"}}));
    for (const DeviceToolResult &result : {opened, closed}) {
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.error.contains("is not available on this computer")) << result.error.toStdString();
        ASSERT_TRUE(result.failure.has_value());
        EXPECT_EQ(result.failure->code, "editor_unavailable");
    }
    EXPECT_TRUE(chrome.calls.isEmpty());
    EXPECT_TRUE(chrome.closed.isEmpty());
    EXPECT_TRUE(site.requests().isEmpty());
    chrome.setProgram(QStringLiteral("/bin/true"));
    EXPECT_TRUE(EditorTools::available());
}

TEST_F(EditorToolsTest, ANewBoardIsReadyWhenTheWebsiteListsItsDocumentOnThisComputer) {
    const QString uid = signIn(QStringLiteral("ada@example.com"));
    // Before the open the person has an old board open elsewhere; the new tab shows its
    // document on the fourth poll.
    windowsFor = [](int call) {
        QVariantList open{window("old", "board", "b0", {}, "dev-2")};
        if (call >= 5)
            open.append(window("t-new", "board", "b9"));
        return open;
    };
    auto ledger = std::make_shared<qm::RunFailureLedger>();
    ledger->toolFailure = qm::Failure::of("editor_unavailable", "earlier");
    qm::RunContext ctx;
    ctx.set(ledger);
    const qint64 started = clock.elapsedMs();

    const DeviceToolResult result = open({{"editor", "board"}, {"conversation_id", "conv1"}}, ctx);

    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(result.result.value("doc_id"), "b9");
    EXPECT_EQ(result.result.value("ready"), true);
    EXPECT_EQ(result.result.value("editor"), "board");
    EXPECT_EQ(result.result.value("browser_tab_id"), "T1");
    EXPECT_EQ(result.result.value("note"), EditorTools::kOpenNote);
    EXPECT_FALSE(ledger->toolFailure.has_value());
    // One list before the open, then one each second until the document showed.
    ASSERT_EQ(listCalls.size(), 5);
    EXPECT_EQ(listCalls[4] - listCalls[1], 3000);
    EXPECT_GE(clock.elapsedMs() - started, 3000);

    ASSERT_EQ(chrome.calls.size(), 1);
    const TabCall call = chrome.calls.first();
    const QString identity = uid + ":conversation:conv1:board";
    EXPECT_EQ(call.identity, identity);
    EXPECT_TRUE(call.url.startsWith(site_() + "/ai/board?focus=split#qm_auth=c+1%2B&qm_device=dev-1"))
        << call.url.toStdString();
    ASSERT_TRUE(call.handoff.has_value());
    EXPECT_EQ(call.handoff->code, "c 1+");
    EXPECT_TRUE(call.options.refreshExisting);
    EXPECT_FALSE(call.options.newDocument);
    EXPECT_FALSE(call.options.activate);
    EXPECT_EQ(call.options.groupTitle, QStringLiteral("Quillmere \u00b7 Board"));

    ASSERT_EQ(chrome.binds.size(), 1);
    EXPECT_EQ(chrome.binds.first().browser, "chrome");
    EXPECT_EQ(chrome.binds.first().targetId, "T1");
    EXPECT_EQ(chrome.binds.first().documentAddress, site_() + "/ai/board?focus=split&board=b9");
    EXPECT_EQ(chrome.binds.first().identity, identity);
    EXPECT_EQ(chrome.binds.first().requestAddress, call.url);

    const QVariantMap remembered = memory();
    EXPECT_EQ(remembered.value(identity), "b9");
    EXPECT_EQ(remembered.value("browser:" + identity), "chrome");
    EXPECT_EQ(remembered.value(uid + ":doc:board:b9"), "b9");
    EXPECT_EQ(remembered.value("browser:" + uid + ":doc:board:b9"), "chrome");
}

TEST_F(EditorToolsTest, AnEditorThatNeverBecomesReadyGivesUpAfterSixtySeconds) {
    signIn(QStringLiteral("ada@example.com"));
    windowsFor = [](int) { return QVariantList{window("t-other", "board", "b1", {}, "dev-2")}; };
    auto ledger = std::make_shared<qm::RunFailureLedger>();
    qm::RunContext ctx;
    ctx.set(ledger);

    const DeviceToolResult result = open({{"editor", "board"}, {"doc_id", "b1"}}, ctx);

    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error,
              "editor_unavailable: The board editor tab is open, but the editor did not become ready within 60 "
              "seconds. The same tab is retained and will be reused automatically; do not create another project. If "
              "it is still not ready after that, report editor_unavailable and stop: the task is tried again later.");
    ASSERT_TRUE(result.failure.has_value());
    EXPECT_EQ(result.failure->code, "editor_unavailable");
    EXPECT_TRUE(result.failure->retryable);
    EXPECT_EQ(result.failure->message, "The board editor did not become ready on this computer.");
    ASSERT_TRUE(ledger->toolFailure.has_value());
    EXPECT_EQ(ledger->toolFailure->message, result.failure->message);
    // Polled once a second for 60 s: 61 polls after the list before the open.
    ASSERT_EQ(listCalls.size(), 62);
    EXPECT_EQ(listCalls.last() - listCalls[1], 60'000);
    EXPECT_EQ(chrome.described, QStringList{"T1@chrome"});
    EXPECT_TRUE(chrome.binds.isEmpty());
    EXPECT_TRUE(memory().isEmpty());
}

TEST_F(EditorToolsTest, ATabOnTheSignInPageAndARefusedTabAreUnavailable) {
    signIn(QStringLiteral("ada@example.com"));
    chrome.target = QVariantMap{{"url", site_() + "/login?next=%2Fai%2Fimage"}, {"title", "Sign in"}};
    DeviceToolResult result = open({{"editor", "image"}, {"doc_id", "p1"}});
    EXPECT_EQ(result.error,
              "editor_unavailable: The agent browser is not signed in to Quillmere: the image editor was sent to the "
              "sign-in page, so it never became available and nothing was created in it. Retrying in this turn will "
              "not fix it. Report editor_unavailable and stop; the task is tried again later, and a person can sign "
              "the agent browser in if that keeps happening.");
    ASSERT_TRUE(result.failure.has_value());
    EXPECT_EQ(result.failure->message, "The agent browser is signed out of Quillmere.");

    struct Row {
        QVariantMap reply;
        QString error, person;
    };
    const QList<Row> rows{
        {{{"ok", false}, {"error", "Bad state: Chrome is unavailable"}},
         "editor_unavailable: Bad state: Chrome is unavailable",
         "The studio editor could not be opened on this computer: Bad state: Chrome is unavailable."},
        {{{"ok", false}},
         "editor_unavailable: Cannot ensure editor tab",
         "The studio editor could not be opened on this computer: the agent browser did not accept it."},
        {{{"ok", false}, {"error", "editor_unavailable already"}},
         "editor_unavailable already",
         "The studio editor could not be opened on this computer: editor_unavailable already."},
    };
    for (const Row &row : rows) {
        chrome.tabReply = row.reply;
        listCalls.clear();
        result = open({{"editor", "studio"}, {"doc_id", "s1"}});
        EXPECT_EQ(result.error, row.error);
        ASSERT_TRUE(result.failure.has_value());
        EXPECT_EQ(result.failure->message, row.person);
        EXPECT_EQ(listCalls.size(), 1); // only the list before the open
    }
}

TEST_F(EditorToolsTest, AFailedWindowListEndsTheWaitAtOnceWithTheWebsitesSentence) {
    signIn(QStringLiteral("ada@example.com"));
    listFails = QStringLiteral("The website's editors are not served on this computer.");
    const qint64 started = clock.elapsedMs();
    const DeviceToolResult result = open({{"editor", "music"}});
    EXPECT_LT(clock.elapsedMs() - started, 1000);
    EXPECT_EQ(result.error, "editor_unavailable: The music editor is not available on this computer: The website's "
                            "editors are not served on this computer. Report editor_unavailable and stop.");
    ASSERT_TRUE(result.failure.has_value());
    EXPECT_EQ(result.failure->message,
              "The music editor is not available on this computer: The website's editors are not served on this "
              "computer.");
    EXPECT_EQ(listCalls.size(), 2);
    ASSERT_EQ(chrome.calls.size(), 1);
    // Music is the studio in music mode: its mode is kept beside focus=split.
    EXPECT_TRUE(chrome.calls.first().url.startsWith(site_() + "/ai?mode=music&focus=split#qm_auth="))
        << chrome.calls.first().url.toStdString();
}

TEST_F(EditorToolsTest, TheAddressCarriesTheDocumentPresetTitleAndAspect) {
    const QString uid = signIn(QStringLiteral("ada@example.com"));
    listFails = QStringLiteral("stop here");
    qm::EditorWindowMemory::write({{uid + ":doc:studio:s7", "s7"}, {"thread:studio:s7", "c_legacy_chat_42"}});
    const QString longTitle = QString(200, QChar('t'));
    struct Row {
        const char *what;
        QVariantMap args;
        QVariantMap expected; // key -> value, "" -> absent
    };
    const QList<Row> rows{
        {"a studio without doc_id and a 4:3 aspect",
         {{"editor", "studio"}, {"aspect", "4:3"}},
         {{"aspect", "16:9"}, {"fromSceneList", ""}}},
        {"a studio with a vertical aspect", {{"editor", "studio"}, {"aspect", " 9:16 "}}, {{"aspect", "9:16"}}},
        {"a studio document with a known thread resumes it",
         {{"editor", "studio"}, {"doc_id", "s7"}},
         {{"resume", "chat_42"}, {"fromSceneList", ""}, {"aspect", ""}}},
        {"a studio chat document resumes itself",
         {{"editor", "studio"}, {"doc_id", "c_legacy_chat_9"}},
         {{"resume", "chat_9"}}},
        {"a new image document",
         {{"editor", "image"}, {"new_document", true}, {"title", longTitle}},
         {{"new", "post"}, {"title", longTitle.left(160)}}},
        {"new_document as text counts as false",
         {{"editor", "image"}, {"new_document", "true"}, {"title", "T"}},
         {{"new", "post"}, {"title", ""}}},
        {"an image from a source",
         {{"editor", "image"}, {"src", "https://cdn.example/a b.png"}},
         {{"src", "https://cdn.example/a b.png"}, {"new", ""}, {"mint", ""}}},
        {"a board document", {{"editor", "BOARD"}, {"doc_id", " b 1 "}}, {{"board", "b 1"}, {"focus", "split"}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        chrome.calls.clear();
        open(row.args);
        ASSERT_EQ(chrome.calls.size(), 1);
        const QString url = chrome.calls.first().url;
        for (auto it = row.expected.cbegin(); it != row.expected.cend(); ++it) {
            if (it.value().toString().isEmpty())
                EXPECT_FALSE(hasQuery(url, it.key())) << it.key().toStdString() << " in " << url.toStdString();
            else
                EXPECT_EQ(query(url, it.key()), it.value().toString()) << url.toStdString();
        }
    }
    // The mint of a new image: "d" and 16 hexadecimal digits.
    chrome.calls.clear();
    open({{"editor", "image"}});
    const QString mint = query(chrome.calls.first().url, "mint");
    EXPECT_EQ(mint.size(), 17);
    EXPECT_TRUE(QRegularExpression("^d[0-9a-f]{16}$").match(mint).hasMatch()) << mint.toStdString();
}

TEST_F(EditorToolsTest, AWindowAlreadyReadyInTheExpectedBrowserGetsNoHandoff) {
    const QString uid = signIn(QStringLiteral("ada@example.com"));
    const QString identity = uid + ":doc:board:b1";
    qm::EditorWindowMemory::write({{identity, "b1"}, {"browser:" + identity, "chrome"}});
    windowsFor = [](int) { return QVariantList{window("t1", "board", "b1")}; };
    chrome.tabReply.insert("reused", true);

    const DeviceToolResult result = open({{"editor", "board"}, {"doc_id", "b1"}});

    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_TRUE(site.requestsTo(kHandoffPath).isEmpty());
    ASSERT_EQ(chrome.calls.size(), 1);
    EXPECT_FALSE(chrome.calls.first().handoff.has_value());
    EXPECT_FALSE(chrome.calls.first().options.refreshExisting);
    EXPECT_FALSE(chrome.calls.first().url.contains('#'));
    EXPECT_EQ(listCalls.size(), 2);
}

TEST_F(EditorToolsTest, ANewTabNeverTakesAWindowThatWasOpenBefore) {
    signIn(QStringLiteral("ada@example.com"));
    // The same kind of window, on this computer, but its tab existed before the open.
    windowsFor = [](int call) {
        QVariantList open{window("t-old", "studio", "s-old")};
        if (call >= 3)
            open.append(window("t-new", "studio", "s-new", "c_legacy_conv5"));
        return open;
    };
    const DeviceToolResult result = open({{"editor", "studio"}, {"new_document", true}});
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(result.result.value("doc_id"), "s-new");
    ASSERT_EQ(chrome.binds.size(), 1);
    // The ready studio window reported its conversation: the document address resumes it.
    EXPECT_EQ(query(chrome.binds.first().documentAddress, "resume"), "conv5");
    EXPECT_FALSE(hasQuery(chrome.binds.first().documentAddress, "fromSceneList"));
    EXPECT_EQ(memory().value("thread:studio:s-new"), "c_legacy_conv5");
}

TEST_F(EditorToolsTest, OpensOfOneLaneRunOneAfterTheOtherAndTheSecondFindsTheFirstsDocument) {
    const QString uid = signIn(QStringLiteral("ada@example.com"));
    windowsFor = [this](int) {
        // The new window shows its document once the first tab was asked for.
        if (chrome.calls.isEmpty())
            return QVariantList();
        return QVariantList{window("t-new", "board", "b-made")};
    };
    const QVariantMap args{{"editor", "board"}, {"conversation_id", "c1"}, {"title", "Plan"}};
    auto first = EditorTools::openEditor(args);
    auto second = EditorTools::openEditor(args);
    const DeviceToolResult one = run(std::move(first));
    const DeviceToolResult two = run(std::move(second));
    ASSERT_TRUE(one.ok) << one.error.toStdString();
    ASSERT_TRUE(two.ok) << two.error.toStdString();
    ASSERT_EQ(chrome.calls.size(), 2);
    EXPECT_FALSE(hasQuery(chrome.calls[0].url, "board"));
    EXPECT_EQ(query(chrome.calls[1].url, "board"), "b-made");
    EXPECT_EQ(memory().value(uid + ":conversation:c1:board"), "b-made");
}

TEST_F(EditorToolsTest, TheGroupTitleComesFromTheCardElseTheTitleElseTheKind) {
    const QString uid = signIn(QStringLiteral("ada@example.com"));
    const auto putCard = [&](const QString &id, const QVariantMap &data) {
        run(qm::platform::Platform::instance().documents().set(
            qm::platform::DocumentStore::doc("users/" + uid + "/loops/" + id), data));
    };
    putCard("lp_series", {{"context", QVariantMap{{"series_title", QString(28, QChar('S')) + " \u2014 the sequel"},
                                                  {"episode_number", 3}}},
                          {"text", "ignored"}});
    putCard("lp_season",
            {{"context", QVariantMap{{"series_title", "Night Shift"}, {"season_number", 2}}}, {"episode_number", 5}});
    putCard("lp_noepisode",
            {{"context", QVariantMap{{"series_title", "Night Shift"}}}, {"text", "  Cut the trailer  "}});
    putCard("lp_long", {{"text", QString(40, QChar('x'))}});
    struct Row {
        QString activity, editor, title, expected;
    };
    const QList<Row> rows{
        {"lp_series", "studio", "", QString(23, QChar('S')) + QStringLiteral("\u2026 \u00b7 S1E3")},
        {"lp_season", "studio", "", QStringLiteral("Night Shift \u00b7 S2E5")},
        {"lp_noepisode", "studio", "T", "Cut the trailer"},
        {"lp_long", "board", "", QString(31, QChar('x')) + QStringLiteral("\u2026")},
        {"lp_missing", "board", QString(200, QChar('t')), QString(31, QChar('t')) + QStringLiteral("\u2026")},
        {"not a card id", "image", "Poster", "Poster"},
        {"", "music", "", QStringLiteral("Quillmere \u00b7 Music")},
        {"", "studio", " ", QStringLiteral("Quillmere \u00b7 Video")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.activity.toStdString());
        EXPECT_EQ(run(EditorTools::editorGroupTitle(uid, row.activity, row.editor, row.title)), row.expected);
    }
    // Signed out (no account id): the card is not read.
    EXPECT_EQ(run(EditorTools::editorGroupTitle("", "lp_season", "studio", "")),
              QStringLiteral("Quillmere \u00b7 Video"));
}

TEST_F(EditorToolsTest, VideoProjectsAreTheScenesListsOfThePerson) {
    EXPECT_FALSE(run(EditorTools::isVideoProjectId("vp1"))); // signed out
    const QString uid = signIn(QStringLiteral("ada@example.com"));
    run(qm::platform::Platform::instance().documents().set(
        qm::platform::DocumentStore::doc("users/" + uid + "/scene_lists/vp1"), QVariantMap{{"name", "Trailer"}}));
    EXPECT_TRUE(run(EditorTools::isVideoProjectId(" vp1 ")));
    EXPECT_FALSE(run(EditorTools::isVideoProjectId("vp2")));
    EXPECT_FALSE(run(EditorTools::isVideoProjectId("")));
    EXPECT_FALSE(run(EditorTools::isVideoProjectId("vp1/x")));
}

TEST_F(EditorToolsTest, LaneKeys) {
    EXPECT_EQ(EditorTools::laneKey({{"editor", " Board "}, {"doc_id", " b1 "}, {"title", "x"}}), "board:doc:b1");
    EXPECT_EQ(EditorTools::laneKey({{"editor", "image"}, {"conversation_id", " c1 "}, {"title", " T "}}),
              "image:new:c1:T");
    EXPECT_EQ(EditorTools::laneKey({{"editor", "music"}}), "music:new::");
}

TEST_F(EditorToolsTest, ClosingClosesTheKindsTabsAndForgetsNothing) {
    const DeviceToolResult result = run(EditorTools::closeEditor({{"editor", " Music "}}));
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(chrome.closed, QStringList{site_() + "/ai?mode=music"});
    EXPECT_EQ(result.result.value("closed"), 2);
    EXPECT_EQ(result.result.value("editor"), "music");
    EXPECT_EQ(result.result.value("note"), EditorTools::kCloseNote);

    chrome.closeReply = QVariantMap{{"ok", false}, {"error", "Cannot inspect existing editor tabs"}};
    EXPECT_EQ(run(EditorTools::closeEditor({{"editor", "board"}})).error, "Cannot inspect existing editor tabs");
    chrome.closeReply = QVariantMap{{"ok", false}};
    EXPECT_EQ(run(EditorTools::closeEditor({{"editor", "image"}})).error, "Could not close the editor.");
    EXPECT_EQ(chrome.closed.mid(1), QStringList({site_() + "/ai/board", site_() + "/ai/image"}));

    chrome.closed.clear();
    EXPECT_EQ(run(EditorTools::closeEditor({{"editor", "draw"}})).error,
              "Unknown editor \"draw\". Use board, image, studio or music.");
    EXPECT_TRUE(chrome.closed.isEmpty());
}

} // namespace
} // namespace editor_tools_test
