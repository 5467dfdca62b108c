#include "services/app_links/app_link_service.h"
#include "services/app_links/item_link_router.h"
#include "services/app_links/link_routing.h"

#include "core/api_client.h"
#include "foundation/values.h"

#include <gtest/gtest.h>

using qm::LinkActionKind;

namespace {

struct RouteCase {
    const char *link;
    LinkActionKind kind;
    const char *route;
    QVariantMap arguments;
    const char *id;
};

QString describe(const qm::LinkAction &a) {
    return QStringLiteral("%1 route=%2 id=%3 args=%4")
        .arg(QString::fromLatin1(qm::linkActionKindName(a.kind)), a.route, a.id,
             QString::fromUtf8(qm::json::encode(a.arguments)));
}

class LinkTables : public ::testing::Test {
protected:
    void SetUp() override { qunsetenv(qm::EnvConfig::kWebsiteUrlEnvVar); }
    void check(const QList<RouteCase> &cases, qm::LinkAction (*decide)(const QUrl &)) {
        for (const RouteCase &c : cases) {
            const qm::LinkAction a = decide(QUrl(QString::fromUtf8(c.link)));
            SCOPED_TRACE(c.link);
            EXPECT_EQ(a.kind, c.kind) << describe(a).toStdString();
            EXPECT_EQ(a.route, QString::fromUtf8(c.route));
            EXPECT_EQ(a.arguments, c.arguments) << describe(a).toStdString();
            EXPECT_EQ(a.id, QString::fromUtf8(c.id));
        }
    }
};

const QVariantMap kNone;

TEST_F(LinkTables, ServiceTableRoutesByThePathOnly) {
    check(
        {
            {"https://quillmere.app", LinkActionKind::None, "", kNone, ""},
            {"https://quillmere.app/", LinkActionKind::None, "", kNone, ""},
            {"https://quillmere.app/video/v1", LinkActionKind::Reels, "ReelsFeedScreen", {{"videoId", "v1"}}, "v1"},
            {"https://quillmere.app/video", LinkActionKind::None, "", kNone, ""},
            {"https://quillmere.app/music/m%201",
             LinkActionKind::Music,
             "/music-library",
             {{"openMusicPlayer", true}, {"musicId", "m 1"}, {"globalMusicId", "m 1"}},
             "m 1"},
            {"https://quillmere.app/music/play?song=%20s9%20&mine=1",
             LinkActionKind::PlayMusic,
             "",
             {{"song", "s9"}, {"mine", true}},
             ""},
            {"https://quillmere.app/character/a%2Fb", LinkActionKind::NamedRoute, "/character/a%2Fb", kNone, "a/b"},
            {"https://quillmere.app/scenario/s1", LinkActionKind::NamedRoute, "/scenario/s1", kNone, "s1"},
            {"https://quillmere.app/journal/j1", LinkActionKind::JournalPost, "", kNone, "j1"},
            {"https://quillmere.app/p/j2", LinkActionKind::JournalPost, "", kNone, "j2"},
            {"https://quillmere.app/post/j3", LinkActionKind::JournalPost, "", kNone, "j3"},
            {"https://quillmere.app/feed/j4", LinkActionKind::JournalPost, "", kNone, "j4"},
            {"https://quillmere.app/feed/compose", LinkActionKind::InAppBrowser, "", kNone, ""},
            {"https://quillmere.app/feed/trending", LinkActionKind::InAppBrowser, "", kNone, ""},
            {"https://quillmere.app/journal", LinkActionKind::None, "", kNone, ""},
            {"https://quillmere.app/ref", LinkActionKind::ExternalBrowser, "", kNone, ""},
            {"https://quillmere.app/ref/abc", LinkActionKind::ExternalBrowser, "", kNone, ""},
            {"https://quillmere.app/profile/u1", LinkActionKind::Profile, "ProfileScreen", {{"id", "u1"}}, "u1"},
            {"https://quillmere.app/pricing", LinkActionKind::InAppBrowser, "", kNone, ""},
            // The own scheme's host is not a segment here.
            {"quillmere://journal", LinkActionKind::None, "", kNone, ""},
            {"quillmere://open/video/v2", LinkActionKind::Reels, "ReelsFeedScreen", {{"videoId", "v2"}}, "v2"},
            {"quillmere://video/v3", LinkActionKind::Unknown, "", kNone, ""},
        },
        qm::decideByServiceTable);
}

TEST_F(LinkTables, HandlerTableCountsTheOwnSchemesHost) {
    check(
        {
            {"https://quillmere.app/", LinkActionKind::None, "", kNone, ""},
            {"quillmere://journal", LinkActionKind::JournalHome, "", kNone, ""},
            {"quillmere://journal/j1", LinkActionKind::JournalPost, "", kNone, "j1"},
            {"quillmere://assistant", LinkActionKind::Assistant, "", kNone, ""},
            {"https://quillmere.app/chat", LinkActionKind::Assistant, "", kNone, ""},
            {"quillmere://video/a%2520b", LinkActionKind::Reels, "ReelsFeedScreen", {{"loopId", "a b"}}, "a b"},
            {"quillmere://video", LinkActionKind::None, "", kNone, ""},
            {"https://quillmere.app/character/c1", LinkActionKind::CharacterDrawer, "/dashboard", kNone, "c1"},
            {"quillmere://scenario/s1", LinkActionKind::ScenarioDrawer, "/dashboard", kNone, "s1"},
            {"quillmere://music/m1",
             LinkActionKind::Dashboard,
             "/dashboard",
             {{"autoplayMusicId", "m1"}, {"openFullScreenPlayer", true}},
             "m1"},
            {"quillmere://music/play?mine=1", LinkActionKind::PlayMusic, "", {{"mine", true}}, ""},
            {"quillmere://music/play",
             LinkActionKind::Dashboard,
             "/dashboard",
             {{"autoplayMusicId", "play"}, {"openFullScreenPlayer", true}},
             "play"},
            {"quillmere://companion/night?date=2025-03-07",
             LinkActionKind::NightReport,
             "WhileYouSleptScreen",
             {{"date", "2025-03-07"}},
             ""},
            {"quillmere://companion/night", LinkActionKind::NightReport, "WhileYouSleptScreen", kNone, ""},
            {"quillmere://companion/day", LinkActionKind::None, "", kNone, ""},
            {"quillmere://profile/u%25201", LinkActionKind::Profile, "ProfileScreen", {{"id", "u 1"}}, "u 1"},
            {"https://quillmere.app/p/j2", LinkActionKind::Unknown, "", kNone, ""},
            {"https://quillmere.app/ref/x", LinkActionKind::Unknown, "", kNone, ""},
        },
        qm::decideByHandlerTable);
}

TEST_F(LinkTables, MusicPlayLinksOfOtherSitesAreNotRequests) {
    EXPECT_TRUE(
        qm::parseMusicPlayRequest(QUrl(QStringLiteral("https://elsewhere.example/music/play?song=1"))).isEmpty());
    EXPECT_FALSE(
        qm::parseMusicPlayRequest(QUrl(QStringLiteral("https://www.quillmere.app/music/play?song=1"))).isEmpty());
    EXPECT_TRUE(
        qm::parseMusicPlayRequest(QUrl(QStringLiteral("https://quillmere.app/music/play?song=%20&mine=0"))).isEmpty());
}

TEST_F(LinkTables, ShareLinksUseTheWebsiteHostAndEncodeTheId) {
    struct Case {
        QString (*make)(const QString &);
        const char *id;
        const char *expected;
    };
    const QList<Case> cases = {
        {qm::AppLinkService::createProfileLink, "u1", "https://quillmere.app/profile/u1"},
        {qm::AppLinkService::createVideoLink, "v 1", "https://quillmere.app/video/v%201"},
        {qm::AppLinkService::createFeedPostLink, "a/b?c", "https://quillmere.app/p/a%2Fb%3Fc"},
        {qm::AppLinkService::createScenarioLink, "s-1_~.", "https://quillmere.app/scenario/s-1_~."},
        {qm::AppLinkService::createCharacterLink, "é", "https://quillmere.app/character/%C3%A9"},
        {qm::AppLinkService::createMusicLink, "m#1", "https://quillmere.app/music/m%231"},
        {qm::DeepLinkService::createMusicLink, "m#1", "https://quillmere.app/music/m%231"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.make(QString::fromUtf8(c.id)), QString::fromUtf8(c.expected));

    qputenv(qm::EnvConfig::kWebsiteUrlEnvVar, "http://localhost:3000");
    EXPECT_EQ(qm::AppLinkService::createVideoLink(QStringLiteral("v1")),
              QStringLiteral("https://localhost:3000/video/v1"));
    qunsetenv(qm::EnvConfig::kWebsiteUrlEnvVar);
}

TEST_F(LinkTables, ItemKindsOfTheOwnSite) {
    const QList<QPair<const char *, const char *>> cases = {
        {"https://quillmere.app/ai/board?open=d1", "doc"},
        {"https://quillmere.app/ai/board", "board"},
        {"https://www.quillmere.app/ai/image", "image"},
        {"https://quillmere.app/ai?fromSceneList=1", "video"},
        {"https://quillmere.app/ai?resume=c1", "chat"},
        {"https://quillmere.app/ai", ""},
        {"https://quillmere.app/today", "activity"},
        {"https://quillmere.app/video/v1", "video"},
        {"https://quillmere.app/music", "music"},
        {"https://quillmere.app/project/p1", "board"},
        {"https://quillmere.app/ai/library", "file"},
        {"  https://quillmere.app/today  ", "activity"},
        {"https://other.example/ai/board", ""},
        {"ftp://quillmere.app/ai/board", ""},
        {"not a link", ""},
    };
    for (const auto &c : cases) {
        const auto kind = qm::ItemLinkRouter::kindOf(QString::fromUtf8(c.first));
        EXPECT_EQ(kind.value_or(QString()), QString::fromUtf8(c.second)) << c.first;
    }
}

} // namespace
