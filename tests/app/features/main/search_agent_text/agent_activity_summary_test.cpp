#include "features/main/view/search_agent/text/agent_activity_summary.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

ActivityTool tool(const QString &name, const QString &status = QStringLiteral("done"), const QVariant &args = {},
                  const QVariant &result = {}, const QString &label = {}) {
    return {name, status, args, result, label};
}

QVariantMap args(std::initializer_list<std::pair<QString, QVariant>> entries) {
    QVariantMap map;
    for (const auto &[k, v] : entries)
        map.insert(k, v);
    return map;
}

} // namespace

TEST(StepWording, KindsAndVerbsFollowTheToolName) {
    struct Case {
        const char *name;
        StepKind kind;
        ActivityVerb verb;
    };
    const Case cases[] = {
        {"web_search", StepKind::webSearch, ActivityVerb::searched},
        {"Google_Search", StepKind::webSearch, ActivityVerb::searched},
        {"read_page", StepKind::webPage, ActivityVerb::page},
        {"read_file", StepKind::file, ActivityVerb::read},
        {"use_skill", StepKind::other, ActivityVerb::skill},
        {"upload_video", StepKind::other, ActivityVerb::published},
        {"recall_memory", StepKind::other, ActivityVerb::searched},
        {"get_history", StepKind::other, ActivityVerb::read},
        {"generate_music", StepKind::other, ActivityVerb::music},
        {"render_video", StepKind::other, ActivityVerb::generated},
        {"board_add_card", StepKind::other, ActivityVerb::edited},
        {"readme", StepKind::other, ActivityVerb::used},
        {"", StepKind::other, ActivityVerb::used},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(stepKind(QString::fromUtf8(c.name)), c.kind) << c.name;
        EXPECT_EQ(classifyTool(QString::fromUtf8(c.name)), c.verb) << c.name;
    }
}

TEST(StepWording, PastTenseTurnsTheFirstWord) {
    struct Case {
        const char *phrase;
        const char *past;
    };
    const Case cases[] = {
        {"Searching\u2026", "Searched"},
        {"Reading the docs\u2026", "Read the docs\u2026"},
        {"planning the week", "Planned the week"},
        {"Composing a song", "Composed a song"},
        {"Writing code", "Wrote code"},
        {"Running  tests", "Ran  tests"},
        {"  PUBLISHING ", "Prepared a post"},
        {"Pondering life", "Pondering life"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pastTense(QString::fromUtf8(c.phrase)), QString::fromUtf8(c.past)) << c.phrase;
}

TEST(StepWording, StepLinesNameWhatTheStepActedOn) {
    struct Case {
        ActivityTool step;
        const char *wording;
        const char *line;
    };
    const QString longQuery(100, QLatin1Char('q'));
    const Case cases[] = {
        {tool("web_search", "pending", args({{"query", "cats"}})), "", "Searching the web \u00B7 \"cats\""},
        {tool("web_search", "done", args({{"q", " dogs "}})), "", "Searched the web \u00B7 \"dogs\""},
        {tool("read_page", "done", args({{"url", "https://www.example.org:8080/a"}}),
              QStringLiteral("{\"title\": \"Example page\"}")),
         "", "Read \u00B7 Example page"},
        {tool("read_page", "error", args({{"url", "https://www.example.org/a"}})), "", "Reading \u00B7 example.org"},
        {tool("read_file", "done", args({{"path", "/home/me/1700000000123_deadbeef_report.pdf"}})), "",
         "Read \u00B7 report.pdf"},
        {tool("read_file", "done", args({{"url", "https://x.org/files/"}})), "", "Read \u00B7 Document"},
        {tool("board_add_card", "done", {}, {}, QStringLiteral("Adding a card \u00B7 Launch")), "",
         "Added a card \u00B7 Launch"},
        {tool("shell", "stopped", args({{"command", "ls -la"}})), "Running a command",
         "Running a command \u00B7 ls -la"},
        {tool("mystery", "done"), "", "Worked"},
        {tool("mystery", "pending"), "", "Working"},
        {tool("mystery", "done", {}, {}, QStringLiteral("Checking  \u2192  details")), "", "Checked"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(stepLine(c.step, QString::fromUtf8(c.wording)), QString::fromUtf8(c.line)) << c.line;
    const auto subject = stepSubject(tool("web_search", "done", args({{"query", longQuery}})));
    EXPECT_EQ(subject.first.size(), 82);
    EXPECT_TRUE(subject.first.endsWith(QString::fromUtf8("q\u2026\"")));
    EXPECT_EQ(subject.second, longQuery);
}

TEST(StepWording, OpenedStepsShowLinesAndLinks) {
    QVariantList results;
    for (int i = 0; i < 9; ++i)
        results.append(
            args({{"url", QStringLiteral("https://site%1.org/x").arg(i)}, {"title", QStringLiteral("T%1").arg(i)}}));
    results.insert(0, args({{"url", "ftp://nope"}, {"title", "skipped"}}));
    StepDetail d = stepDetail(tool("web_search", "done", args({{"query", "x"}}), args({{"results", results}})));
    EXPECT_EQ(d.lines, QStringList{"\"x\""});
    ASSERT_EQ(d.links.size(), 8);
    EXPECT_EQ(d.links.first(), (StepLink{"T0", "https://site0.org/x"}));

    d = stepDetail(tool("web_search", "done", args({{"query", "x"}}), QStringLiteral("{\"organic\": []}")));
    EXPECT_EQ(d.lines, (QStringList{"\"x\"", "No results came back."}));
    d = stepDetail(tool("web_search", "error", args({{"query", "x"}})));
    EXPECT_EQ(d.lines, QStringList{"\"x\""});

    d = stepDetail(tool("read_page", "done", args({{"url", "https://www.example.org/a"}})));
    ASSERT_EQ(d.links.size(), 1);
    EXPECT_EQ(d.links.first().label, "example.org/a");

    d = stepDetail(tool("read_file", "done", args({{"path", "notes.pdf"}}), QStringLiteral("{\"pages\": 3}")));
    EXPECT_EQ(d.lines, QStringList{QString::fromUtf8("notes.pdf \u00B7 3 pages")});
    d = stepDetail(tool("read_file", "done", args({{"path", "a.pdf"}}), args({{"pages", QVariantList{1}}})));
    EXPECT_EQ(d.lines, QStringList{QString::fromUtf8("a.pdf \u00B7 1 page")});

    // Field lines: one per label, the first argument wins.
    d = stepDetail(tool("do_thing", "done", args({{"Path", "/a"}, {"file", "/b"}, {"count", 2.0}, {"flag", true}}),
                        args({{"result", 2.0}})));
    EXPECT_EQ(d.lines, (QStringList{"File: /a", "Result: 2"}));
    d = stepDetail(tool("do_thing", "done", {}, QStringLiteral("{\"data\": {\"matches\": [1]}}")));
    EXPECT_EQ(d.lines, QStringList{"1 match"});
    d = stepDetail(tool("do_thing", "done", {}, QStringLiteral("plain   words\nhere")));
    EXPECT_EQ(d.lines, QStringList{"Result: plain words here"});
    d = stepDetail(tool("do_thing", "done", {}, QStringLiteral("{broken json")));
    EXPECT_EQ(d.lines, QStringList{"Done."});
    d = stepDetail(tool("do_thing", "error", args({{"cmd", "x"}}), QStringLiteral("boom")));
    EXPECT_EQ(d.lines, QStringList{"Command: x"});
}

TEST(TurnSummary, CountsWhatRanInVerbOrder) {
    struct Case {
        QList<ActivityTool> steps;
        ActivitySummary summary;
    };
    const auto search = [](const char *q) {
        return tool("web_search", "done", args({{"query", QString::fromUtf8(q)}}));
    };
    const Case cases[] = {
        {{}, {}},
        {{tool("post", "done", {}, QStringLiteral("{\"declined\": true}")),
          tool("x", "done", {}, args({{"needs_approval", args({{"a", 1}})}}))},
         {}},
        {{tool("publish_post")}, {"Prepared a post", 0, 1}},
        {{tool("publish_post"), tool("publish_post")}, {"Prepared 2 posts", 0, 2}},
        {{search("a"), search("A"), search("b")}, {"Ran 2 searches", 0, 3}},
        {{tool("mystery"), tool("mystery")}, {"Used 2 tools", 0, 2}},
        // A failed step is told as failed, never as done.
        {{tool("use_skill"), search("a"), tool("read_page", "error", args({{"url", "https://a.org"}})),
          tool("generate_image"), tool("board_add_card")},
         {QString::fromUtf8("Ran 1 search, generated 1 image, made 1 edit, \u2026; 1 step failed"), 1, 5}},
        {{tool("read_page", "error", args({{"url", "https://a.org"}}))}, {"1 step failed", 1, 1}},
        {{search("a"), tool("web_search", "error", args({{"query", "b"}})),
          tool("web_search", "error", args({{"query", "c"}}))},
         {"Ran 1 search; 2 steps failed", 2, 3}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(summariseActivity(c.steps), c.summary) << summariseActivity(c.steps).toString().toStdString();
    EXPECT_EQ(ActivitySummary({"x", 1, 2}).toString(), "ActivitySummary(x, failed: 1, total: 2)");
}

TEST(TurnSummary, TheWorkedForLineAndItsClock) {
    const QList<ActivityTool> steps = {tool("read_page", "done", args({{"url", "https://a.org"}}))};
    EXPECT_EQ(workSummaryText(steps, 65000), QString::fromUtf8("Worked for 1m 05s \u00B7 read 1 page"));
    EXPECT_EQ(workSummaryText(steps, std::nullopt), "Read 1 page");
    EXPECT_EQ(workSummaryText({}, 5000), "");

    struct Clock {
        double ms;
        const char *text;
    };
    for (const Clock &c : {Clock{400, "1s"}, Clock{59500, "1m 00s"}, Clock{61000, "1m 01s"},
                           Clock{62 * 60000 + 5000, "62m 05s"}, Clock{0, "1s"}})
        EXPECT_EQ(workClock(c.ms), QString::fromUtf8(c.text)) << c.ms;
}

TEST(TurnSummary, WallTimeRunsFromTheTurnStartToTheLastStamp) {
    const QList<StampedBlock> blocks = {{1000, 2000, 500}, {3000, 4000, std::nullopt}, {9000, 10000, std::nullopt}};
    EXPECT_EQ(workedWallMs(blocks, 2), 3500.0);
    EXPECT_EQ(workedWallMs(blocks, 99), 9500.0);
    EXPECT_EQ(workedWallMs(blocks, 0), std::nullopt);
    EXPECT_EQ(workedWallMs({{1000, 2000, std::nullopt}}, 1), 1000.0);
    EXPECT_EQ(workedWallMs({{1, 3600001, std::nullopt}}, 1), 3600000.0);
    EXPECT_EQ(workedWallMs({{1, 3600002, std::nullopt}}, 1), std::nullopt);
    EXPECT_EQ(workedWallMs({{5000, std::nullopt, 6000}}, 1), std::nullopt);
    EXPECT_EQ(workedWallMs({{-5, std::nan(""), std::nullopt}}, 1), std::nullopt);
}

TEST(StepWording, FileNamesAndSkippedSteps) {
    EXPECT_EQ(withoutUploadPrefix("1700000000123_deadbeef_a.png"), "a.png");
    EXPECT_EQ(withoutUploadPrefix("1700000000123_a.png"), "a.png");
    EXPECT_EQ(withoutUploadPrefix("123_a.png"), "123_a.png");
    EXPECT_EQ(attachmentFileName("https://x.org/f/My%20File.pdf?x=1"), "My File.pdf");
    EXPECT_EQ(attachmentFileName("/home/me/"), "Document");
    EXPECT_TRUE(didNotRun(tool("x", "done", {}, QStringLiteral("{\"awaiting_approval\": true}"))));
    EXPECT_FALSE(didNotRun(tool("x", "done", {}, QStringLiteral("{\"declined\": \"yes\"}"))));
}
