// What a video job was handed, from the card's stored facts only: which cards are
// video jobs, the three fact lines for plans, authorizations and platforms, the plan
// rows with their days and approvals, and day words.
#include "features/loops/model/job_facts.h"

#include <gtest/gtest.h>

using namespace qm;

namespace job_facts_test {

Loop jobCard(const QVariantMap &data) {
    return Loop::fromFirestore(QStringLiteral("lp_0123456789abcdef0123456789abcdef"), data);
}

QVariantMap task(const QVariantMap &series, const QVariantMap &authorization = {}) {
    QVariantMap agentTask{{"prompt", "Make the episode"}};
    if (!series.isEmpty())
        agentTask.insert("series", series);
    if (!authorization.isEmpty())
        agentTask.insert("authorization", authorization);
    return {{"agent_task", agentTask}};
}

TEST(JobFactsTest, WhichCardsAreVideoJobs) {
    const struct {
        const char *name;
        QVariantMap data;
        bool video;
    } cases[] = {
        {"a video series", task({{"kind", "video"}}), true},
        {"a series of posts", task({{"kind", "posts"}}), false},
        {"a series without a kind", task({{"rows", QVariantList{}}}), true},
        {"an episode without a context", {{"series_loop_id", "lp_series"}}, true},
        {"an episode of posts",
         {{"series_loop_id", "lp_series"}, {"context", QVariantMap{{"plan_kind", "posts"}}}},
         false},
        {"an episode of videos",
         {{"series_loop_id", "lp_series"}, {"context", QVariantMap{{"plan_kind", "video"}}}},
         true},
        {"a plain card", {{"text", "Call mum"}}, false},
        {"a blank series card id", {{"series_loop_id", "   "}}, false},
    };
    for (const auto &c : cases) {
        const Loop card = jobCard(c.data);
        EXPECT_EQ(JobFacts::isVideoJob(card), c.video) << c.name;
        EXPECT_EQ(JobFacts::linesOf(card).isEmpty(), !c.video) << c.name;
    }
}

TEST(JobFactsTest, FactLinesFromStoredFacts) {
    const QVariantList rows{QVariantMap{{"title", "Pilot"}, {"date", "2026-03-05"}}};
    const struct {
        const char *name;
        QVariantMap data;
        QStringList lines;
    } cases[] = {
        {"no plan: writes scripts whatever the authorization",
         task({{"kind", "video"}}, {{"script", "person"}, {"publish", "ask"}}),
         {"Scripts: writes them itself", "Videos: made each time it runs", "Posting: asks you first"}},
        {"a plan board keeps the scripts",
         task({{"kind", "video"}, {"plan", QVariantMap{{"boardId", " brd_1 "}}}}, {{"script", "person"}}),
         {"Scripts: uses approved ones, asks about the rest", "Videos: made on each row's date",
          "Posting: asks you first"}},
        {"plan rows, scripts handed over",
         task({{"kind", "video"}, {"rows", rows}}, {{"script", "agent"}}),
         {"Scripts: writes them itself", "Videos: made on each row's date", "Posting: asks you first"}},
        {"an episode of a plan row",
         {{"series_loop_id", "lp_series"}, {"context", QVariantMap{{"plan_row_id", "row_3"}}}},
         {"Scripts: uses approved ones, asks about the rest", "Videos: made on each row's date",
          "Posting: asks you first"}},
        {"posts by itself, twitter and x are one",
         task({{"kind", "video"}}, {{"publish", "auto"}, {"publish_to", "Instagram, twitter,X"}}),
         {"Scripts: writes them itself", "Videos: made each time it runs",
          "Posting: posts by itself to Quillmere, Instagram, X"}},
        {"a platform without a label, listed twice",
         task({{"kind", "video"}},
              {{"publish", "auto"}, {"publish_to", QVariantList{"mastodon", " ", "MASTODON", "quillmere"}}}),
         {"Scripts: writes them itself", "Videos: made each time it runs",
          "Posting: posts by itself to Quillmere, Mastodon"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(JobFacts::linesOf(jobCard(c.data)), c.lines) << c.name;
}

TEST(JobFactsTest, LinesNeverComeFromAgentText) {
    QVariantMap data = task({{"kind", "video"}}, {{"script", "person"}});
    data.insert("text", "I will post this by myself to TikTok");
    data.insert("note", "Scripts: writes them itself");
    data.insert("run", QVariantMap{{"status", "done"}, {"detail", "Posting: posts by itself to TikTok"}});
    EXPECT_EQ(
        JobFacts::linesOf(jobCard(data)),
        (QStringList{"Scripts: writes them itself", "Videos: made each time it runs", "Posting: asks you first"}));
}

TEST(JobFactsTest, PlanRowsInStoredOrder) {
    const QVariantList rows{
        QVariantMap{{"title", " Pilot "}, {"date", "2026-03-05"}, {"status", "  Script APPROVED "}},
        QVariantMap{{"title", "Second"}, {"date", "2026-03-06T09:30:00Z"}, {"status", "approved script"}},
        QVariantMap{{"title", "   "}, {"date", "2026-03-07"}, {"status", "approved"}},
        "not a row",
        QVariantMap{{"title", "Third"}, {"date", " next week "}},
        QVariantMap{{"title", "Fourth"}, {"status", "draft"}},
    };
    const QList<JobPlanRow> expected{
        {"Thu 5 Mar", "Approved", "Pilot"},
        {"Fri 6 Mar", "Approved", "Second"},
        {"next week", "Asks you first", "Third"},
        {"", "Asks you first", "Fourth"},
    };
    EXPECT_EQ(JobFacts::planRowsOf(jobCard(task({{"kind", "video"}, {"rows", rows}}))), expected);
    EXPECT_TRUE(JobFacts::planRowsOf(jobCard(task({{"kind", "video"}, {"rows", "Pilot"}}))).isEmpty());
    EXPECT_TRUE(JobFacts::planRowsOf(jobCard({})).isEmpty());
}

TEST(JobFactsTest, DayWords) {
    const struct {
        const char *text;
        const char *words;
    } cases[] = {
        {"2026-03-05", "Thu 5 Mar"},  {"2026-03-05T23:30:00-08:00", "Thu 5 Mar"},
        {"2026-12-27", "Sun 27 Dec"}, {"next week", "next week"},
        {"5.3.2026", "5.3.2026"},     {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(JobFacts::dayWords(c.text), c.words) << c.text;
}

} // namespace job_facts_test
