// Editor tabs of one piece of work open beside each other in BrowserOS, in the avatar's
// profile and in the work's tab group; without a tab to open beside, in a window out of
// sight.

#include "services/browser/browseros/browseros_episodes.h"

#include "app/services/browser/browseros/browseros_test_support.h"
#include "services/browser/browseros/browseros_devtools.h"
#include "support/fake_http_server.h"

using namespace qm;
using namespace qm::test;

namespace {

class BrowserOsEpisodesTest : public BrowserOsTest {
protected:
    void SetUp() override {
        BrowserOsTest::SetUp();
        website.routePrefix("GET", "/").handle([](const RecordedRequest &) {
            return Response::text(200, "<html><body>editor</body></html>", {{"Content-Type", "text/html"}});
        });
        qputenv("QUILLMERE_WEBSITE_URL", website.baseUrl().toUtf8());
        startBrowserOs(true);
        port = browseros.cdpPort();
        ASSERT_EQ(run(BrowserOsHost::instance().readyPort()), port) << "labelling needs the app key";
    }
    void TearDown() override {
        qunsetenv("QUILLMERE_WEBSITE_URL");
        BrowserOsTest::TearDown();
    }

    QString newContext() {
        return run(BrowserOsHost::_cdp(port, "Target.createBrowserContext")).value("browserContextId").toString();
    }
    QString openPage(const QString &url, const QString &context = {}) {
        QVariantMap params{{"url", url}};
        if (!context.isEmpty())
            params.insert("browserContextId", context);
        return run(BrowserOsHost::_cdp(port, "Target.createTarget", params)).value("targetId").toString();
    }
    QString contextOf(const QString &id) { return run(BrowserOsEpisodes::_pageContexts(port)).value(id); }
    QString editor(const QString &path) { return website.baseUrl() + path; }
    // The page that opened a tab (empty for a tab opened by a browser command).
    QString openerOf(const QString &id) {
        for (const QVariant &info : run(BrowserOsHost::_cdp(port, "Target.getTargets")).value("targetInfos").toList()) {
            if (info.toMap().value("targetId") == id)
                return info.toMap().value("openerId").toString();
        }
        return "<no such tab>";
    }

    FakeHttpServer website;
    int port = 0;
};

} // namespace

TEST_F(BrowserOsEpisodesTest, FirstEditorOpensBesideTheProfilesWebsitePageInANewGroup) {
    const QString context = newContext();
    ASSERT_FALSE(context.isEmpty());
    // Another web page of the profile, then a page of the website: the website's wins.
    const QString other = openPage("http://localhost:" + QString::number(website.port()) + "/elsewhere", context);
    const QString home = openPage(editor("/"), context);
    openPage(editor("/ai/board?board=x"));
    ASSERT_FALSE(other.isEmpty());
    ASSERT_FALSE(home.isEmpty());

    const QString address = editor("/ai/board?board=b1#qm_auth=code");
    const QVariantMap tab =
        run(BrowserOsEpisodes::_openInEpisodeWindow(port, context, address, "  Night Shift · S1E2  ", {}));
    const QString id = tab.value("id").toString();
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(tab.value("url"), address);
    EXPECT_EQ(tab.value("group"), "Night Shift · S1E2");
    EXPECT_EQ(tab.keys(), (QStringList{"group", "groupId", "id", "url"}));
    EXPECT_EQ(contextOf(id), context) << "opened by the profile's page, in the profile";
    EXPECT_EQ(openerOf(id), home);
    const QVariantMap group = browseros.state().value("groups").toMap().value(tab.value("groupId").toString()).toMap();
    EXPECT_EQ(group.value("title"), "Night Shift · S1E2");
    EXPECT_EQ(group.value("color"), BrowserOsHost::colorFor("Night Shift"));

    // The second editor of the work opens beside the first and joins its group.
    const QVariantList memory{
        "not an entry", QVariantMap{{"id", "gone"}, {"group", "Night Shift · S1E2"}},
        QVariantMap{{"id", id}, {"group", "Night Shift · S1E2"}, {"groupId", tab.value("groupId")}}};
    const QVariantMap second = run(BrowserOsEpisodes::_openInEpisodeWindow(
        port, context, editor("/ai/image?new=square"), "Night Shift · S1E2", memory));
    EXPECT_EQ(second.value("groupId"), tab.value("groupId"));
    EXPECT_EQ(contextOf(second.value("id").toString()), context);
    EXPECT_EQ(openerOf(second.value("id").toString()), id);
    EXPECT_EQ(browseros.state()
                  .value("groups")
                  .toMap()
                  .value(tab.value("groupId").toString())
                  .toMap()
                  .value("pages")
                  .toList()
                  .size(),
              2);
}

TEST_F(BrowserOsEpisodesTest, WithoutAnAnchorAWindowOutOfSight) {
    // No title and no profile: out of sight, unlabelled.
    const QVariantMap plain =
        run(BrowserOsEpisodes::_openInEpisodeWindow(port, "", editor("/ai/board?board=1"), " ", {}));
    EXPECT_EQ(plain.keys(), (QStringList{"id", "url"}));
    EXPECT_TRUE(browseros.calls("tab_groups").isEmpty());

    // A profile whose only pages are not web pages: out of sight, in the profile, labelled.
    const QString context = newContext();
    openPage("about:blank", context);
    const QVariantMap tab =
        run(BrowserOsEpisodes::_openInEpisodeWindow(port, context, editor("/ai/board?board=2"), "Work", {}));
    EXPECT_EQ(contextOf(tab.value("id").toString()), context);
    EXPECT_EQ(openerOf(tab.value("id").toString()), "");
    EXPECT_TRUE(tab.contains("groupId"));

    // The group's only remembered tab was closed: no anchor.
    run(BrowserOsHost::_cdp(port, "Target.closeTarget", {{"targetId", tab.value("id")}}));
    const QVariantList memory{
        QVariantMap{{"id", tab.value("id")}, {"group", "Work"}, {"groupId", tab.value("groupId")}}};
    const QVariantMap again =
        run(BrowserOsEpisodes::_openInEpisodeWindow(port, context, editor("/ai/board?board=3"), "Work", memory));
    EXPECT_NE(again.value("groupId"), tab.value("groupId")) << "a new group";
}

TEST_F(BrowserOsEpisodesTest, OpeningBesideAPageThatIsGoneGivesNone) {
    const std::optional<QString> none =
        run(BrowserOsEpisodes::_openBeside(port, "no-such-page", editor("/ai"), QSet<QString>()));
    EXPECT_EQ(none, std::nullopt);
    browseros.stop();
    try {
        run(BrowserOsEpisodes::_openInEpisodeWindow(port, "", editor("/ai"), "", {}));
        ADD_FAILURE() << "no failure";
    } catch (const BrowserOsError &e) {
        EXPECT_EQ(e.text(), "BrowserOS disconnected");
    }
}
