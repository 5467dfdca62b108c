// The activity log of a turn: items merged by identity, the readable labels and
// plain details, the steps that only narrate a tool dropped, and the header words
// ("Thinking…", the present line, "Thought for", the "Worked for " summary).

#include "features/main/view/search_agent/thread/agent_activity_log.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

AnswerEventPtr call(const QString &name, const QString &status, const QString &exec = {},
                    std::optional<qint64> start = {}, std::optional<qint64> end = {}, QVariantMap args = {}) {
    auto c = std::make_shared<ToolCallEvent>(name, status);
    if (!exec.isEmpty())
        c->executionId = exec;
    c->startedAt = start;
    c->completedAt = end;
    if (!args.isEmpty())
        c->arguments = args;
    return c;
}

AnswerEventPtr step(qint64 n, const QString &tool, const QString &summary, const QString &status = "completed",
                    std::optional<qint64> start = {}, std::optional<qint64> end = {}) {
    ThinkingStep s;
    s.step = n;
    s.tool = tool;
    s.summary = summary;
    s.status = status;
    s.startedAt = start;
    s.completedAt = end;
    return makeEvent<ThinkingStepEvent>(s);
}

} // namespace

TEST(AgentActivityLogTest, ACallReportedTwiceIsOneItemAtItsFirstPlace) {
    const auto items =
        AgentActivityLog::buildItems({call("run_command", "running", "e1", 1000), step(1, "reasoning", "Hmm"),
                                      call("run_command", "completed", "e1", 1000, 4000)});
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items.at(0).id, QStringLiteral("tool_e1"));
    EXPECT_EQ(items.at(0).status, ActivityStatus::completed);
    EXPECT_EQ(items.at(0).durationMs, 3000);
    EXPECT_TRUE(items.at(1).reasoning);
}

TEST(AgentActivityLogTest, InternalAndNarratingStepsAreDropped) {
    const auto items =
        AgentActivityLog::buildItems({step(1, "llm", "x"), step(2, "summary", "x"), step(3, "context", "x"),
                                      step(4, "", "Run command now"), step(5, "run_command", "Something"),
                                      step(6, "reasoning", "run command thoughts"), call("run_command", "completed")});
    QStringList ids;
    for (const auto &i : items)
        ids.append(i.id);
    EXPECT_EQ(ids, (QStringList{"step_6", "tool_run_command"}));
    // Without tool calls nothing is dropped.
    EXPECT_EQ(AgentActivityLog::buildItems({step(4, "", "Run command now")}).size(), 1);
}

TEST(AgentActivityLogTest, LabelsDetailsAndStatuses) {
    EXPECT_EQ(AgentActivityLog::callWords("local_files", QVariantMap{{"action", " MKDIR "}}), "Creating a folder");
    EXPECT_EQ(AgentActivityLog::callWords("mcp_call", QVariantMap{{"app", "google_drive"}}), "Using google drive");
    EXPECT_EQ(AgentActivityLog::callWords("mcp_call", std::nullopt), "Using an app");
    EXPECT_EQ(AgentActivityLog::readableStepLabel("web_search", "web_search"), "Searching the web");
    EXPECT_EQ(AgentActivityLog::readableStepLabel("Looking around", "web_search"), "Looking around");

    struct Case {
        QString text;
        QString plain;
    };
    const QList<Case> details = {
        {"{'success': True, 'error': 'x y'}", ""},
        {"{'success': False, 'error': 'Disk is full'}", "Disk is full"},
        {"{\"success\": false, \"message\": \"oops\"}", "This step didn't work."},
        {"plain words", "plain words"},
    };
    for (const Case &c : details)
        EXPECT_EQ(AgentActivityLog::plainDetail(c.text), c.plain) << c.text.toStdString();

    EXPECT_EQ(AgentActivityLog::parseStatus("SKIPPED"), ActivityStatus::orphaned);
    EXPECT_EQ(AgentActivityLog::parseStatus("whatever"), ActivityStatus::running);
    EXPECT_EQ(AgentActivityLog::failureLine("{'success': False, 'message': 'No such file here'}"),
              "This did not work: No such file here.");
    EXPECT_EQ(AgentActivityLog::failureLine(QString()), "This step didn't work.");
}

TEST(AgentActivityLogTest, DurationsOfStepsAndCallsWithEqualTimes) {
    const auto items = AgentActivityLog::buildItems(
        {step(1, "reasoning", "a", "completed", 5, 5), call("read", "completed", {}, 5, 5)});
    EXPECT_FALSE(items.at(0).durationMs.has_value());
    EXPECT_EQ(items.at(1).durationMs, 0);
}

TEST(AgentActivityLogTest, HeaderWords) {
    const auto reasoning = AgentActivityLog::buildItems({step(1, "reasoning", "thinking", "running")});
    EXPECT_EQ(AgentActivityLog::liveText(reasoning), QStringLiteral("Thinking…"));
    const auto searching = AgentActivityLog::buildItems({call("web_search", "running")});
    EXPECT_EQ(AgentActivityLog::liveText(searching), QStringLiteral("Searching the web"));

    // Thought labels by the longest duration.
    struct Case {
        qint64 ms;
        QString label;
    };
    for (const Case &c : QList<Case>{{12'400, "Thought for 12s"},
                                     {300, "Thought for 1s"},
                                     {125'000, "Thought for 2m 05s"},
                                     {3'600'000, "Thought for 59m 59s"},
                                     {3'600'001, "Thought process"}}) {
        const auto items = AgentActivityLog::buildItems({step(1, "reasoning", "t", "completed", 0, c.ms)});
        EXPECT_EQ(AgentActivityLog::closedText(items, std::nullopt, true, {}), c.label) << c.ms;
    }

    // The summary gains the wall time once the turn has finished.
    const auto work = AgentActivityLog::buildItems({call("read", "completed", "r1", 1000, 46'000)});
    EXPECT_FALSE(AgentActivityLog::closedText(work, std::nullopt, false, {}).startsWith("Worked for "));
    EXPECT_TRUE(AgentActivityLog::closedText(work, std::nullopt, true, {}).startsWith("Worked for 45s"));
    // A tool still making its media reads as ongoing work.
    const auto making = AgentActivityLog::buildItems({call("generate_image", "completed", "img")});
    EXPECT_EQ(AgentActivityLog::closedText(making, std::nullopt, true, {QStringLiteral("tool_img")}),
              AgentActivityLog::presentLine(making.at(0)));
}

TEST(AgentActivityLogTest, AStoppedTurnTurnsItsRunningStepsIntoStoppedRows) {
    const auto items = AgentActivityLog::buildItems(
        {call("read", "running", "a"), call("write", "failed", "b"), step(1, "reasoning", "r", "running")});
    const auto stopped = AgentActivityLog::stoppedWithTurn(items);
    EXPECT_EQ(stopped.at(0).asTool(true).status, QStringLiteral("stopped"));
    EXPECT_EQ(stopped.at(1).asTool(true).status, QStringLiteral("error"));
    EXPECT_EQ(stopped.at(2).status, ActivityStatus::running);
    // A running item of a block that is not live reads as done, and as pending while its media is made.
    EXPECT_EQ(items.at(0).asTool(true).status, QStringLiteral("done"));
    EXPECT_EQ(items.at(0).asTool(true, true).status, QStringLiteral("pending"));
}
