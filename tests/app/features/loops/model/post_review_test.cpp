#include "features/loops/model/board/post_review.h"
#include "foundation/clock.h"

#include "utils/code_points.h"

#include <gtest/gtest.h>

using namespace qm;

TEST(PostReview, PlatformIdsNamesAndOrder) {
    const QList<std::pair<QVariant, QString>> ids = {
        {"Twitter", "x"},       {"fb", "facebook"}, {" IG ", "instagram"}, {"yt", "youtube"},
        {"Threads", "threads"}, {42, "42"},         {QVariant(), ""},      {true, ""}};
    for (const auto &[value, id] : ids)
        EXPECT_EQ(PostReview::platformId(value), id) << value.toString().toStdString();
    const QList<std::pair<QVariant, QString>> names = {
        {"quillmere", "Quillmere"}, {"youtube", "YouTube"}, {"instagram", "Instagram"}, {"facebook", "Facebook"},
        {"whatsapp", "WhatsApp"},   {"twitter", "X"},       {"linkedin", "LinkedIn"},   {"reddit", "Reddit"},
        {"tiktok", "TikTok"},       {"threads", "Threads"}, {"mastodon", "Mastodon"},   {"", ""}};
    for (const auto &[value, name] : names)
        EXPECT_EQ(PostReview::platformName(value), name) << value.toString().toStdString();
    EXPECT_EQ(PostReview::sortPlatforms({"TWITTER", "ig", "instagram", "quillmere", "mastodon", "", "bluesky", "yt"}),
              QStringList({"quillmere", "youtube", "instagram", "x", "mastodon", "bluesky"}));
}

TEST(PostReview, PlacesAndMetaLine) {
    EXPECT_EQ(PostReview::placeName("whatsapp", "STORY"), "WhatsApp Status");
    EXPECT_EQ(PostReview::placeName("instagram", "Story"), "Instagram Story");
    EXPECT_EQ(PostReview::placeName("ig", "feed"), "Instagram");
    EXPECT_TRUE(PostReview::isStory(" story "));
    EXPECT_FALSE(PostReview::isStory("stories"));
    EXPECT_EQ(PostReview::metaLine(QVariant(), QVariant(), {}, std::nullopt), "No time set");
    EXPECT_EQ(PostReview::metaLine(" Mia ", "story", {"x", "whatsapp", "instagram"}, std::nullopt),
              "Mia · Instagram Story, WhatsApp Status, X Story · No time set");
    const QDateTime now = qm::Clock::instance().now().toLocalTime();
    const QDateTime at(now.date(), QTime(9, 5));
    EXPECT_EQ(PostReview::metaLine("Mia", "", {"fb"}, at), "Mia · Facebook · " + PostReview::formatPostTime(at));
}

TEST(PostReview, PostTimesShowTheYearOnlyOutsideTheCurrentOne) {
    const QDateTime now(QDate(2026, 5, 1), QTime(12, 0));
    EXPECT_EQ(PostReview::formatPostTime(QDateTime(QDate(2026, 3, 3), QTime(9, 5)), now), "Tue 3 Mar, 9:05 AM");
    EXPECT_EQ(PostReview::formatPostTime(QDateTime(QDate(2026, 12, 24), QTime(21, 30)), now), "Thu 24 Dec, 9:30 PM");
    EXPECT_EQ(PostReview::formatPostTime(QDateTime(QDate(2027, 1, 2), QTime(0, 15)), now), "Sat 2 Jan 2027, 12:15 AM");
    EXPECT_EQ(PostReview::formatPostTime(QDateTime(QDate(2025, 12, 31), QTime(12, 0)), now),
              "Wed 31 Dec 2025, 12:00 PM");

    const qint64 ms = 1777636800000;
    EXPECT_EQ(PostReview::postTime(ms)->toMSecsSinceEpoch(), ms);
    EXPECT_EQ(PostReview::postTime(ms)->timeSpec(), Qt::LocalTime);
    EXPECT_EQ(PostReview::postTime("2026-05-01T12:00:00Z")->toMSecsSinceEpoch(), ms);
    EXPECT_EQ(PostReview::postTime("2026-05-01T12:00:00Z")->timeSpec(), Qt::LocalTime);
    EXPECT_EQ(PostReview::postTime(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC))->toMSecsSinceEpoch(), ms);
    EXPECT_FALSE(PostReview::postTime("soon"));
    EXPECT_FALSE(PostReview::postTime(QVariant()));
    EXPECT_FALSE(PostReview::postTime(QVariantMap{}));
}

TEST(PostReview, Titles) {
    const QString ellipsis = QStringLiteral("…");
    const QString emoji = QString::fromUtf8("\xF0\x9F\x8E\x89");
    const QList<std::tuple<QVariant, QVariant, QString>> cases = {
        {"Morning run", "body", "Morning run"},
        {"Social Post Ready For Review", "\n  \nFirst line \nsecond", "First line"},
        {"action required", "Review social post:   Sunrise reel\nmore", "Sunrise reel"},
        {"Video by Mia", "", "Untitled post"},
        {QVariant(), "\r\n \r\n", "Untitled post"},
        {"  ", "Caption only", "Caption only"},
        {QString(91, 'a'), "", QString(89, 'a') + ellipsis},
        {QString(90, 'b'), "", QString(90, 'b')},
        {QString(80, 'c') + QString(15, ' ') + "end", "", QString(80, 'c') + ellipsis},
        // 90 emoji are 90 characters; 91 are cut at 89 whole ones.
        {emoji.repeated(90), "", emoji.repeated(90)},
        {emoji.repeated(91), "", emoji.repeated(89) + ellipsis},
        {QString(88, 'd') + emoji.repeated(3), "", QString(88, 'd') + emoji + ellipsis},
    };
    for (const auto &[title, body, expected] : cases) {
        const QString got = PostReview::postTitle(title, body);
        EXPECT_EQ(got, expected) << title.toString().toStdString();
        EXPECT_LE(codePointCount(got), 90);
    }
    for (const char *placeholder : {"", "approval required", "review social post draft", "post by someone"})
        EXPECT_TRUE(PostReview::isPlaceholderTitle(placeholder)) << placeholder;
    EXPECT_FALSE(PostReview::isPlaceholderTitle("Video byline"));
}

TEST(PostReview, BrowserPlatformsAndNotices) {
    using List = QStringList;
    EXPECT_EQ(PostReview::browserPlatformsFor("VIDEO", "story"), List({"instagram", "facebook", "whatsapp"}));
    EXPECT_EQ(PostReview::browserPlatformsFor("image", " Story "), List({"instagram", "facebook", "whatsapp"}));
    EXPECT_EQ(PostReview::browserPlatformsFor("music", "story"), List());
    EXPECT_EQ(PostReview::browserPlatformsFor("music", ""), List({"quillmere"}));
    EXPECT_EQ(PostReview::browserPlatformsFor("Video", "feed"),
              List({"quillmere", "youtube", "instagram", "facebook", "x", "linkedin", "reddit"}));
    EXPECT_EQ(PostReview::browserPlatformsFor("carousel", QVariant()),
              List({"quillmere", "instagram", "x", "linkedin", "reddit"}));
    EXPECT_EQ(PostReview::browserPlatformsFor(7, QVariant()), List({"quillmere", "x", "linkedin", "reddit"}));
    EXPECT_EQ(PostReview::approveFor("Instagram"), "Approve for Instagram");
    EXPECT_EQ(PostReview::browserNotice(std::nullopt),
              "Posts from your computer's browser. Your desktop app must be on.");
    EXPECT_EQ(PostReview::browserNotice("9:00 AM"),
              "Posts from your computer's browser at 9:00 AM. Your desktop app must be on.");
}

TEST(PostReview, AccountsAndTheirLabels) {
    const QString channel = "UCabcdefghijklmnopqrst_-";
    EXPECT_EQ(PostReview::readAccount("reddit", "@U/runner"), (PostAccount{"runner", "", "", ""}));
    EXPECT_EQ(PostReview::readAccount("reddit", "/u/runner"), (PostAccount{"runner", "", "", ""}));
    EXPECT_FALSE(PostReview::readAccount("x", "  "));
    EXPECT_FALSE(PostReview::readAccount("x", QVariantMap{{"name", "No handle"}}));
    EXPECT_EQ(PostReview::readAccount("reddit", QVariantMap{{"username", "@bob"}, {"subreddit", "/R/running"}}),
              (PostAccount{"bob", "", "", "running"}));
    EXPECT_EQ(PostReview::readAccount("facebook", QVariantMap{{"account", ""},
                                                              {"pageAssetId", "123"},
                                                              {"name", "Mia's Page"},
                                                              {"business", "b9"},
                                                              {"subreddit", "ignored"}}),
              (PostAccount{"123", "b9", "Mia's Page", ""}));

    struct Case {
        const char *name;
        QVariant platform;
        QVariant account;
        QVariant avatar;
        QString subreddit;
        std::optional<QString> label;
    };
    const QList<Case> cases = {
        {"own feed", "quillmere", QVariant(), " Mia ", "", "Mia"},
        {"own feed, no name", "quillmere", QVariant(), "", "", "this avatar"},
        {"whatsapp", "whatsapp", QVariant(), "Mia", "", "your WhatsApp, linked on your computer"},
        {"no account", "x", QVariant(), "Mia", "", std::nullopt},
        {"x", "twitter", "@mia", "Mia", "", "@mia"},
        {"instagram", "ig", QVariantMap{{"handle", "mia.runs"}}, "Mia", "", "@mia.runs"},
        {"youtube named", "youtube", QVariantMap{{"channelName", channel}, {"name", "Mia Runs"}}, "Mia", "",
         "Mia Runs"},
        {"youtube channel id", "youtube", channel, "Mia", "", "Mia's channel"},
        {"youtube handle", "youtube", "miaruns", "Mia", "", "miaruns"},
        {"facebook named", "facebook", QVariantMap{{"pageAssetId", "1"}, {"name", "Runs"}}, "Mia", "", "page Runs"},
        {"facebook", "facebook", "1", "Mia", "", "Mia's page"},
        {"linkedin own", "linkedin", QVariantMap{{"account", "me"}}, "Mia", "", "your own profile"},
        {"linkedin page", "linkedin", QVariantMap{{"account", "77"}, {"name", "Co"}}, "Mia", "", "page Co"},
        {"linkedin company", "linkedin", "77", "", "", "this avatar's company page"},
        {"reddit given", "reddit", QVariantMap{{"username", "bob"}, {"subreddit", "old"}}, "", " r/new ",
         "u/bob in r/new"},
        {"reddit own", "reddit", QVariantMap{{"username", "bob"}, {"subreddit", "r/old"}}, "", "", "u/bob in r/old"},
        {"reddit bare", "reddit", "bob", "", "", "u/bob"},
        {"other named", "mastodon", QVariantMap{{"handle", "m"}, {"name", "Mia M"}}, "", "", "Mia M"},
        {"other", "mastodon", "@m", "", "", "m"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PostReview::accountLabel(c.platform, c.account, c.avatar, c.subreddit), c.label) << c.name;

    EXPECT_EQ(PostReview::accountDetail("facebook", QVariantMap{{"pageAssetId", "1"}, {"businessId", "b2"}}),
              "Page id 1 · business id b2");
    EXPECT_EQ(PostReview::accountDetail("fb", "1"), "Page id 1");
    EXPECT_EQ(PostReview::accountDetail("linkedin", "77"), "Company page id 77");
    EXPECT_EQ(PostReview::accountDetail("linkedin", "me"), "");
    EXPECT_EQ(PostReview::accountDetail("yt", channel), "Channel id " + channel);
    EXPECT_EQ(PostReview::accountDetail("youtube", "miaruns"), "");
    EXPECT_EQ(PostReview::accountDetail("x", QVariant()), "");

    EXPECT_TRUE(PostReview::isYoutubeId(channel));
    EXPECT_FALSE(PostReview::isYoutubeId("UCshort"));
    EXPECT_FALSE(PostReview::isYoutubeId("uc" + channel.mid(2)));
    EXPECT_FALSE(PostReview::isYoutubeId(channel + "\n"));
    EXPECT_FALSE(PostReview::isYoutubeId(channel + "!"));
}
