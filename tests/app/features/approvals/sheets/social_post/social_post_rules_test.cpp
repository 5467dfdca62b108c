// The fixed rules of the social post sheet: which titles open empty, the kind of post,
// the caption meter by the strictest chosen platform counted in grapheme clusters, the
// closed line of an answered item, the blockers of a post draft, the time margin and
// the address tests.

#include "features/approvals/sheets/social_post/social_post_rules.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace qm;

namespace {

ActionRequiredItem ruleItem(const QVariantMap &map) {
    QVariantMap full = map;
    full.insert("eventId", "ev-1");
    return ActionRequiredItem::fromJson(full).value_or(ActionRequiredItem{});
}

} // namespace

TEST(SocialPostRulesTest, GenericTitlesAndTitlesThatRepeatTheCaptionOpenEmpty) {
    struct Case {
        const char *title;
        const char *caption;
        const char *opens;
    };
    const QList<Case> cases{
        {"Review Post", "Anything", ""},
        {"ACTION REQUIRED", "Anything", ""},
        {"Video by Ana", "Anything", ""},
        {"Approval required for Monday", "Anything", ""},
        {"Post by the agent", "Anything", ""},
        {"My trip to the coast...", "My trip to the coast was great", ""},
        {"  My   trip to the COAST…", "my trip to the coast was great", ""},
        {"Summer", "Summer is here", "Summer"},
        {"Sunset over the bay", "A quiet evening", "Sunset over the bay"},
        {"  Launch day recap  ", "We shipped it", "Launch day recap"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        const ActionRequiredItem item = ruleItem({{"title", c.title}, {"description", c.caption}});
        EXPECT_EQ(SocialPostRules::startingTitle(item), QString::fromUtf8(c.opens));
    }
    // The caption is the description, else the body.
    EXPECT_EQ(SocialPostRules::startingCaption(ruleItem({{"body", "from the body"}})), "from the body");
    EXPECT_EQ(SocialPostRules::startingCaption(ruleItem({{"body", "b"}, {"description", "d"}})), "d");
}

TEST(SocialPostRulesTest, TheKindOfPostComesFromTheInteractionTheContentTypeOrTheMedia) {
    struct Case {
        QVariantMap item;
        const char *kind;
    };
    const QList<Case> cases{
        {{{"widgetType", "interaction_approval"}, {"widgetConfig", QVariantMap{{"interactionType", "Like"}}}}, "like"},
        {{{"widgetType", "interaction_approval"}}, "interaction"},
        {{{"widgetConfig", QVariantMap{{"contentType", "carousel"}}}}, "carousel"},
        {{{"widgetConfig", QVariantMap{{"contentType", "text"}, {"mediaType", "image"}}}}, "text"},
        {{{"widgetConfig", QVariantMap{{"mediaType", "image"}}}}, "image"},
        {{{"widgetConfig", QVariantMap{{"mediaType", "video"}}}}, "video"},
        {{{"widgetConfig", QVariantMap{{"mediaType", "audio"}}}}, "music"},
        {{{"widgetConfig", QVariantMap{{"mediaUrl", "https://cdn.example.com/a.mp4"}}}}, "text"},
        {{{"widgetType", "media_preview"}, {"widgetConfig", QVariantMap{{"mediaUrl", "https://c.example/a.mp4"}}}},
         "video"},
        {{{"widgetType", "media_preview"}, {"widgetConfig", QVariantMap{{"mediaUrl", "https://c.example/a.m4a"}}}},
         "music"},
        // The address test keeps the letter case: an upper-case extension is no video.
        {{{"widgetType", "media_preview"}, {"widgetConfig", QVariantMap{{"mediaUrl", "https://c.example/A.MP4"}}}},
         "image"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(SocialPostRules::inferContentType(ruleItem(c.item)), QString::fromLatin1(c.kind));
    }
}

TEST(SocialPostRulesTest, TheMeterCountsAgainstTheFirstStrictestChosenPlatform) {
    struct Case {
        QStringList chosen;
        int limit; // 0: no meter
        const char *label;
    };
    const QList<Case> cases{
        {{"instagram", "bluesky"}, 300, "Bluesky"},        {{"instagram", "tiktok"}, 2200, "Instagram"},
        {{"tiktok", "instagram"}, 2200, "TikTok"},         {{"Threads", "pinterest"}, 500, "Threads"},
        {{"youtube", "linkedin"}, 3000, "LinkedIn"},       {{"YouTube"}, 5000, "YouTube"},
        {{"x", "facebook", "reddit", "quillmere"}, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chosen.join(",").toStdString());
        const CaptionMeter meter = SocialPostRules::meter(QStringLiteral("hello"), c.chosen);
        EXPECT_EQ(meter.shown, c.limit > 0);
        EXPECT_EQ(meter.limit, c.limit);
        EXPECT_EQ(meter.label, QString::fromLatin1(c.label));
        EXPECT_EQ(meter.overflowAt, -1);
    }
}

TEST(SocialPostRulesTest, TheMeterTurnsAmberAbove90PercentAndNamesTheExcessBeyondTheLimit) {
    struct Case {
        int length;
        bool amber;
        const char *message;
        const char *countLine;
    };
    const QList<Case> cases{
        {1980, false, "", "1980 of 2,200 · "},
        {1981, true, "", "1981 of 2,200 · "},
        {2200, true, "", "2200 of 2,200 · "},
        {2201, false, "1 character over the Instagram limit — trim to publish", "2201 of 2,200 · "},
        {2202, false, "2 characters over the Instagram limit — trim to publish", "2202 of 2,200 · "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        const CaptionMeter meter = SocialPostRules::meter(QString(c.length, QLatin1Char('a')), {"instagram"});
        EXPECT_EQ(meter.count, c.length);
        EXPECT_EQ(meter.amber, c.amber);
        EXPECT_EQ(meter.message, QString::fromUtf8(c.message));
        EXPECT_EQ(meter.countLine, QString::fromUtf8(c.countLine));
        EXPECT_EQ(meter.overflowAt, c.length > 2200 ? 2200 : -1);
    }
}

TEST(SocialPostRulesTest, TheLimitIsWrittenWithThePersonsThousandsSeparatorAndTheCountWithout) {
    struct Case {
        QLocale locale;
        const char *countLine;
    };
    const QList<Case> cases{
        {QLocale(QLocale::English, QLocale::UnitedStates), "2201 of 2,200 · "},
        {QLocale(QLocale::German, QLocale::Germany), "2201 of 2.200 · "},
        {QLocale::c(), "2201 of 2,200 · "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        const CaptionMeter meter = SocialPostRules::meter(QString(2201, QLatin1Char('a')), {"instagram"}, c.locale);
        EXPECT_EQ(meter.countLine, QString::fromUtf8(c.countLine));
    }
    // Without a locale given, the person's own is used.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(SocialPostRules::meter(QString(10, QLatin1Char('a')), {"youtube"}).countLine, "10 of 5.000 · ");
    QLocale::setDefault(before);
}

TEST(SocialPostRulesTest, AnEmojiOfSeveralCodePointsCountsAsOneCharacterInTheMeterAndTheMarking) {
    const QString family =
        QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    ASSERT_EQ(family.size(), 8); // three people joined by two zero-width joiners, in UTF-16
    EXPECT_EQ(SocialPostRules::graphemeCount(family), 1);
    // 299 letters and two families: 301 characters, the last family beyond the limit.
    const QString caption = QString(299, QLatin1Char('a')) + family + family;
    const CaptionMeter meter = SocialPostRules::meter(caption, {"bluesky"});
    EXPECT_EQ(meter.count, 301);
    EXPECT_EQ(meter.over, 1);
    EXPECT_EQ(meter.message, QString::fromUtf8("1 character over the Bluesky limit — trim to publish"));
    EXPECT_EQ(meter.overflowAt, 299 + 8);
    EXPECT_EQ(caption.mid(meter.overflowAt), family);
}

TEST(SocialPostRulesTest, PlatformLabelsAndTitlePlatforms) {
    EXPECT_EQ(SocialPostRules::platformLabel("LINKEDIN"), "LinkedIn");
    EXPECT_EQ(SocialPostRules::platformLabel("x"), "X");
    EXPECT_EQ(SocialPostRules::platformLabel("mastodon"), "Mastodon");
    EXPECT_EQ(SocialPostRules::platformLabel(""), "");
    EXPECT_TRUE(SocialPostRules::usesTitle({"x", "yt"}));
    EXPECT_TRUE(SocialPostRules::usesTitle({"Reddit"}));
    EXPECT_TRUE(SocialPostRules::usesTitle({"pinterest"}));
    EXPECT_FALSE(SocialPostRules::usesTitle({"x", "instagram", "quillmere"}));
}

TEST(SocialPostRulesTest, AnAnsweredOrEndedItemShowsItsClosedLine) {
    struct Case {
        const char *status;
        const char *line;
    };
    const QList<Case> cases{
        {" Approved ", "You said Post now"},
        {"posted", "You said Post now"},
        {"PUBLISHED", "You said Post now"},
        {"scheduled", "You said Schedule"},
        {"rejected", "You said Reject"},
        {"dismissed", "You said Reject"},
        {"expired", "This lapsed without an answer."},
        {"pending", ""},
        {"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(SocialPostRules::closedLine(c.status), QString::fromUtf8(c.line));
    }
    EXPECT_FALSE(SocialPostRules::closedLine("withdrawn").isEmpty());
    EXPECT_EQ(SocialPostRules::closedLine("withdrawn"), SocialPostRules::closedLine("cancelled"));
}

TEST(SocialPostRulesTest, BlockersOfAPostDraft) {
    const QVariantMap handles{{"instagram", QVariantMap{{"account", "nell.avatar"}}},
                              {"facebook", QVariantMap{{"url", "https://business.facebook.com/x"}, {"name", "Nell"}}},
                              {"reddit", QVariantMap{{"account", "nell_bot"}}}};
    struct Case {
        const char *name;
        PostBlockerInput input;
        const char *blocker;
    };
    const QList<Case> cases{
        {"nothing chosen", {{}, false, {}, {}, "Nell", {}}, "Pick at least one place to post."},
        {"browser, no accounts, fixed order",
         {{"x", "instagram", "quillmere"}, true, {}, {}, "Nell", {}},
         "Instagram, X: Set up which account posts here first, or turn it off."},
        {"browser, accounts set", {{"instagram", "quillmere"}, true, {}, handles, "Nell", {}}, ""},
        {"browser story to instagram without a page",
         {{"instagram"}, true, "Story", {{"instagram", "nell"}}, "Nell", {}},
         "Instagram Stories go out through Meta Business Suite: set up the Facebook page this Instagram is linked "
         "to first."},
        {"reddit without a subreddit, not through the browser",
         {{"reddit"}, false, {}, {}, "Nell", "   "},
         "Reddit needs a subreddit."},
        {"reddit with a subreddit through the browser", {{"reddit"}, true, {}, handles, "Nell", "funny"}, ""},
        {"connected accounts need none", {{"x", "instagram"}, false, {}, {}, "Nell", {}}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SocialPostRules::blocker(c.input), QString::fromUtf8(c.blocker));
    }
}

TEST(SocialPostRulesTest, APlannedTimeCountsOnlyMoreThanAMinuteAhead) {
    const QDateTime now = QDateTime::fromString("2026-03-02T10:00:00Z", Qt::ISODate);
    EXPECT_FALSE(SocialPostRules::isFutureTime(std::nullopt, now));
    EXPECT_FALSE(SocialPostRules::isFutureTime(now.addSecs(30), now));
    EXPECT_FALSE(SocialPostRules::isFutureTime(now.addSecs(60), now));
    EXPECT_TRUE(SocialPostRules::isFutureTime(now.addMSecs(60'001), now));
    EXPECT_FALSE(SocialPostRules::isFutureTime(now.addSecs(-3600), now));
}

TEST(SocialPostRulesTest, NetworkAndAudioAddresses) {
    struct Case {
        const char *address;
        bool network;
        bool audio;
    };
    const QList<Case> cases{
        {"https://cdn.example.com/song.mp3", true, true},
        {"http://cdn.example.com/Track.FLAC", true, true},
        {"https://cdn.example.com/audio/take-1", true, true},
        {"https://cdn.example.com/music/42?x=.mp4", true, true},
        {"https://cdn.example.com/clip.mp4", true, false},
        {"ftp://cdn.example.com/song.mp3", false, true},
        {"https://", false, false},
        {"file:///home/ana/song.wav", false, true},
        {"  ", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(SocialPostRules::isValidNetworkUrl(c.address), c.network);
        EXPECT_EQ(SocialPostRules::isAudioUrl(c.address), c.audio);
    }
}

TEST(SocialPostRulesTest, AVideoKeepsItsOwnShapeBetweenHalfAndTwiceAsWideAsHigh) {
    struct Case {
        double width, height, aspect;
    };
    const QList<Case> cases{
        {1920, 1080, 1920.0 / 1080}, {240, 320, 0.75}, {100, 400, 0.5}, {1000, 100, 2.0}, {0, 0, 16.0 / 9},
        {-5, 10, 16.0 / 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_DOUBLE_EQ(SocialPostRules::videoAspect(c.width, c.height), c.aspect);
    }
}

TEST(SocialPostRulesTest, ThePlatformsSectionNamesAndColoursEachPlatform) {
    struct Case {
        const char *key, *label, *light, *dark;
    };
    const QList<Case> cases{
        {"quillmere", "Quillmere", "#7b61ff", "#7b61ff"}, {"YouTube", "YouTube", "#ff0000", "#ff0000"},
        {"yt", "YouTube", "#ff0000", "#ff0000"},          {"instagram", "Instagram", "#e1306c", "#e1306c"},
        {"facebook", "Facebook", "#1877f2", "#1877f2"},   {"x", "X", "#1a1a2e", "#ffffff"},
        {"twitter", "X", "#1a1a2e", "#ffffff"},           {"linkedin", "LinkedIn", "#0a66c2", "#0a66c2"},
        {"reddit", "Reddit", "#ff4500", "#ff4500"},       {"tiktok", "TikTok", "#ff0050", "#ff0050"},
        {"threads", "Threads", "#1a1a2e", "#ffffff"},     {"bluesky", "Bluesky", "#0085ff", "#0085ff"},
        {"whatsapp", "WhatsApp", "#6b6b6b", "#ffffff"},   {"MastoDon", "MastoDon", "#6b6b6b", "#ffffff"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(SocialPostRules::sectionLabel(QString::fromLatin1(c.key)), QString::fromLatin1(c.label));
        EXPECT_EQ(SocialPostRules::sectionColor(QString::fromLatin1(c.key), true).name(), QString::fromLatin1(c.light));
        EXPECT_EQ(SocialPostRules::sectionColor(QString::fromLatin1(c.key), false).name(), QString::fromLatin1(c.dark));
    }
    // The dark theme's neutral colour is white at 70 %.
    EXPECT_NEAR(SocialPostRules::sectionColor("whatsapp", false).alphaF(), 0.7, 0.01);
    EXPECT_EQ(SocialPostRules::sectionColor("x", false).alphaF(), 1.0);
}
