// The platforms' names, the default destinations, and the page ids, subreddits and
// video titles read out of loosely shaped stored details.

#include "services/publishing/publish_platform_defaults.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

using D = PublishPlatformDefaults;

std::string show(const QStringList &list) { return list.join(" | ").toStdString(); }

} // namespace

TEST(PublishPlatformDefaults, NamesMatchIdsExactly) {
    const struct {
        const char *id;
        const char *name;
    } cases[] = {{"quillmere", "Quillmere"}, {"tiktok", "TikTok"},     {"instagram", "Instagram"},
                 {"youtube", "YouTube"},     {"facebook", "Facebook"}, {"x", "X"},
                 {"threads", "Threads"},     {"linkedin", "LinkedIn"}, {"pinterest", "Pinterest"},
                 {"reddit", "Reddit"},       {"bluesky", "Bluesky"},   {"YouTube", "YouTube"},
                 {"Instagram", "Instagram"}, {"mastodon", "mastodon"}, {"", ""}};
    for (const auto &c : cases)
        EXPECT_EQ(D::platformDisplayName(c.id), c.name) << c.id;
    EXPECT_EQ(D::platformDisplayNames({"quillmere", "youtube", "myspace"}), "Quillmere, YouTube, myspace");
    EXPECT_EQ(D::platformDisplayNames({"X"}), "X");
    EXPECT_EQ(D::platformDisplayNames({"LINKEDIN"}), "LINKEDIN");
    EXPECT_EQ(D::platformDisplayNames({}), "");
}

TEST(PublishPlatformDefaults, DefaultPlatformsStartWithTheOwnFeedAndRepeatNothing) {
    const struct {
        QStringList connected;
        QStringList expected;
    } cases[] = {
        {{}, {"quillmere"}},
        {{"tiktok", "quillmere", "tiktok"}, {"quillmere", "tiktok"}},
        {{"x", "instagram", "x", "reddit"}, {"quillmere", "x", "instagram", "reddit"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(D::buildDefaultPlatforms(c.connected), c.expected) << show(c.connected);
}

TEST(PublishPlatformDefaults, PageIdsAreDugOutOfEveryShapeTheDetailsTake) {
    const struct {
        const char *name;
        QVariantMap details;
        QStringList expected;
    } cases[] = {
        {"plain text", {{"facebook", QVariantMap{{"page_id", "12345"}}}}, {"12345"}},
        {"capital key", {{"Facebook", QVariantMap{{"pageId", " 998877 "}}}}, {"998877"}},
        {"facebook wins over meta",
         {{"facebook", QVariantMap{{"page_id", "111111"}}}, {"meta", QVariantMap{{"page_id", "222222"}}}},
         {"111111"}},
        {"meta when no facebook",
         {{"meta", QVariantMap{{"pageIds", QVariantList{"333333", "444444"}}}}},
         {"333333", "444444"}},
        {"link: last long run",
         {{"facebook", QVariantMap{{"page_id", "https://facebook.com/pages/shop-123/1234567890"}}}},
         {"1234567890"}},
        {"short runs joined", {{"facebook", QVariantMap{{"page_id", "ab12cd34"}}}}, {"1234"}},
        {"no digits", {{"facebook", QVariantMap{{"page_id", "my-page"}}}}, {}},
        {"number", {{"facebook", QVariantMap{{"page_id", 1234567890123.0}}}}, {"1234567890123"}},
        {"integer", {{"facebook", QVariantMap{{"pageId", 987654}}}}, {"987654"}},
        {"comma and lines, repeats dropped",
         {{"facebook", QVariantMap{{"page_ids", "111111, 222222\n111111"}, {"page_id", "333333"}}}},
         {"111111", "222222", "333333"}},
        {"top level after the platform's own",
         {{"facebook", QVariantMap{{"page_id", "111111"}}}, {"facebookPageId", "555555"}},
         {"111111", "555555"}},
        {"maps and blanks skipped",
         {{"facebook", QVariantMap{{"page_ids", QVariantList{QVariantMap{{"id", "1"}}, "  ", true, "777777"}}}}},
         {"777777"}},
        {"settings not a map", {{"facebook", "123456"}}, {}},
        {"nothing", {}, {}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(D::facebookPageIds(c.details), c.expected) << c.name << ": " << show(D::facebookPageIds(c.details));
        EXPECT_EQ(D::facebookPageId(c.details).value_or("<none>"),
                  c.expected.isEmpty() ? QString("<none>") : c.expected.first())
            << c.name;
    }
}

TEST(PublishPlatformDefaults, SubredditsLoseTheirPrefixAndPunctuation) {
    const struct {
        const char *name;
        QVariantMap details;
        QStringList expected;
    } cases[] = {
        {"two names, two prefixes",
         {{"reddit", QVariantMap{{"subreddits", "R/Pics, /r/Earth Porn"}}}},
         {"pics", "earthporn"}},
        {"list",
         {{"reddit", QVariantMap{{"allowed_subreddits", QVariantList{"r/funny", "r/funny", "aww!"}}}}},
         {"funny", "aww"}},
        {"top level", {{"subreddit", "r/AskScience"}}, {"askscience"}},
        {"number", {{"reddit", QVariantMap{{"subreddit", 2007}}}}, {"2007"}},
        {"underscore kept", {{"reddit", QVariantMap{{"subredditName", "new_zealand"}}}}, {"new_zealand"}},
        {"only punctuation", {{"reddit", QVariantMap{{"subreddit", "r/!!!"}}}}, {}},
        {"capital key", {{"REDDIT", QVariantMap{{"subreddit_name", "Python"}}}}, {"python"}},
        {"nothing", {}, {}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(D::redditSubreddits(c.details), c.expected) << c.name << ": " << show(D::redditSubreddits(c.details));
        EXPECT_EQ(D::redditSubreddit(c.details).value_or("<none>"),
                  c.expected.isEmpty() ? QString("<none>") : c.expected.first())
            << c.name;
    }
}

TEST(PublishPlatformDefaults, AVideoTitleIsTheFirstLineOfTheFirstFilledKey) {
    const QString emoji = QString::fromUtf8("\xF0\x9F\x8C\x8A"); // outside the basic plane
    const struct {
        const char *name;
        std::optional<QVariantMap> draft;
        std::optional<QString> expected;
    } cases[] = {
        {"none", std::nullopt, std::nullopt},
        {"empty", QVariantMap{}, std::nullopt},
        {"two lines", QVariantMap{{"video_title", "  First line \r\nSecond"}}, QString("First line")},
        {"blank passed over", QVariantMap{{"video_title", "   "}, {"post_title", "Harbour"}}, QString("Harbour")},
        {"order of keys", QVariantMap{{"list_title", "Last"}, {"sceneListTitle", "Scenes"}}, QString("Scenes")},
        {"not a text", QVariantMap{{"video_title", 42}, {"short_title", "Short"}}, QString("Short")},
        {"long cut", QVariantMap{{"video_title", QString(199, 'a') + " " + QString(50, 'b')}}, QString(199, 'a')},
        {"cut keeps characters whole", QVariantMap{{"video_title", QString(199, 'a') + emoji + emoji}},
         QString(199, 'a') + emoji},
        {"exactly 200", QVariantMap{{"video_title", QString(200, 'c')}}, QString(200, 'c')},
    };
    for (const auto &c : cases)
        EXPECT_EQ(D::structuredVideoTitleFromDraft(c.draft), c.expected) << c.name;
}
