// What the feed's screens work out from a post: counts, ages, badges, media, menus,
// the share text, the banner and the paging thresholds.

#include "features/main/view/Journal/feed/feed_views.h"

#include "desktop/views/feed/feed_rail_controller.h"
#include "foundation/values.h"
#include "support/scoped_time_zone.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

using qm::FeedRailController;
using qm::FeedViews;

TEST(FeedViewsRulesTest, CountsTakeTheirShortForms) {
    const QList<std::pair<int, QString>> cases = {
        {0, "0"},       {999, "999"},   {1000, "1.0K"},    {1500, "1.5K"},    {9999, "10.0K"},
        {10000, "10K"}, {10499, "10K"}, {999999, "1000K"}, {1000000, "1.0M"}, {2345678, "2.3M"},
    };
    for (const auto &[n, text] : cases)
        EXPECT_EQ(FeedViews::formatCount(n), text) << n;
}

TEST(FeedViewsRulesTest, AgesAreCutToWholeUnitsAndAFutureTimeReadsZero) {
    qm::test::ScopedTimeZone zone("UTC");
    const QDateTime now(QDate(2026, 3, 14), QTime(12, 0), Qt::UTC);
    const QList<std::pair<qint64, QString>> cases = {
        {0, "0s"},
        {59, "59s"},
        {60, "1m"},
        {59 * 60 + 59, "59m"},
        {3600, "1h"},
        {24 * 3600 - 1, "23h"},
        {24 * 3600, "1d"},
        {6 * 24 * 3600 + 23 * 3600, "6d"},
        {7 * 24 * 3600, "Mar 7"},
        {-3600, "-3600s"},
    };
    for (const auto &[ago, text] : cases)
        EXPECT_EQ(FeedViews::formatTimeAgo(now.addSecs(-ago), now), text) << ago;
}

TEST(FeedViewsRulesTest, ACommentsAgeSaysJustNowThenAgoThenTheDate) {
    qm::test::ScopedTimeZone zone("UTC");
    const QDateTime now(QDate(2025, 3, 14), QTime(12, 0), Qt::UTC);
    const QList<std::pair<qint64, QString>> cases = {
        {0, "Just now"},
        {59, "Just now"},
        {60, "1m ago"},
        {59 * 60 + 59, "59m ago"},
        {3600, "1h ago"},
        {23 * 3600, "23h ago"},
        {24 * 3600 - 1, "23h ago"},
        {6 * 24 * 3600, "6d ago"},
        {7 * 24 * 3600, "3/7/2025"},
        {74 * 24 * 3600, "12/30/2024"},
        {-3600, "Just now"},
    };
    for (const auto &[ago, text] : cases)
        EXPECT_EQ(FeedViews::formatCommentTime(now.addSecs(-ago), now), text) << ago;
}

TEST(FeedViewsRulesTest, TheBadgeFollowsTheSourceThenTheContent) {
    struct Case {
        QString source;
        QString content;
        QString label;
    };
    const QList<Case> cases = {
        {"loop", "text", "Loop"},   {"ad", "text", "Sponsored"}, {"news", "text", "News"}, {"poll", "text", "Poll"},
        {"other", "loop", "Video"}, {"other", "text", "Post"},   {"post", "text", ""},     {"journal", "loop", ""},
        {"video", "text", ""},      {"music", "text", ""},       {"ad", "video", ""},      {"ad", "music", ""},
        {"", "text", ""},
    };
    for (const Case &c : cases) {
        const QVariantMap badge = FeedViews::badgeInfo(c.source, c.content);
        EXPECT_EQ(badge.value("shown").toBool(), !c.label.isEmpty())
            << c.source.toStdString() << "/" << c.content.toStdString();
        EXPECT_EQ(badge.value("label").toString(), c.label) << c.source.toStdString() << "/" << c.content.toStdString();
    }
}

TEST(FeedViewsRulesTest, TheCardShowsMusicThenVideoThenPictures) {
    struct Case {
        QVariantMap post;
        QString media;
    };
    const QList<Case> cases = {
        {{{"contentType", "music"}, {"videoUrl", "v.mp4"}}, "music"},
        {{{"sourceType", "music"}}, "music"},
        {{{"videoUrl", "v.mp4"}, {"mediaUrls", QStringList{"a.png"}}}, "video"},
        {{{"contentType", "video"}}, "video"},
        {{{"sourceType", "video"}}, "video"},
        {{{"mediaUrls", QStringList{"", "a.png"}}}, "pictures"},
        {{{"mediaUrls", QStringList{}}, {"mediaUrl", "b.png"}}, "pictures"},
        {{{"mediaUrls", QStringList{""}}}, "none"},
        {{{"content", "words"}}, "none"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FeedViews::cardMedia(c.post), c.media) << qm::json::encode(c.post).toStdString();
    EXPECT_EQ(FeedViews::pictures(QVariantMap{{"mediaUrls", QStringList{"", "a.png"}}, {"mediaUrl", "b.png"}}),
              QStringList{"a.png"});
}

TEST(FeedViewsRulesTest, AnothersPostOffersReportAndBlockButNotDelete) {
    const auto keys = [](const QVariantList &entries) {
        QStringList out;
        for (const QVariant &e : entries)
            out << e.toMap().value("key").toString() + ":" + e.toMap().value("label").toString();
        return out;
    };
    EXPECT_EQ(
        keys(FeedViews::menuEntries(QVariantMap{{"userId", "someone"}, {"avatarId", "a1"}, {"avatarName", "Nova"}})),
        (QStringList{"share:Share post via...", "copy:Copy link", "report:Report post", "block:Block Nova"}));
    EXPECT_EQ(
        keys(FeedViews::menuEntries(QVariantMap{{"userId", "someone"}, {"avatarId", "a1"}})),
        (QStringList{"share:Share post via...", "copy:Copy link", "report:Report post", "block:Block this person"}));
    EXPECT_EQ(keys(FeedViews::menuEntries(QVariantMap{{"userId", "someone"}})),
              (QStringList{"share:Share post via...", "copy:Copy link", "report:Report post"}));
}

TEST(FeedViewsRulesTest, ShareTextBannerAndPaging) {
    EXPECT_EQ(FeedViews::shareText("  Nova ", "https://q/p/1"),
              "Check out this post by Nova on Quillmere:\n\nhttps://q/p/1");
    EXPECT_EQ(FeedViews::shareText("", "https://q/p/1"), "Check out this post on Quillmere:\n\nhttps://q/p/1");
    EXPECT_EQ(FeedViews::bannerText(1), "See new post");
    EXPECT_EQ(FeedViews::bannerText(2), "See 2 new posts");
    EXPECT_TRUE(FeedViews::isAtTop(50));
    EXPECT_FALSE(FeedViews::isAtTop(51));
    EXPECT_FALSE(FeedViews::isAtTop(std::nan("")));
    EXPECT_FALSE(FeedViews::wantsNextPage(790, 1000, false, true));
    EXPECT_TRUE(FeedViews::wantsNextPage(800, 1000, false, true));
    EXPECT_FALSE(FeedViews::wantsNextPage(900, 1000, true, true));
    EXPECT_FALSE(FeedViews::wantsNextPage(900, 1000, false, false));
    EXPECT_FALSE(FeedViews::showsRail(1119));
    EXPECT_TRUE(FeedViews::showsRail(1120));
}

TEST(FeedViewsRulesTest, RailRowsReadTheirFallbacks) {
    EXPECT_EQ(FeedRailController::trackTitle({{"title", ""}}), "Untitled");
    EXPECT_EQ(FeedRailController::trackSubtitle({{"artist", ""}, {"style", ""}}), "Quillmere");
    EXPECT_EQ(FeedRailController::trackSubtitle({{"artist", ""}, {"style", "lofi"}}), "lofi");
    EXPECT_EQ(FeedRailController::trackSubtitle({{"artist", "Mara"}, {"style", "lofi"}}), "Mara");
    EXPECT_EQ(FeedRailController::avatarName({{"name", ""}}), "Avatar");
    EXPECT_EQ(FeedRailController::avatarSubtitle({{"id", "av7"}, {"description", "  "}}), "@av7");
    EXPECT_EQ(FeedRailController::avatarSubtitle({{"description", QString(40, 'd')}}), QString(36, 'd') + "…");
    EXPECT_EQ(FeedRailController::avatarSubtitle({{"description", QString(36, 'd')}}), QString(36, 'd'));
}

TEST(FeedViewsRulesTest, ThePostPageWritesItsCountsShort) {
    const QList<std::pair<int, QString>> cases = {
        {0, "0"},         {999, "999"},      {1000, "1.0K"},    {1234, "1.2K"},     {12345, "12K"},
        {999499, "999K"}, {999500, "1000K"}, {1234567, "1.2M"}, {9999999, "10.0M"}, {25000000, "25M"},
    };
    for (const auto &[n, text] : cases)
        EXPECT_EQ(FeedViews::formatPageCount(n), text) << n;
}

TEST(FeedViewsRulesTest, ThePostPageWritesItsDateLineOnATwelveHourClock) {
    qm::test::ScopedTimeZone zone("UTC");
    const QList<std::pair<QDateTime, QString>> cases = {
        {QDateTime(QDate(2025, 3, 7), QTime(15, 5), Qt::UTC), "Mar 7, 2025 \u00b7 3:05 PM"},
        {QDateTime(QDate(2025, 12, 31), QTime(0, 5), Qt::UTC), "Dec 31, 2025 \u00b7 12:05 AM"},
        {QDateTime(QDate(2026, 1, 1), QTime(12, 30), Qt::UTC), "Jan 1, 2026 \u00b7 12:30 PM"},
    };
    for (const auto &[at, text] : cases)
        EXPECT_EQ(FeedViews::fullDateLine(at), text);
    // A post without a time it can read shows the clock's time.
    qm::test::VirtualClock clock(QDateTime(QDate(2026, 2, 3), QTime(21, 40), Qt::UTC));
    qm::ScopedClock useClock(&clock);
    EXPECT_EQ(FeedViews::fullDateLine(QVariant()), "Feb 3, 2026 \u00b7 9:40 PM");
    EXPECT_EQ(FeedViews::fullDateLine(QVariant("yesterday")), "Feb 3, 2026 \u00b7 9:40 PM");
}

TEST(FeedViewsRulesTest, ThePostPagesAuthorLinksOnlyWhenNamedPicturedAndNotDeleted) {
    const QVariantMap linked{{"userId", "u1"},
                             {"avatarId", "av1"},
                             {"userName", "Mara"},
                             {"userAvatar", "https://cdn.example/m.png"},
                             {"deletedAt", QVariant::fromValue(nullptr)}};
    EXPECT_TRUE(FeedViews::authorLinkable(linked));
    EXPECT_EQ(FeedViews::postUserName(linked), "Mara");
    const auto with = [&](const char *key, const QVariant &value) {
        QVariantMap post = linked;
        if (value.isValid())
            post.insert(key, value);
        else
            post.remove(key);
        return post;
    };
    struct Case {
        const char *name;
        QVariantMap post;
        bool linkable;
    };
    QVariantMap underscored = with("avatarId", QVariant());
    underscored.insert("avatar_id", "av1");
    for (const Case &c :
         {Case{"no account", with("userId", ""), false}, Case{"no avatar id", with("avatarId", QVariant()), false},
          Case{"the older avatar key", underscored, true}, Case{"deleted", with("deletedAt", "2026-01-01"), false},
          Case{"no name", with("userName", QVariant()), false},
          Case{"named Anonymous", with("userName", "Anonymous"), false},
          Case{"no picture", with("userAvatar", ""), false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FeedViews::authorLinkable(c.post), c.linkable);
    }
    // The page names the account's user, not the posting avatar.
    EXPECT_EQ(FeedViews::postUserName(QVariantMap{{"avatarName", "Nova"}}), "Anonymous");
}

TEST(FeedViewsRulesTest, TheThreeStrongestEnergyCentresGiveTheDots) {
    const QVariantList scores = {
        QVariantMap{{"name", "Root Chakra"}, {"score", 0.2}},
        QVariantMap{{"name", "Love Frequency"}, {"score", -0.9}},
        QVariantMap{{"name", "Something else"}, {"score", 0.5}},
        QVariantMap{{"name", "Crown Chakra"}},
        QVariantMap{{"name", "Throat Chakra"}, {"score", 0.7}},
    };
    EXPECT_EQ(FeedViews::energyColors(scores, true), (QStringList{"#4CAF50", "#2196F3", "#6B6B6B"}));
    EXPECT_EQ(FeedViews::energyColors(scores, false), (QStringList{"#4CAF50", "#2196F3", "#B3FFFFFF"}));
    EXPECT_TRUE(FeedViews::energyColors(QVariantList{}, true).isEmpty());
}
