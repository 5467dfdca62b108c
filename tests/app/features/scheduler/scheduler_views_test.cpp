// What the posting calendar's cards and calendar show for a record: status chips and
// markers, platform labels and links, relative times, media, filters, the month's
// range and the day a reschedule starts on.
#include "features/scheduler/scheduler_views.h"
#include "foundation/clock.h"

#include "support/scoped_time_zone.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::scheduler;

namespace {

ScheduledPost post(const QString &status, const QVariantMap &more = {}) {
    QVariantMap row{{"draft_id", status + "-id"}, {"status", status}};
    for (auto it = more.cbegin(); it != more.cend(); ++it)
        row.insert(it.key(), it.value());
    return ScheduledPost::fromJson(row);
}

QStringList markerKeys(const QVariantList &markers) {
    QStringList keys;
    for (const QVariant &marker : markers)
        keys << marker.toMap().value("key").toString() + ":" + marker.toMap().value("tone").toString();
    return keys;
}

class SchedulerViewsTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
    test::ScopedTimeZone zone{"UTC"};
};

TEST_F(SchedulerViewsTest, StatusChipsMarkersAndBorders) {
    struct Case {
        const char *status;
        const char *label;
        const char *tone;
        const char *marker;
        const char *border;
    };
    const Case cases[] = {
        {"approved_scheduled", "Scheduled", "violet", "violet", "violet"},
        {"publishing", "Publishing...", "amber", "amber", "amber"},
        {"posted", "Published", "green", "green", "green"},
        {"error", "Error", "red", "red", "red"},
        {"failed_permanent", "Failed", "red", "red", "red"},
        {"cancelled", "Cancelled", "subtle", "subtle", "subtle"},
        {"paused", "paused", "muted", "muted", "divider"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(postStatusChip(c.status).label, c.label);
        EXPECT_EQ(postStatusChip(c.status).tone, c.tone);
        EXPECT_EQ(markerTone(c.status), c.marker);
        EXPECT_EQ(statusBorderColor(c.status), c.border);
    }
}

TEST_F(SchedulerViewsTest, PlanStatusWordsAreWholeAndCaseSensitive) {
    EXPECT_EQ(planStatusChip("planned").label, "Planned");
    EXPECT_EQ(planStatusChip("planned").tone, "amber");
    EXPECT_EQ(planStatusChip("generating").label, "Generating...");
    EXPECT_EQ(planStatusChip("generated").tone, "green");
    EXPECT_EQ(planStatusChip("paused").tone, "red");
    EXPECT_EQ(planStatusChip("Planned").label, "Planned");
    EXPECT_EQ(planStatusChip("Planned").tone, "muted");
    EXPECT_EQ(planStatusChip("draft").label, "draft");
}

TEST_F(SchedulerViewsTest, ADayShowsAtMostThreeMarkersAndPlansOnlyWhenThereIsRoom) {
    EXPECT_TRUE(dayMarkers({}, 0).isEmpty());
    EXPECT_EQ(markerKeys(
                  dayMarkers({post("posted"), post("error"), post("failed_permanent"), post("approved_scheduled")}, 0)),
              QStringList({"posted:green", "error:red", "failed_permanent:red"}));
    EXPECT_EQ(markerKeys(dayMarkers({post("approved_scheduled"), post("approved_scheduled")}, 1)),
              QStringList({"approved_scheduled:violet", "planned:amber"}));
    EXPECT_EQ(markerKeys(dayMarkers({post("posted"), post("error"), post("cancelled"), post("publishing")}, 2)).size(),
              3);
    EXPECT_EQ(markerKeys(dayMarkers({}, 1)), QStringList({"planned:amber"}));
}

TEST_F(SchedulerViewsTest, PlatformLabels) {
    struct Case {
        const char *platform;
        QVariantMap row;
        const char *label;
    };
    const Case cases[] = {
        {"reddit", {{"subreddit", "R/cooking"}}, "r/cooking"},
        {"reddit", {{"subreddit", "  cooking  "}}, "r/cooking"},
        {"reddit", {}, "Reddit"},
        {"facebook", {{"facebook_page_id", "12345"}}, "Page 12345"},
        {"facebook", {{"facebook_page_name", " My Page "}, {"facebook_page_id", "1"}}, "My Page"},
        {"facebook", {}, "Facebook"},
        {"LINKEDIN", {}, "Linkedin"},
        {"quillmere", {}, "Quillmere"},
        {"  ", {}, "  "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.platform);
        EXPECT_EQ(displayLabel(c.platform, post("posted", c.row)), c.label);
    }
    const QVariantMap linkedin = platformBadge("LINKEDIN", "Linkedin");
    EXPECT_EQ(linkedin.value("iconColor").toString(), "#FF0A66C2");
    EXPECT_TRUE(platformBadge("quillmere", "Quillmere").value("isApp").toBool());
    EXPECT_EQ(platformBadge("twitter", "Twitter").value("key").toString(), "x");
    EXPECT_EQ(platformBadge("threads", "Threads").value("iconTone").toString(), "muted");
}

TEST_F(SchedulerViewsTest, PublishedLinksAreNamedByTheirHostAndOnlyWebLinksOpen) {
    EXPECT_EQ(platformFromUrl("https://x.com/someone/status/1"), "X");
    EXPECT_EQ(platformFromUrl("https://twitter.com/someone"), "X");
    EXPECT_EQ(platformFromUrl("https://www.youtube.com/watch?v=1"), "YouTube");
    EXPECT_EQ(platformFromUrl("https://youtu.be/1"), "YouTube");
    // A domain that only appears in the path or inside another host names nothing.
    EXPECT_EQ(platformFromUrl("https://example.com/?next=instagram.com"), "");
    EXPECT_EQ(platformFromUrl("https://notx.com/a"), "");
    // The app's own site has a name on the detail sheet only.
    EXPECT_EQ(platformFromUrl("https://quillmere.app/p/1"), "");
    EXPECT_EQ(platformFromUrl("https://quillmere.app/p/1", OwnSite::Named), "Quillmere");
    EXPECT_TRUE(isOpenableLink("https://x.com/a"));
    EXPECT_TRUE(isOpenableLink("http://example.com"));
    EXPECT_FALSE(isOpenableLink("file:///etc/passwd"));
    EXPECT_FALSE(isOpenableLink("javascript:alert(1)"));
    EXPECT_FALSE(isOpenableLink("https://"));

    const QVariantMap card =
        postCard(post("posted", {{"post_urls", QVariantList{"https://x.com/p/1", "https://example.com/p",
                                                            "https://quillmere.app/feed/9"}}}),
                 qm::Clock::instance().now());
    const QVariantList links = card.value("links").toList();
    ASSERT_EQ(links.size(), 3);
    EXPECT_EQ(links[0].toMap().value("label").toString(), "View on X");
    EXPECT_EQ(links[1].toMap().value("label").toString(), "View post");
    EXPECT_EQ(links[2].toMap().value("label").toString(), "View post") << "the card does not name the app's own site";
}

TEST_F(SchedulerViewsTest, RelativeTimes) {
    const QDateTime now(QDate(2025, 3, 20), QTime(12, 0), Qt::UTC);
    struct Case {
        qint64 secondsAgo;
        const char *text;
    };
    const Case cases[] = {{45, "just now"},      {60, "1m ago"},        {59 * 60, "59m ago"},  {3 * 3600, "3h ago"},
                          {-2 * 3600, "2h ago"}, {6 * 86400, "6d ago"}, {10 * 86400, "Mar 10"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatRelativeTime(now.addSecs(-c.secondsAgo), now), c.text);
    }
}

TEST_F(SchedulerViewsTest, MediaThumbnailsAndTheirBadges) {
    EXPECT_TRUE(isVideoPost(post("posted", {{"content_type", "Video_Reel"}})));
    EXPECT_TRUE(isVideoPost(post("posted", {{"content_type", "narration"}})));
    EXPECT_FALSE(hasMedia(post("posted", {{"content_type", "text"}})));
    const QDateTime now = qm::Clock::instance().now();

    const QVariantMap audio =
        postCard(post("posted", {{"audio_url", "https://a/b.mp3"}}), now).value("thumbnail").toMap();
    EXPECT_EQ(audio.value("icon").toString(), QStringLiteral("\uf025"));
    EXPECT_EQ(audio.value("url").toString(), "");

    const QVariantMap three =
        postCard(post("posted", {{"image_urls", QVariantList{"https://a/1", "https://a/2", "https://a/3"}}}), now)
            .value("thumbnail")
            .toMap();
    EXPECT_EQ(three.value("more").toString(), "+2");
    EXPECT_EQ(three.value("url").toString(), "https://a/1");
    const QVariantMap one =
        postCard(post("posted", {{"image_urls", QVariantList{"https://a/1"}}}), now).value("thumbnail").toMap();
    EXPECT_EQ(one.value("more").toString(), "");
    EXPECT_EQ(thumbnailUrl(post("posted", {{"thumbnail_url", "https://t"}})).value_or(""), "https://t");
}

TEST_F(SchedulerViewsTest, CardsShowWhatTheirStatusAllows) {
    const QDateTime now(QDate(2025, 3, 20), QTime(12, 0), Qt::UTC);
    const QVariantMap error = postCard(post("error", {{"last_error", "Token expired"}}), now);
    EXPECT_TRUE(error.value("canPublishNow").toBool());
    EXPECT_TRUE(error.value("canCancel").toBool());
    EXPECT_FALSE(error.value("canReschedule").toBool());
    EXPECT_EQ(error.value("error").toString(), "Token expired");
    EXPECT_EQ(error.value("avatarName").toString(), "Unknown");

    const QVariantMap publishing = postCard(post("publishing", {{"last_error", "old"}}), now);
    EXPECT_FALSE(publishing.value("canPublishNow").toBool());
    EXPECT_FALSE(publishing.contains("error"));

    const QVariantMap pending = postCard(
        post("approved_scheduled",
             {{"publish_at_utc", "2025-03-05T17:08:00Z"}, {"content", ""}, {"description", "From the description"}}),
        now);
    EXPECT_TRUE(pending.value("canReschedule").toBool());
    EXPECT_EQ(pending.value("timeText").toString(), "5:08 PM");
    EXPECT_EQ(pending.value("dateText").toString(), "Mar 5, 2025");
    EXPECT_EQ(pending.value("text").toString(), "From the description");
    EXPECT_FALSE(postCard(post("approved_scheduled"), now).contains("timeText"));

    const QVariantMap posted = postCard(post("posted", {{"posted_at", "2025-03-20T09:00:00Z"}}), now);
    EXPECT_EQ(posted.value("publishedLine").toString(), "Published 3h ago");
}

TEST_F(SchedulerViewsTest, PlanCards) {
    const auto plan = [](const QVariantMap &row) { return planCard(ContentPlan::fromJson(row)); };
    EXPECT_EQ(plan({{"content_type", "VIDEO"}}).value("typeLabel").toString(), "Video");
    EXPECT_EQ(plan({{"content_type", "   "}}).value("typeLabel").toString(), "   ");
    EXPECT_FALSE(plan({{"status", "failed"}}).contains("error"));
    EXPECT_FALSE(plan({{"status", "generated"}, {"last_error", "x"}}).contains("error"));
    EXPECT_TRUE(plan({{"status", "paused"}, {"last_error", ""}}).contains("error"));
    EXPECT_FALSE(plan({{"status", "generated"}}).value("editable").toBool());
    EXPECT_TRUE(plan({{"status", "paused"}}).value("editable").toBool());
    const QVariantList badges =
        plan({{"platforms", QVariantList{"Instagram", "TikTok", "threads"}}}).value("platforms").toList();
    ASSERT_EQ(badges.size(), 3);
    EXPECT_EQ(badges[0].toMap().value("label").toString(), "Instagram");
    EXPECT_EQ(badges[0].toMap().value("iconColor").toString(), "#FFE4405F");
    EXPECT_EQ(badges[1].toMap().value("label").toString(), "Tiktok");
    EXPECT_EQ(badges[2].toMap().value("label").toString(), "Threads");
}

TEST_F(SchedulerViewsTest, Filters) {
    const QList<ScheduledPost> day = {post("error"), post("failed_permanent"), post("posted"),
                                      post("approved_scheduled"), post("weird")};
    auto statuses = [&day](const std::optional<QString> &filter) {
        QStringList out;
        for (const ScheduledPost &p : filteredPosts(day, filter))
            out << p.status;
        return out;
    };
    EXPECT_EQ(statuses(std::nullopt).size(), 5);
    EXPECT_TRUE(statuses(QString("planned")).isEmpty());
    EXPECT_EQ(statuses(QString("failed")), QStringList({"error", "failed_permanent"}));
    EXPECT_EQ(statuses(QString("posted")), QStringList({"posted"}));
    EXPECT_EQ(statuses(QString("weird")), QStringList({"weird"}));
    QStringList labels;
    for (const FilterChip &chip : filterChips())
        labels << chip.label;
    EXPECT_EQ(labels, QStringList({"All", "Planned", "Scheduled", "Published", "Failed", "Cancelled"}));
}

TEST_F(SchedulerViewsTest, MonthRanges) {
    EXPECT_EQ(monthStart(QDate(2025, 1, 17)), QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(monthEnd(QDate(2025, 1, 17)), QDateTime(QDate(2025, 1, 31), QTime(23, 59, 59), Qt::UTC));
    EXPECT_EQ(monthEnd(QDate(2025, 12, 2)).date(), QDate(2025, 12, 31));
    EXPECT_EQ(monthEnd(QDate(2024, 2, 10)).date(), QDate(2024, 2, 29));
    EXPECT_EQ(monthKey(QDate(2025, 3, 5)), "2025-03");
    EXPECT_EQ(dayKey(QDate(2025, 3, 5)), "2025-03-05");
}

TEST_F(SchedulerViewsTest, ARescheduleStartsOnTheNearestAllowedDay) {
    const QDateTime now(QDate(2025, 3, 20), QTime(10, 15), Qt::LocalTime);
    EXPECT_EQ(rescheduleStart(std::nullopt, now), now.addSecs(3600));
    const QDateTime due(QDate(2025, 3, 25), QTime(8, 30), Qt::UTC);
    EXPECT_EQ(rescheduleStart(due, now), due.toLocalTime());
    // Due before today: today at the post's own time; far ahead: the last allowed day.
    const QDateTime early = rescheduleStart(QDateTime(QDate(2025, 3, 1), QTime(8, 30), Qt::UTC), now);
    EXPECT_EQ(early.date(), QDate(2025, 3, 20));
    EXPECT_EQ(early.time(), QTime(8, 30));
    EXPECT_EQ(rescheduleStart(QDateTime(QDate(2025, 9, 1), QTime(8, 30), Qt::UTC), now).date(), QDate(2025, 5, 19));
}

TEST_F(SchedulerViewsTest, TimelineTimes) {
    const QDateTime now(QDate(2025, 3, 20), QTime(12, 0), Qt::UTC);
    struct Case {
        qint64 secondsAgo;
        const char *text;
    };
    const Case cases[] = {{40, "Just now"},
                          {-40, "Just now"},
                          {45 * 60, "45m ago"},
                          {23 * 3600, "1:00 PM"},
                          {3 * 86400, "Mon, 12:00 PM"},
                          {10 * 86400, "Mar 10, 2025 \u2022 12:00 PM"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(timelineTime(now.addSecs(-c.secondsAgo), now), QString::fromUtf8(c.text));
    }
}

QStringList stepsOf(const QVariantMap &detail) {
    QStringList out;
    for (const QVariant &step : detail.value("timeline").toList()) {
        const QVariantMap s = step.toMap();
        out << s.value("label").toString() + (s.value("done").toBool() ? "+" : "-") + s.value("tone").toString();
    }
    return out;
}

TEST_F(SchedulerViewsTest, TheDetailSheetsTimelineAndActionsFollowTheStatus) {
    const QDateTime now(QDate(2025, 3, 20), QTime(12, 0), Qt::UTC);
    const DetailActions all{true, true, true};
    const QVariantMap pending =
        postDetail(post("approved_scheduled", {{"publish_at_utc", "2025-03-21T12:00:00Z"}}), now, all);
    EXPECT_EQ(stepsOf(pending), QStringList({"Created-", "Approved-", "Scheduled+", "Publish-"}));
    EXPECT_EQ(pending.value("timeline").toList().last().toMap().value("time").toString(), "Fri, 12:00 PM");
    EXPECT_EQ(pending.value("actions").toMap(),
              QVariantMap({{"publishNow", true}, {"reschedule", true}, {"cancel", true}}));

    const QVariantMap error = postDetail(post("error", {{"last_error", ""}, {"attempt_count", 2}}), now, all);
    EXPECT_EQ(error.value("header").toMap().value("label").toString(), QString::fromUtf8("Error \u2014 Will Retry"));
    EXPECT_EQ(stepsOf(error).last(), "Error+red");
    EXPECT_FALSE(error.value("actions").toMap().value("reschedule").toBool());
    EXPECT_EQ(error.value("error").toMap().value("text").toString(), "");
    EXPECT_EQ(error.value("error").toMap().value("attempts").toString(), "2 attempt(s) made");

    EXPECT_EQ(stepsOf(postDetail(post("failed_permanent"), now, all)).last(), "Failed+red");
    const QVariantMap publishing = postDetail(post("publishing"), now, all);
    EXPECT_EQ(stepsOf(publishing), QStringList({"Created-", "Approved-", "Scheduled-", "Publish-"}));
    EXPECT_FALSE(publishing.contains("actions"));
    EXPECT_EQ(stepsOf(postDetail(post("cancelled"), now, all)).last(), "Cancelled+subtle");
    const QVariantMap odd = postDetail(post("paused"), now, all);
    EXPECT_EQ(odd.value("header").toMap().value("tone").toString(), "muted");
    EXPECT_EQ(odd.value("header").toMap().value("label").toString(), "paused");
    // Opened without actions (the planner): the row stays, with no button.
    EXPECT_EQ(postDetail(post("approved_scheduled"), now, {}).value("actions").toMap(),
              QVariantMap({{"publishNow", false}, {"reschedule", false}, {"cancel", false}}));
}

TEST_F(SchedulerViewsTest, TheDetailSheetsSections) {
    const QDateTime now(QDate(2025, 3, 20), QTime(12, 0), Qt::UTC);
    const QVariantMap video =
        postDetail(post("posted", {{"image_url", "https://a/i.jpg"}, {"video_url", "https://a/v.mp4"}}), now, {});
    EXPECT_EQ(video.value("media").toMap().value("video").toMap().value("thumbnail").toString(), "https://a/i.jpg");
    EXPECT_FALSE(video.value("media").toMap().contains("gallery"));
    EXPECT_FALSE(video.contains("links"));

    const QVariantMap pictures = postDetail(
        post("posted", {{"image_url", "https://a/i.jpg"}, {"image_urls", QVariantList{"https://a/1.jpg"}}}), now, {});
    EXPECT_EQ(pictures.value("media").toMap().value("gallery").toStringList(), QStringList({"https://a/1.jpg"}));

    const QVariantMap text = postDetail(post("posted", {{"content", ""}, {"description", "Only this"}}), now, {});
    EXPECT_EQ(text.value("content").toMap(), QVariantMap({{"text", "Only this"}}));

    const QVariantMap targets = postDetail(
        post("approved_scheduled", {{"platforms", QVariantList{"reddit", "facebook", "youtube", "quillmere"}},
                                    {"subreddit", "  R/cooking "},
                                    {"facebook_page_id", "12345"},
                                    {"hashtags", QVariantList{"spring", "#spring"}},
                                    {"attempt_count", 0}}),
        now, {});
    QStringList labels;
    for (const QVariant &chip : targets.value("platforms").toMap().value("chips").toList())
        labels << chip.toMap().value("label").toString();
    EXPECT_EQ(labels, QStringList({QString::fromUtf8("Reddit \u00b7 r/cooking"),
                                   QString::fromUtf8("Facebook \u00b7 Page 12345"), "Youtube", "Quillmere"}));
    EXPECT_EQ(targets.value("platforms").toMap().value("reddit").toString(), "Reddit target: r/cooking");
    EXPECT_EQ(targets.value("platforms").toMap().value("facebook").toString(), "Facebook target: Page 12345");
    EXPECT_EQ(targets.value("hashtags").toStringList(), QStringList({"#spring", "#spring"}));
    EXPECT_FALSE(targets.contains("details"));

    const QVariantMap live =
        postDetail(post("posted", {{"post_urls", QVariantList{"https://www.youtube.com/watch?v=1",
                                                              "https://example.org/x", "https://quillmere.app/feed/9"}},
                                   {"scheduling_mode", "auto"},
                                   {"attempt_count", 1}}),
                   now, {});
    const QVariantList links = live.value("links").toList();
    ASSERT_EQ(links.size(), 3);
    EXPECT_EQ(links[0].toMap().value("label").toString(), "View on YouTube");
    EXPECT_EQ(links[1].toMap().value("label").toString(), "View post");
    EXPECT_EQ(links[2].toMap().value("label").toString(), "View on Quillmere");
    // Each live link leads with its platform's icon: YouTube's outlined circled play, a
    // chain link for an unknown site, the app's own a filled circled play.
    EXPECT_EQ(links[0].toMap().value("icon").toString(), QString::fromUtf8("\uf144"));
    EXPECT_TRUE(links[0].toMap().value("outlined").toBool());
    EXPECT_EQ(links[1].toMap().value("icon").toString(), QString::fromUtf8("\uf0c1"));
    EXPECT_EQ(links[2].toMap().value("icon").toString(), QString::fromUtf8("\uf144"));
    EXPECT_FALSE(links[2].toMap().value("outlined").toBool());
    EXPECT_TRUE(linkIcon("Reddit").value("brand").toBool());
    QStringList rows;
    for (const QVariant &row : live.value("details").toList())
        rows << row.toMap().value("label").toString() + " " + row.toMap().value("value").toString();
    EXPECT_EQ(rows, QStringList({"Mode: auto", "Attempts: 1"}));
    for (const QVariant &chip : live.value("platforms").toMap().value("chips").toList())
        EXPECT_EQ(chip.toMap().value("iconTone").toString(), "green");
}

} // namespace
