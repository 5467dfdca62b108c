// The small shared rules of the editors and the agent's browser, as tables: the window
// identity, the creation mint, the same-document test, cleared addresses and request
// keys, the hand-off cookie and the hand-off reply, the website's address tests, idle
// pages, browser names and ids.
#include "core/api_client.h"
#include "models/browser_handoff.h"
#include "services/browser/agent_chrome.h"
#include "services/browser/browser_handoff_cookie.h"
#include "services/browser/editor_tab_identity.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace qm;

namespace {

TEST(EditorWindowIdentity, HasItsThreeForms) {
    struct Case {
        const char *editor;
        const char *document;
        EditorIdentityOptions options;
        const char *identity;
    };
    const Case cases[] = {
        // A document id wins over everything else.
        {"board", " b1 ", {"lp_1", "c1", "k1", true}, "u1:doc:board:b1"},
        {" image ", "", {" lp_1 ", "c1", " k1 ", true}, "u1:activity:lp_1:image:k1"},
        // No creation key: no trailing colon.
        {"image", "", {"lp_1", "c1", "  ", true}, "u1:activity:lp_1:image"},
        // A new document without an activity is one of its conversation.
        {"image", "", {"", " c1 ", "k1", true}, "u1:conversation:c1:image"},
        {"music", "  ", {"lp_1", "c1", "k1", false}, "u1:conversation:c1:music"},
        {"studio", "", {}, "u1:conversation::studio"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.identity);
        EXPECT_EQ(editorWindowIdentity(QString::fromUtf8(c.editor), QString::fromUtf8(c.document), " u1 ", c.options),
                  QString::fromUtf8(c.identity));
    }
    // Two new documents of one conversation share one identity; with an activity their
    // creation keys tell them apart.
    EXPECT_EQ(editorWindowIdentity("image", "", "u1", {"", "c1", "a", true}),
              editorWindowIdentity("image", "", "u1", {"", "c1", "b", true}));
    EXPECT_NE(editorWindowIdentity("image", "", "u1", {"lp_1", "c1", "a", true}),
              editorWindowIdentity("image", "", "u1", {"lp_1", "c1", "b", true}));
}

TEST(EditorCreationMint, IsTheStartOfTheDigest) {
    EXPECT_EQ(editorCreationMint("u1:doc:image:p1", "square", "Cat"), "dd5bc86298a895351");
    EXPECT_EQ(editorCreationMint("u1:conversation:c1:image", "poster", QString::fromUtf8("Été")), "d669ddeaf75ae352d");
    const QString mint = editorCreationMint("i", "p", "t");
    EXPECT_EQ(mint.size(), 17);
    EXPECT_TRUE(QRegularExpression("^d[0-9a-f]{16}$").match(mint).hasMatch());
    EXPECT_NE(editorCreationMint("i", "p2", "t"), mint);
    EXPECT_NE(editorCreationMint("i", "p", "t2"), mint);
}

TEST(SameEditorDocument, TheWantedAddressDrivesTheTest) {
    struct Case {
        const char *wanted;
        const char *tab;
        bool same;
    };
    const Case cases[] = {
        {"https://q.app/ai/board?board=b1&focus=n2", "https://q.app/ai/board?board=b1", true},
        {"https://q.app/ai/board?board=b1", "https://q.app/ai/board?board=b2", false},
        {"https://q.app/ai/board?board=b1", "https://q.app/ai/board", false},
        {"https://q.app/ai/board?board=b1", "http://q.app/ai/board?board=b1", false},
        {"https://q.app/ai/board?board=b1", "https://q.app:8443/ai/board?board=b1", false},
        {"https://q.app/ai/board?board=b1", "https://other.app/ai/board?board=b1", false},
        {"https://q.app/ai/board?board=b1", "https://q.app/ai/image?board=b1", false},
        {"https://q.app/ai/board?board=b1#qm_auth=x", "https://q.app/ai/board?board=b1#", true},
        // Without a document key the mode decides.
        {"https://q.app/ai/studio?mode=music", "https://q.app/ai/studio", false},
        {"https://q.app/ai/studio?mode=music", "https://q.app/ai/studio?mode=music&title=x", true},
        {"https://q.app/ai/studio?title=a", "https://q.app/ai/studio?title=b", true},
        {"https://q.app/ai/studio?project=p1&mode=music", "https://q.app/ai/studio?project=p1", true},
        // A new image document: a tab that has meanwhile gained its project matches.
        {"https://q.app/ai/image?new=1", "https://q.app/ai/image?new=2&project=p9", true},
        {"https://q.app/ai/image?new=1", "https://q.app/ai/image?new=2", false},
        {"https://q.app/ai/image?new=1", "https://q.app/ai/image?new=1&mint=d1", true},
        {"https://q.app/ai/image?aspect=16:9", "https://q.app/ai/image?aspect=1:1", false},
        {"https://q.app/ai/studio?aspect=16:9&resume=r1", "https://q.app/ai/studio?aspect=1:1&resume=r1", true},
        {"https://q.app/ai/studio?src=a.mp4", "https://q.app/ai/studio?src=b.mp4", false},
        {"https://q.app/ai/studio?fromSceneList=s1", "https://q.app/ai/studio?fromSceneList=s1&src=x", true},
        {"not an address", "https://q.app/ai/board?board=b1", false},
        {"https://q.app/ai/board?board=b1", "chrome://newtab/", false},
        {"ftp://q.app/ai/board?board=b1", "ftp://q.app/ai/board?board=b1", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.wanted) + " vs " + c.tab);
        EXPECT_EQ(sameEditorDocument(QString::fromUtf8(c.wanted), QString::fromUtf8(c.tab)), c.same);
    }
}

TEST(EditorTabMemoryKeys, NeverKeepTheFragment) {
    struct Case {
        const char *address;
        const char *cleared;
    };
    const Case cases[] = {
        {"https://q.app/ai/board?board=b1#qm_auth=secret&qm_device=d1", "https://q.app/ai/board?board=b1#"},
        {"https://q.app/ai/board?board=b1", "https://q.app/ai/board?board=b1#"},
        {"https://q.app/ai/image#", "https://q.app/ai/image#"},
        {" https://q.app/ai?mode=music#a#b ", "https://q.app/ai?mode=music#"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(clearedEditorAddress(QString::fromUtf8(c.address)), QString::fromUtf8(c.cleared));
    }
    EXPECT_EQ(editorRequestKey("https://q.app/ai/board?board=b1#qm_auth=secret", " u1:doc:board:b1 "),
              "u1:doc:board:b1::https://q.app/ai/board?board=b1#");
    EXPECT_EQ(editorRequestKey("https://q.app/ai/board?board=b1#qm_auth=secret", "  "),
              "https://q.app/ai/board?board=b1#");
    EXPECT_FALSE(editorRequestKey("https://q.app/ai/board?board=b1#qm_auth=secret", "i").contains("secret"));

    EXPECT_TRUE(namesEditorDocument("https://q.app/ai/board?board=b1"));
    EXPECT_TRUE(namesEditorDocument("https://q.app/ai/studio?fromSceneList=s"));
    EXPECT_FALSE(namesEditorDocument("https://q.app/ai/image?new=1&title=x"));
}

TEST(HandoffCookie, OnlyItsOwnNameAndAWebPageGetParameters) {
    struct Name {
        const char *name;
        bool ok;
    };
    const Name names[] = {
        {"__Host-qm_hb_0123abcd", true},
        {"__Host-qm_hb_0123456789abcdef0123456789abcdef", true},
        {"__Host-qm_hb_0123ABCD", false},
        {"__Host-qm_hb_0123abc", false},
        {"__Host-qm_hb_0123456789abcdef0123456789abcdef0", false},
        {"__Host-qm_hb_0123abcd;x", false},
        {"__Host-qm_hb_0123abcd ", false},
        {"__Host-qm_hb_0123abcd\n", false},
        {"__host-qm_hb_0123abcd", false},
        {"qm_hb_0123abcd", false},
        {"", false},
    };
    const QDateTime at(QDate(2026, 3, 7), QTime(9, 5, 30, 900), Qt::UTC);
    for (const Name &n : names) {
        SCOPED_TRACE(n.name);
        EXPECT_EQ(isHandoffCookieName(QString::fromUtf8(n.name)), n.ok);
        EXPECT_EQ(handoffCookieParams("", QString::fromUtf8(n.name), "nonce", at, "https://q.app/ai").has_value(),
                  n.ok);
    }

    const std::optional<QVariantMap> params = handoffCookieParams("", "__Host-qm_hb_0123abcd", "n0nce", at,
                                                                  "http://127.0.0.1:8080/ai/board?board=b1#qm_auth=x");
    ASSERT_TRUE(params);
    EXPECT_FALSE(params->contains("browserContextId"));
    const QVariantList cookies = params->value("cookies").toList();
    ASSERT_EQ(cookies.size(), 1);
    const QVariantMap cookie = cookies.first().toMap();
    EXPECT_EQ(cookie.value("name"), "__Host-qm_hb_0123abcd");
    EXPECT_EQ(cookie.value("value"), "n0nce");
    EXPECT_EQ(cookie.value("url"), "http://127.0.0.1:8080/");
    EXPECT_EQ(cookie.value("path"), "/");
    EXPECT_EQ(cookie.value("httpOnly"), true);
    EXPECT_EQ(cookie.value("secure"), true);
    EXPECT_EQ(cookie.value("sameSite"), "Strict");
    // Whole seconds, exactly 120 s after the time given.
    EXPECT_EQ(cookie.value("expires").toLongLong(), at.toSecsSinceEpoch() + 120);
    EXPECT_EQ(cookie.value("expires").toLongLong() * 1000, (at.toMSecsSinceEpoch() / 1000 + 120) * 1000);

    const std::optional<QVariantMap> inProfile =
        handoffCookieParams("CTX1", "__Host-qm_hb_0123abcd", "n", at, "https://q.app/ai");
    ASSERT_TRUE(inProfile);
    EXPECT_EQ(inProfile->value("browserContextId"), "CTX1");
    EXPECT_EQ(inProfile->value("cookies").toList().first().toMap().value("url"), "https://q.app/");
    // The origin never spells the scheme's own port.
    const std::optional<QVariantMap> spelledPort =
        handoffCookieParams("", "__Host-qm_hb_0123abcd", "n", at, "https://q.app:443/ai");
    ASSERT_TRUE(spelledPort);
    EXPECT_EQ(spelledPort->value("cookies").toList().first().toMap().value("url"), "https://q.app/");

    for (const char *page : {"ftp://q.app/ai", "not an address", "https:///ai", ""}) {
        SCOPED_TRACE(page);
        EXPECT_FALSE(handoffCookieParams("", "__Host-qm_hb_0123abcd", "n", at, QString::fromUtf8(page)));
    }
    EXPECT_FALSE(handoffCookieParams("", "__Host-qm_hb_0123abcd", "", at, "https://q.app/ai"));
}

TEST(BrowserHandoffReply, IsReadLeniently) {
    EXPECT_FALSE(BrowserHandoff::fromResponse(QVariant()));
    EXPECT_FALSE(BrowserHandoff::fromResponse(QVariant(QVariantList{"code"})));
    EXPECT_FALSE(BrowserHandoff::fromResponse(QVariantMap{{"nonce", "n"}}));
    EXPECT_FALSE(BrowserHandoff::fromResponse(QVariantMap{{"code", "   "}}));

    const auto full = BrowserHandoff::fromResponse(
        QVariantMap{{"code", " c1 "}, {"nonce", " n1 "}, {"cookie", " __Host-qm_hb_deadbeef "}});
    ASSERT_TRUE(full);
    EXPECT_EQ(full->code, "c1");
    EXPECT_EQ(full->nonce, "n1");
    EXPECT_EQ(full->cookie, "__Host-qm_hb_deadbeef");
    EXPECT_TRUE(full->bindsBrowser());

    // A code alone still signs the page in through its fragment, but sets no cookie.
    const auto codeOnly = BrowserHandoff::fromResponse(QVariantMap{{"code", 12345}});
    ASSERT_TRUE(codeOnly);
    EXPECT_EQ(codeOnly->code, "12345");
    EXPECT_TRUE(codeOnly->nonce.isEmpty());
    EXPECT_FALSE(codeOnly->bindsBrowser());
    EXPECT_FALSE((BrowserHandoff{"c", "n", "session"}.bindsBrowser()));
}

class WebsiteAddresses : public ::testing::Test {
protected:
    void SetUp() override { qputenv(EnvConfig::kWebsiteUrlEnvVar, "https://quillmere.app"); }
    void TearDown() override { qunsetenv(EnvConfig::kWebsiteUrlEnvVar); }
};

TEST_F(WebsiteAddresses, EditorWorkSignInWallsAndIdlePages) {
    struct Case {
        const char *address;
        bool work;
        bool wall;
        bool idle;
    };
    const Case cases[] = {
        {"https://quillmere.app/ai?board=b1", true, false, false},
        {"https://quillmere.app/ai/?mode=music", true, false, false},
        {"https://quillmere.app/ai/board/b1", true, false, false},
        {"https://quillmere.app/ai/image", true, false, false},
        {"https://quillmere.app/ai", false, false, true},
        {"https://quillmere.app/ai/", false, false, true},
        {"https://quillmere.app/ai?utm=x", false, false, true},
        {"https://quillmere.app/", false, true, true},
        {"https://quillmere.app/product", false, true, true},
        {"https://quillmere.app/login", false, true, false},
        {"https://quillmere.app:443/ai/board/b1", true, false, false},
        {"https://other.app/ai/board/b1", false, false, false},
        {"http://quillmere.app/ai/board/b1", false, false, false},
        {"https://quillmere.app:8443/ai?board=b1", false, false, false},
        {"chrome://newtab/", false, false, true},
        {"chrome://new-tab-page/", false, false, true},
        {"edge://newtab/", false, false, true},
        {"about:blank", false, false, true},
        {"", false, false, true},
        {"chrome://settings/", false, false, false},
        {"https://example.com/", false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        const QString address = QString::fromUtf8(c.address);
        EXPECT_EQ(AgentChrome::isEditorWorkUrl(address), c.work);
        EXPECT_EQ(AgentChrome::isSignInWall(address), c.wall);
        EXPECT_EQ(AgentChrome::isIdlePage(address), c.idle);
    }
}

TEST(AgentBrowserProgram, NamesAndIds) {
    struct Case {
        const char *path;
        const char *name;
    };
    const Case cases[] = {
        {"/usr/bin/google-chrome", "Google Chrome"},   {"/usr/bin/chromium", "Chromium"},
        {"/usr/bin/microsoft-edge", "Microsoft Edge"}, {"/usr/bin/brave-browser", "Brave"},
        {"/opt/vivaldi/vivaldi", "Vivaldi"},           {"/opt/Chromium-Edge/x", "Microsoft Edge"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AgentChrome::browserNameOf(QString::fromUtf8(c.path)), QString::fromUtf8(c.name));

    EXPECT_EQ(AgentChrome::browserIdOf("ws://127.0.0.1:41234/devtools/browser/1c7f-aa"), "1c7f-aa");
    EXPECT_EQ(AgentChrome::browserIdOf("ws://127.0.0.1:41234/"), "");
    EXPECT_EQ(AgentChrome::browserIdOf("::"), "");

    // A program named in the environment is used when it exists; one that does not, or
    // none at all on the PATH, names no browser.
    const QByteArray configured = qgetenv("QUILLMERE_AGENT_CHROME");
    QTemporaryDir dir;
    const QString brave = dir.filePath("brave-browser");
    QFile program(brave);
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.close();
    AgentChrome chrome;
    qputenv("QUILLMERE_AGENT_CHROME", brave.toUtf8());
    EXPECT_EQ(chrome.program(), brave);
    EXPECT_EQ(chrome.browserName(), "Brave");
    qputenv("QUILLMERE_AGENT_CHROME", dir.filePath("missing-chrome").toUtf8());
    EXPECT_EQ(chrome.program(), "");
    EXPECT_EQ(chrome.browserName(), std::nullopt);
    qputenv("QUILLMERE_AGENT_CHROME", "");
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", "/nonexistent");
    EXPECT_EQ(chrome.program(), "");
    EXPECT_EQ(chrome.browserName(), std::nullopt);
    qputenv("PATH", path);
    qputenv("QUILLMERE_AGENT_CHROME", configured);
}

} // namespace
