// The posting calendar's records read from calendar rows: defaults, text forms, the
// lists that must hold texts only, the publish time's forms and the post addresses.

#include "models/publishing/calendar_rows.h"
#include "models/publishing/content_plan.h"
#include "models/publishing/scheduled_post.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

TEST(ContentPlanRecord, AnEmptyRowTakesEveryDefault) {
    const ContentPlan plan = ContentPlan::fromJson({});
    EXPECT_EQ(plan.planId, "");
    EXPECT_EQ(plan.brief, "");
    EXPECT_EQ(plan.contentType, "image");
    EXPECT_TRUE(plan.platforms.isEmpty());
    EXPECT_EQ(plan.scheduledDate, "");
    EXPECT_EQ(plan.preferredPublishTime, std::nullopt);
    EXPECT_EQ(plan.status, "planned");
    EXPECT_TRUE(plan.tags.isEmpty());
    EXPECT_FALSE(plan.autoApprove);
    EXPECT_EQ(plan.lastError, std::nullopt);
    EXPECT_TRUE(plan.isPlanned());
    EXPECT_TRUE(plan.isEditable());
}

TEST(ContentPlanRecord, ValuesAreReadInTheirTextFormAndOnlyTrueApprovesAutomatically) {
    struct Case {
        const char *name;
        QVariantMap row;
        std::function<bool(const ContentPlan &)> holds;
    };
    const Case cases[] = {
        {"a number id", {{"plan_id", 42}}, [](const ContentPlan &p) { return p.planId == "42"; }},
        {"a number time",
         {{"preferred_publish_time", 930}},
         [](const ContentPlan &p) { return p.preferredPublishTime == QString("930"); }},
        {"auto approve as text", {{"auto_approve", "true"}}, [](const ContentPlan &p) { return !p.autoApprove; }},
        {"auto approve as 1", {{"auto_approve", 1}}, [](const ContentPlan &p) { return !p.autoApprove; }},
        {"auto approve true", {{"auto_approve", true}}, [](const ContentPlan &p) { return p.autoApprove; }},
        {"null platforms",
         {{"platforms", QVariant::fromValue(nullptr)}},
         [](const ContentPlan &p) { return p.platforms.isEmpty(); }},
        {"an empty last error is present",
         {{"last_error", ""}},
         [](const ContentPlan &p) { return p.lastError == QString(); }},
        {"Planned with a capital",
         {{"status", "Planned"}},
         [](const ContentPlan &p) { return !p.isPlanned() && !p.isEditable() && !p.isFailed() && !p.isPaused(); }},
        {"generated is read-only", {{"status", "generated"}}, [](const ContentPlan &p) { return !p.isEditable(); }},
        {"failed is editable",
         {{"status", "failed"}},
         [](const ContentPlan &p) { return p.isFailed() && p.isEditable(); }},
        {"paused is editable",
         {{"status", "paused"}},
         [](const ContentPlan &p) { return p.isPaused() && p.isEditable(); }},
    };
    for (const Case &c : cases)
        EXPECT_TRUE(c.holds(ContentPlan::fromJson(c.row))) << c.name;
}

TEST(ContentPlanRecord, ListsThatAreNotTextsFailTheRow) {
    for (const QVariantMap &row : {QVariantMap{{"platforms", QVariantList{"x", 3}}}, QVariantMap{{"tags", "spring"}},
                                   QVariantMap{{"tags", QVariantList{QVariantMap{}}}}})
        EXPECT_THROW(ContentPlan::fromJson(row), CalendarRowError);
}

TEST(ScheduledPostRecord, DefaultsGettersAndCounts) {
    const ScheduledPost bare = ScheduledPost::fromJson({});
    EXPECT_EQ(bare.status, "unknown");
    EXPECT_EQ(bare.contentType, "text");
    EXPECT_FALSE(bare.isPending() || bare.isPublished() || bare.hasFailed() || bare.isCancelled());
    EXPECT_EQ(bare.publishAtUtc, std::nullopt);
    EXPECT_TRUE(ScheduledPost::fromJson({{"status", "failed_permanent"}}).hasFailed());
    EXPECT_TRUE(ScheduledPost::fromJson({{"status", "error"}}).hasFailed());
    EXPECT_TRUE(ScheduledPost::fromJson({{"status", "approved_scheduled"}}).isPending());
    EXPECT_EQ(ScheduledPost::fromJson({{"attempt_count", 2.7}}).attemptCount, 2);
    EXPECT_THROW(ScheduledPost::fromJson({{"attempt_count", "2"}}), CalendarRowError);
    EXPECT_THROW(ScheduledPost::fromJson({{"platforms", QVariantList{"x", 3}}}), CalendarRowError);
    EXPECT_THROW(ScheduledPost::fromJson({{"hashtags", QVariantList{true}}}), CalendarRowError);
    EXPECT_THROW(ScheduledPost::fromJson({{"image_urls", "https://a"}}), CalendarRowError);
}

TEST(ScheduledPostRecord, ThePublishTimeTakesItsForms) {
    struct Case {
        const char *name;
        QVariant value;
        std::optional<QDateTime> at;
    };
    const QDateTime utc(QDate(2025, 3, 7), QTime(9, 30), Qt::UTC);
    const Case cases[] = {
        {"zoned text", "2025-03-07T09:30:00Z", utc},
        {"offset text", "2025-03-07T10:30:00+01:00", utc},
        {"local text", "2025-03-07T09:30:00", QDateTime(QDate(2025, 3, 7), QTime(9, 30))},
        {"a time value", utc, utc},
        {"not a time", "soon", std::nullopt},
        {"null", QVariant::fromValue(nullptr), std::nullopt},
    };
    for (const Case &c : cases) {
        const auto read = ScheduledPost::fromJson({{"publish_at_utc", c.value}}).publishAtUtc;
        ASSERT_EQ(read.has_value(), c.at.has_value()) << c.name;
        if (read) {
            EXPECT_EQ(read->toMSecsSinceEpoch(), c.at->toMSecsSinceEpoch()) << c.name;
        }
    }
}

TEST(ScheduledPostRecord, PostAddressesTakeTextsAndTheFirstKeyOfEachMap) {
    const QVariantList urls{"https://x.com/1",
                            "",
                            QVariantMap{{"permalink", "https://ig/2"}},
                            QVariantMap{{"url", QVariant::fromValue(nullptr)}, {"link", "https://l/3"}},
                            QVariantMap{{"title", "none of the three"}},
                            7};
    EXPECT_EQ(ScheduledPost::parsePostUrls(urls), QStringList({"https://x.com/1", "https://ig/2", "https://l/3"}));
    EXPECT_TRUE(ScheduledPost::parsePostUrls("https://x.com/1").isEmpty());
}

} // namespace
