#include "services/editor/editor_launcher.h"

#include "core/api_client.h"
#include "foundation/services.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/browser/agent_chrome.h"
#include "services/browser/editor_avatar.h"
#include "services/device/presence/device_presence.h"
#include "support/fake_http_server.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

using qm::EditorDoc;
using qm::EditorLauncher;

namespace {

struct TabCall {
    QString url, avatarName, identity;
    std::optional<qm::BrowserHandoff> handoff;
    bool activate = false;
};

class FakeChrome : public qm::AgentChrome {
public:
    QCoro::Task<QVariantMap> ensureEditorTab(QString url, QString avatarName, std::optional<qm::BrowserHandoff> handoff,
                                             QString identity, bool activate) override {
        calls.append(TabCall{url, avatarName, identity, handoff, activate});
        co_return QVariantMap{{QString::fromUtf8("ok"), ok}};
    }
    QCoro::Task<QString> avatarNameOf(QString avatarId) override {
        askedAvatars.append(avatarId);
        co_return avatarId.isEmpty() ? QString::fromUtf8("Current") : QString::fromUtf8("Name of ") + avatarId;
    }
    bool ok = true;
    QList<TabCall> calls;
    QStringList askedAvatars;
};

class EditorLauncherTest : public qm::test::StoreTest {
protected:
    EditorLauncherTest() { awaitOptions = qm::test::AwaitOptions{10000, 24LL * 3600 * 1000, 300}; }

    void SetUp() override {
        qputenv(qm::EnvConfig::kWebsiteUrlEnvVar, server.baseUrl().toUtf8());
        EditorLauncher::setBrowserOpener([this](const QUrl &url) {
            opened.append(url.toString(QUrl::FullyEncoded));
            return openerWorks;
        });
        useChrome.emplace(chrome);
        qm::DevicePresence::setId(QStringLiteral("dev-1"));
        // The store outlives a test: the avatar this suite names is not known to it, and
        // no avatar names are remembered from before.
        run(qm::platform::Platform::instance().documents().remove(
            qm::platform::DocumentStore::doc(QStringLiteral("avatars/a1"))));
        qm::forgetOwnAvatarNames();
    }
    void TearDown() override {
        EditorLauncher::setBrowserOpener(nullptr);
        EditorLauncher::setWebClientFactory(nullptr);
        useChrome.reset();
        qm::DevicePresence::setId(QString());
        qunsetenv(qm::EnvConfig::kWebsiteUrlEnvVar);
        signOutIfSignedIn();
        StoreTest::TearDown();
    }
    QString signIn() { return StoreTest::signIn(QStringLiteral("ada@example.com")); }
    void signOut() { signOutIfSignedIn(); }
    QString site() const { return server.baseUrl(); }

    qm::test::FakeHttpServer server;
    FakeChrome chrome;
    std::optional<qm::ScopedService<qm::AgentChrome>> useChrome;
    QStringList opened;
    bool openerWorks = true;
};

QString text(const std::optional<QUrl> &url) {
    return url ? url->toString(QUrl::FullyEncoded) : QStringLiteral("<none>");
}

TEST_F(EditorLauncherTest, UrlForTurnsLinksIntoWebsiteAddresses) {
    struct Case {
        QString link, type, media, expected;
    };
    const QList<Case> cases{
        {"/ai/board?board=b1", "", "", site() + "/ai/board?board=b1"},
        {"  /ai?fromSceneList=s1  ", "", "", site() + "/ai?fromSceneList=s1"},
        {"https://other.example/x?y=1", "", "", "https://other.example/x?y=1"},
        {"http://other.example/x", "", "", "<none>"},
        {"//evil.example/ai", "", "", "<none>"},
        {"//evil.example/ai", " Image ", " https://cdn.example/a b.png ",
         site() + "/ai/image?src=https%3A%2F%2Fcdn.example%2Fa%20b.png"},
        {"", "image", "https://cdn.example/p.png", site() + "/ai/image?src=https%3A%2F%2Fcdn.example%2Fp.png"},
        {"", "video", "https://cdn.example/p.mp4", "<none>"},
        {"", "image", "   ", "<none>"},
        {"relative/path", "", "", "<none>"},
        {"https://", "", "", "<none>"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(text(EditorLauncher::urlFor(c.link, c.type, c.media)), c.expected) << c.link.toStdString();
}

TEST_F(EditorLauncherTest, EditorDocOfReadsTheDocumentFromTheAddress) {
    struct Case {
        QString url;
        std::optional<EditorDoc> expected;
    };
    const QList<Case> cases{
        {"https://x.app/ai/board?board=b1", EditorDoc{"board", "b1"}},
        {"https://x.app/ai/image?project=%20p%202%20", EditorDoc{"image", "p 2"}},
        {"https://x.app/ai?fromSceneList=s1&focus=split", EditorDoc{"studio", "s1"}},
        {"https://x.app/ai/?fromSceneList=s1", EditorDoc{"studio", "s1"}},
        {"https://x.app/ai/board?board=%20%20", std::nullopt},
        {"https://x.app/ai/board?project=p", std::nullopt},
        {"https://x.app/ai/video?fromSceneList=s1", std::nullopt},
        {"https://x.app/other", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EditorLauncher::editorDocOf(QUrl(c.url)), c.expected) << c.url.toStdString();
}

TEST_F(EditorLauncherTest, DocPathAndOpenLabelFollowTheKindTables) {
    struct Case {
        QString kind, id, path, label;
    };
    const QList<Case> cases{
        {"studio", "s1", "/ai?fromSceneList=s1&focus=split", "Open the video editor"},
        {" VIDEO ", "v 1", "/ai?fromSceneList=v%201&focus=split", "Open the video editor"},
        {"music", "m1", "/ai?fromSceneList=m1&focus=split", "Open the music editor"},
        {"Board", " b/1 ", "/ai/board?board=b%2F1&focus=split", "Open the board"},
        {"image", "p&q", "/ai/image?project=p%26q&focus=split", "Open the image editor"},
        {"music", "  ", "", "Open the music editor"},
        {"sheet", "x", "", "Open the editor"},
        {"", "x", "", "Open the editor"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(EditorLauncher::docPath(c.kind, c.id), c.path) << c.kind.toStdString();
        EXPECT_EQ(EditorLauncher::openLabel(c.kind), c.label) << c.kind.toStdString();
    }
}

TEST_F(EditorLauncherTest, PlanUrlNeedsBothIdsAndOpenPlanUsesTheDefaultBrowser) {
    EXPECT_EQ(text(EditorLauncher::planUrl(" b 1 ", "p/2")), site() + "/ai/board?board=b%201&open=p%2F2");
    EXPECT_EQ(text(EditorLauncher::planUrl("b1", "  ")), "<none>");
    EXPECT_EQ(text(EditorLauncher::planUrl("", "p")), "<none>");

    EXPECT_FALSE(run(EditorLauncher::openPlan("", "p")));
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(run(EditorLauncher::openPlan("b1", "p2")));
    EXPECT_EQ(opened, QStringList{site() + "/ai/board?board=b1&open=p2"});
    openerWorks = false;
    EXPECT_FALSE(run(EditorLauncher::openPlan("b1", "p2")));
}

TEST_F(EditorLauncherTest, SignedInEditorOpensInTheAgentBrowserWithAHandoff) {
    const QString uid = signIn();
    server.route("POST", "/api/auth/browser-handoff")
        .json(200, QVariantMap{{"code", "c 1+"}, {"nonce", "n1"}, {"cookie", "k1"}});

    EXPECT_TRUE(run(EditorLauncher::open("/ai/board?board=b1#old", "av7")));

    ASSERT_EQ(chrome.calls.size(), 1);
    const TabCall call = chrome.calls.first();
    EXPECT_EQ(call.url, site() + "/ai/board?board=b1#qm_auth=c+1%2B&qm_device=dev-1");
    EXPECT_EQ(call.identity, uid + ":doc:board:b1");
    EXPECT_EQ(call.avatarName, "Name of av7");
    ASSERT_TRUE(call.handoff.has_value());
    EXPECT_EQ(call.handoff->code, "c 1+");
    EXPECT_EQ(call.handoff->nonce, "n1");
    EXPECT_EQ(call.handoff->cookie, "k1");
    EXPECT_TRUE(call.activate);
    EXPECT_TRUE(opened.isEmpty());
    const auto requests = server.requestsTo("/api/auth/browser-handoff");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests.first().header("Authorization").startsWith("Bearer "));
    EXPECT_GT(requests.first().header("Authorization").size(), 7);
}

TEST_F(EditorLauncherTest, AFailedHandoffStillOpensTheEditorUnsignedUnderAPageIdentity) {
    const QString uid = signIn();
    server.route("POST", "/api/auth/browser-handoff").json(403, QVariantMap{{"code", "c"}});

    EXPECT_TRUE(run(EditorLauncher::open("/ai/board?board=%20&x=1")));

    ASSERT_EQ(chrome.calls.size(), 1);
    EXPECT_EQ(chrome.calls.first().url, site() + "/ai/board?board=%20&x=1");
    EXPECT_FALSE(chrome.calls.first().handoff.has_value());
    EXPECT_EQ(chrome.calls.first().identity, "page:" + uid + ":/ai/board?board=%20&x=1");
    EXPECT_EQ(chrome.calls.first().avatarName, "Current");
}

TEST_F(EditorLauncherTest, AnAnswerWithoutACodeGivesNoHandoff) {
    signIn();
    server.route("POST", "/api/auth/browser-handoff").json(200, QVariantMap{{"code", "  "}});
    EXPECT_TRUE(run(EditorLauncher::open("/ai/image?project=p1")));
    ASSERT_EQ(chrome.calls.size(), 1);
    EXPECT_FALSE(chrome.calls.first().handoff.has_value());
    EXPECT_EQ(chrome.calls.first().url, site() + "/ai/image?project=p1");
}

TEST_F(EditorLauncherTest, FallsBackToTheDefaultBrowserWithoutHandoffParameters) {
    struct Case {
        QString link;
        bool signedIn;
        bool chromeOk;
        int chromeCalls;
    };
    const QList<Case> cases{
        {"/ai/board?board=b1", false, true, 0},        // nobody signed in
        {"https://other.example/page", true, true, 0}, // another host, no document
        {"/pricing", true, true, 0},                   // the website, not the studio
        {"/ai/board?board=b1", true, false, 1},        // the agent browser did not show it
    };
    for (const auto &c : cases) {
        signOut();
        chrome.calls.clear();
        chrome.ok = c.chromeOk;
        opened.clear();
        if (c.signedIn)
            signIn();
        server.route("POST", "/api/auth/browser-handoff").json(200, QVariantMap{{"code", "c1"}});
        EXPECT_TRUE(run(EditorLauncher::open(c.link))) << c.link.toStdString();
        EXPECT_EQ(chrome.calls.size(), c.chromeCalls) << c.link.toStdString();
        ASSERT_EQ(opened.size(), 1) << c.link.toStdString();
        EXPECT_FALSE(opened.first().contains("qm_auth")) << c.link.toStdString();
        EXPECT_EQ(opened.first(), text(EditorLauncher::urlFor(c.link)));
    }
}

TEST_F(EditorLauncherTest, EditorAddressesOfAnotherOriginGetNoHandoffAndStayOutOfTheAgentBrowser) {
    signIn();
    server.route("POST", "/api/auth/browser-handoff").json(200, QVariantMap{{"code", "c1"}, {"nonce", "n1"}});
    const QUrl website(site());
    const QString otherPort = QString::number(website.port() == 1 ? 2 : website.port() - 1);
    // Links as stored events carry them: editor paths on hosts that are not the website.
    const QStringList links{
        "https://evil.example/ai/board?board=b1",
        "https://evil.example/ai?fromSceneList=s1",
        "https://evil.example/ai/",
        "https://127.0.0.1:" + QString::number(website.port()) + "/ai/image?project=p1", // https, not the site's http
        "https://127.0.0.1:" + otherPort + "/ai/board?board=b1",                         // another port
        "https://127.0.0.1.evil.example/ai/board?board=b1",
    };
    for (const QString &link : links) {
        SCOPED_TRACE(link.toStdString());
        chrome.calls.clear();
        opened.clear();
        EXPECT_TRUE(run(EditorLauncher::open(link)));
        EXPECT_TRUE(chrome.calls.isEmpty());
        ASSERT_EQ(opened.size(), 1);
        EXPECT_FALSE(opened.first().contains("qm_auth"));
        EXPECT_FALSE(EditorLauncher::isStudioAddress(QUrl(link)));
        EXPECT_FALSE(EditorLauncher::isWebsiteAddress(QUrl(link)));
    }
    EXPECT_TRUE(server.requestsTo("/api/auth/browser-handoff").isEmpty());
    // The website's own address still goes to the agent browser with its hand-off.
    EXPECT_TRUE(EditorLauncher::isWebsiteAddress(QUrl(site() + "/ai/board?board=b1")));
    chrome.calls.clear();
    EXPECT_TRUE(run(EditorLauncher::open("/ai/board?board=b1")));
    ASSERT_EQ(chrome.calls.size(), 1);
    EXPECT_TRUE(chrome.calls.first().url.startsWith(site() + "/ai/board?board=b1#qm_auth=c1"));
    EXPECT_EQ(server.requestsTo("/api/auth/browser-handoff").size(), 1);
}

TEST_F(EditorLauncherTest, OpenGivesFalseWithoutAnAddressOrWhenTheDefaultBrowserFails) {
    EXPECT_FALSE(run(EditorLauncher::open("//x.example/ai")));
    EXPECT_TRUE(opened.isEmpty());
    openerWorks = false;
    EXPECT_FALSE(run(EditorLauncher::open("https://other.example/page")));
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(EditorLauncherTest, EditorWindowIdentityAndAvatarName) {
    EXPECT_EQ(qm::editorWindowIdentity("board", " b1 ", "u1"), "u1:doc:board:b1");
    EXPECT_EQ(qm::editorWindowIdentity("board", "  ", "u1"), "u1:conversation::board");
    EXPECT_EQ(run(qm::editorAvatarName(QVariantMap{{"avatar_id", "a1"}, {"avatar_name", "Nova"}})), "Nova");
    EXPECT_EQ(run(qm::editorAvatarName(QVariantMap{{"avatar_id", "a1"}})), "Name of a1");
    useChrome.reset(); // the built-in browser again
    EXPECT_EQ(run(qm::editorAvatarName(QVariantMap{{"avatar_id", "a1"}})), "");
    // No browser on this machine (the tests name none).
    EXPECT_EQ(run(qm::AgentChrome::instance().ensureEditorTab("u", "", std::nullopt, "i", true)).value("ok"),
              QVariant(false));
}

} // namespace

// The website's approval-policy call shares the signed-in POST with the hand-off.
TEST_F(EditorLauncherTest, ApprovalPolicyReadsAndSavesTheAccountPolicyOnTheWebsite) {
    qm::WebClient client;
    EXPECT_FALSE(run(client.approvalPolicy(std::nullopt)).has_value()) << "nobody signed in";
    EXPECT_TRUE(server.requests().isEmpty());

    signIn();
    server.route("POST", "/api/studio/approval-policy")
        .json(200, QVariantMap{{"policy", QVariantMap{{"mode", "careful"}, {"feedPosts", "ask"}}}});
    const std::optional<QVariantMap> got = run(client.approvalPolicy(std::nullopt));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->value("mode").toString(), QStringLiteral("careful"));
    const QList<qm::test::RecordedRequest> sent = server.requests();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().json().toMap().value("action").toString(), QStringLiteral("get"));
    EXPECT_TRUE(sent.first().header("Authorization").startsWith("Bearer "));

    const QVariantMap policy{{"mode", "auto"}};
    EXPECT_TRUE(run(client.approvalPolicy(policy)).has_value());
    const QVariantMap saved = server.requests().last().json().toMap();
    EXPECT_EQ(saved.value("action").toString(), QStringLiteral("save"));
    EXPECT_EQ(saved.value("policy").toMap(), policy);

    server.route("POST", "/api/studio/approval-policy").json(200, QVariantMap{{"policy", "careful"}});
    EXPECT_FALSE(run(client.approvalPolicy(std::nullopt)).has_value()) << "an answer without a policy map";
    server.route("POST", "/api/studio/approval-policy").respond(503, "busy");
    EXPECT_FALSE(run(client.approvalPolicy(std::nullopt)).has_value());
}
