#include "services/agent/turn/step_labels.h"

#include "services/agent/loop/turn_stopped.h"
#include "services/requests/review_media.h"

#include <gtest/gtest.h>

using namespace qm;

TEST(StepLabels, LabelTable) {
    const std::pair<const char *, const char *> table[] = {
        {"bash", "Bash"},
        {"python", "Python"},
        {"read", "Read"},
        {"write", "Write"},
        {"edit", "Edit"},
        {"glob", "Glob"},
        {"grep", "Grep"},
        {"list_dir", "List"},
        {"file_op", "Files"},
        {"workspace_info", "Workspace"},
        {"web_search", "Search"},
        {"fetch_page", "Fetch"},
        {"browse", "Browser"},
        {"open_editor", "Open editor"},
        {"ask_editor", "Editor"},
        {"check_editor", "Checking"},
        {"stop_editor", "Stopping"},
        {"manage_tasks", "Plan"},
        {"task", "Sub-agent"},
        {"code", "Coding"},
        {"delegate", ""},
        {"mcp_call", "MCP"},
        {"mcp_tools", "MCP tools"},
        {"read_skill", "Skill"},
        {"list_blocks", "Blocks"},
        {"save_block", "Save block"},
        {"render_composition", "Render"},
        {"export_project", "Export"},
        {"hyperframes_add", "Install block"},
        {"record_app_demo", "Record demo"},
        {"whatsapp", "WhatsApp"},
        {"draft_post", "Drafting post"},
        {"ads_management", "Ads"},
        {"linkedin_sponsor_browser", "LinkedIn"},
        {"made_up_tool", "made_up_tool"},
    };
    for (const auto &[tool, label] : table)
        EXPECT_EQ(StepLabels::label(tool), QString::fromUtf8(label)) << tool;
}

TEST(StepLabels, SubjectTable) {
    struct Case {
        const char *tool;
        QVariantMap input;
        QString subject;
    };
    const Case cases[] = {
        {"bash", {{"command", "  ls -la  "}}, "ls -la"},
        {"python", {{"code", "\n print(1)\nprint(2)"}}, "print(1)"},
        {"read", {{"path", "C:\\Users\\ann\\notes\\todo.md"}}, "\u2026/ann/notes/todo.md"},
        {"read", {{"path", "ann/notes/todo.md"}}, "ann/notes/todo.md"},
        {"glob", {{"pattern", "*.md"}}, "*.md"},
        {"grep", {{"query", "TODO"}, {"path", "/a/b/c/d"}}, "TODO in \u2026/b/c/d"},
        {"grep", {{"query", "TODO"}}, "TODO"},
        {"ask_editor", {{"editor", "board"}, {"message", "make a plan"}}, "board \u00b7 make a plan"},
        {"ask_editor", {}, "\u00b7"},
        {"mcp_call", {}, " \u00b7 "},
        {"mcp_call", {{"app", "notion"}, {"tool", "search"}}, "notion \u00b7 search"},
        {"task", {{"action", "start"}}, "start"},
        {"code", {{"brief", ""}, {"project", "site"}}, "site"},
        {"notify_user", {{"title", "Done"}}, "Done"},
        {"render_composition", {{"name", "intro"}}, "intro"},
        {"draft_post", {{"platforms", QVariantList{"x", "linkedin"}}}, "x, linkedin"},
        {"draft_post", {{"platforms", "x"}}, ""},
        {"whatsapp", {{"action", "send"}, {"query", "Mum"}}, "send \u00b7 Mum"},
        {"whatsapp", {{"chat", "Mum"}}, "Mum"},
        {"ads_management", {{"action", "list_adsets"}}, "your campaigns"},
        {"ads_management", {{"action", "set_budget"}}, "the budget"},
        {"ads_management", {{"action", "other"}}, ""},
        {"linkedin_sponsor_browser", {{"step", " Approve "}}, "approving it as you"},
        {"made_up_tool", {{"x", 1}}, ""},
        {"bash", {{"command", QString(130, 'c')}}, QString(120, 'c') + "\u2026"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StepLabels::subject(c.tool, c.input), c.subject) << c.tool;
    EXPECT_EQ(StepLabels::summary("read", {{"path", "/a"}}), "Read \u00b7 /a");
    EXPECT_EQ(StepLabels::summary("read", {}), "Read");
}

TEST(StepLabels, InputBlocks) {
    struct Case {
        const char *tool;
        QVariantMap input;
        QString block;
    };
    const Case cases[] = {
        {"bash", {{"command", "a\nb"}}, "  a\n  b"},
        {"python", {{"code", "print(1)"}}, "  print(1)"},
        {"edit", {{"old_string", "x\ny"}, {"new_string", "z"}}, "  - x\n  - y\n  + z"},
        {"read", {{"path", "/a"}, {"offset", 40}}, "  /a  (from line 40)"},
        {"read", {{"path", "/a"}}, "  /a"},
        {"grep", {{"query", "q"}, {"path", "/p"}, {"pattern", "*.md"}}, "  q\n  in /p  matching *.md"},
        {"glob", {{"pattern", "*.md"}, {"path", "/p"}}, "  *.md\n  under /p"},
        {"web_search", {{"query", "q"}}, "  q"},
        {"task", {{"action", "start"}, {"task_id", "t1"}}, "  start  t1"},
        {"code", {{"project", "site"}, {"brief", " "}, {"session", "s1"}}, "  project: site\n  session: s1"},
        {"manage_tasks", {{"tasks", QVariantList{}}}, ""},
        {"made_up_tool", {}, ""},
        {"made_up_tool",
         {{"a", 1}, {"b", QVariantMap{{"c", true}}}},
         "  {\n    \"a\": 1,\n    \"b\": {\n      \"c\": true\n    }\n  }"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StepLabels::inBlock(c.tool, c.input), c.block) << c.tool;
    const QString longInput = StepLabels::inBlock("write", {{"content", QString(2010, 'w')}});
    EXPECT_EQ(longInput, "  " + QString(2000, 'w') + "\n    ... 10 more characters");
}

TEST(StepLabels, OutputBlocks) {
    struct Case {
        const char *tool;
        std::optional<QVariantMap> result;
        QString block;
    };
    const Case cases[] = {
        {"bash", std::nullopt, ""},
        {"bash", QVariantMap{{"exitCode", 0}, {"stdout", ""}, {"stderr", ""}}, "exit 0\n  (no output)"},
        {"bash", QVariantMap{{"success", false}, {"exitCode", 2}, {"stdout", " out "}, {"stderr", "bad\nworse"}},
         "exit 2\n  out\nstderr\n  bad\n  worse"},
        {"python", QVariantMap{{"stdout", "x"}}, "exit ?\n  x"},
        {"read", QVariantMap{{"success", false}}, "Failed\n  no reason given"},
        {"write", QVariantMap{{"success", false}, {"error", "disk full"}}, "Failed\n  disk full"},
        {"read", QVariantMap{{"content", "a\nb"}}, "  a\n  b"},
        {"edit", QVariantMap{{"first_line", 12}}, "Replaced 1 at line 12"},
        {"write", QVariantMap{{"bytes", 40}}, "Wrote 40 bytes"},
        {"grep", QVariantMap{{"matches", QVariantList{QVariantMap{{"path", "/a"}, {"line", 3}, {"text", "hit"}}}}},
         "1 match\n  /a:3: hit"},
        {"glob",
         QVariantMap{{"count", 3},
                     {"matches", QVariantList{QVariantMap{{"relative", "a.md"}, {"path", "/x/a.md"}}, "b.md"}}},
         "3 matches\n  a.md\n  b.md"},
        {"glob", QVariantMap{{"count", 0}}, "0 matches"},
        {"list_dir",
         QVariantMap{
             {"entries", QVariantList{QVariantMap{{"name", "src"}, {"type", "dir"}}, QVariantMap{{"name", "a.txt"}}}}},
         "  [dir] src\n        a.txt"},
        {"web_search",
         QVariantMap{{"results", QVariantList{QVariantMap{{"title", "A"}, {"link", "https://a"}},
                                              QVariantMap{{"title", "B"}, {"url", "https://b"}}}}},
         "  A\n  https://a\n\n  B\n  https://b"},
        {"fetch_page", QVariantMap{{"text", "page"}}, "  page"},
        {"task",
         QVariantMap{{"recent", QVariantList{"looked", "wrote"}}, {"result", "done\nwell"}, {"error", " late "}},
         "  what it did:\n    \u2022 looked\n    \u2022 wrote\n\n  came back with:\n    done\n    well\n\n  problem: "
         "late"},
        {"code", QVariantMap{{"result", "ok"}}, "  came back with:\n    ok"},
        {"manage_tasks", QVariantMap{{"progress", "2/5 done"}, {"focus", "write intro"}},
         "  2/5 done  \u00b7  now: write intro"},
        {"made_up_tool", QVariantMap{{"ok", true}}, "  {\n    \"ok\": true\n  }"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StepLabels::outBlock(c.tool, c.result), c.block) << c.tool << " " << c.block.toStdString();

    // A long stdout is clipped at 3,000 with the note inside the indentation.
    const QString clipped = StepLabels::outBlock("bash", QVariantMap{{"exitCode", 0}, {"stdout", QString(3005, 'o')}});
    EXPECT_EQ(clipped, "exit 0\n  " + QString(3000, 'o') + "\n    ... 5 more characters");
    // Listings stay bounded: 25 matches, 50 entries, 6 results.
    QVariantList many;
    for (int i = 0; i < 60; ++i)
        many.append(QVariantMap{
            {"path", QString("/f%1").arg(i)}, {"name", QString("n%1").arg(i)}, {"title", "t"}, {"link", "l"}});
    EXPECT_EQ(StepLabels::outBlock("grep", QVariantMap{{"matches", many}}).count('\n'), 25);
    EXPECT_EQ(StepLabels::outBlock("list_dir", QVariantMap{{"entries", many}}).count('\n'), 49);
    EXPECT_EQ(StepLabels::outBlock("web_search", QVariantMap{{"results", many}}).count("  t\n"), 6);
}

TEST(StepLabels, Previews) {
    struct Case {
        const char *tool;
        std::optional<QVariantMap> result;
        std::optional<QString> preview;
    };
    const QString stderrLine(100, 'e');
    const Case cases[] = {
        {"bash", QVariantMap{{"stopped_by_user", true}}, TurnStopped::word()},
        {"bash", QVariantMap{{"stopped_by_user", true}, {"may_still_finish", true}}, TurnStopped::releasedStepWords()},
        {"bash", QVariantMap{{"not_run", true}, {"success", false}}, QString("Skipped for your new message")},
        {"bash", std::nullopt, std::nullopt},
        {"read", QVariantMap{{"success", false}}, QString("failed")},
        {"read", QVariantMap{{"success", false}, {"error", QString(250, 'x')}}, QString(200, 'x') + "\u2026"},
        {"bash", QVariantMap{{"success", false}, {"exitCode", 2}, {"stderr", stderrLine + "\nmore"}},
         "exit 2 \u00b7 " + QString(80, 'e') + "\u2026"},
        {"bash", QVariantMap{{"exitCode", 0}, {"stdout", ""}, {"stderr", ""}}, QString("exit 0")},
        {"python", QVariantMap{{"stdout", "  hello\nworld"}}, QString("exit 0 \u00b7 hello")},
        {"read", QVariantMap{{"total_lines", 42}}, QString("42 lines")},
        {"read", QVariantMap{}, QString("? lines")},
        {"code", QVariantMap{{"summary", "Built it"}, {"processes_killed", 2}, {"seconds", 30}},
         QString("Built it \u00b7 30s")},
        {"code", QVariantMap{{"restarted", true}, {"processes_killed", 2}, {"approvals_refused", 1}},
         QString("restarted \u00b7 2 process(es) stopped \u00b7 1 refused")},
        {"code", QVariantMap{}, QString("started")},
        {"edit", QVariantMap{{"replaced", 3}}, QString("replaced 3 at line ?")},
        {"write", QVariantMap{}, QString("? bytes")},
        {"grep", QVariantMap{{"count", 3}, {"truncated", true}}, QString("3 matches (truncated)")},
        {"glob", QVariantMap{{"count", 1}}, QString("1 match")},
        {"list_dir", QVariantMap{{"count", 7}}, QString("7 entries")},
        {"list_dir", QVariantMap{{"count", 1}}, QString("1 entry")},
        {"list_dir", QVariantMap{}, QString("0 entries")},
        {"web_search", QVariantMap{{"results", QVariantList{1, 2}}}, QString("2 results")},
        {"web_search", QVariantMap{{"results", QVariantList{1}}}, QString("1 result")},
        {"fetch_page", QVariantMap{{"content", "abcd"}}, QString("4 chars")},
        {"task", QVariantMap{{"task_id", "t1"}}, QString("t1")},
        {"task", QVariantMap{{"state", "running"}, {"task_id", "t1"}}, QString("running")},
        {"task", QVariantMap{}, QString("started")},
        {"made_up_tool", QVariantMap{{"ok", true}}, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StepLabels::preview(c.tool, c.result), c.preview) << c.tool;
}

TEST(StepLabels, ResearchBoardOutcomes) {
    struct Case {
        QVariantMap result;
        std::optional<QString> outcome;
    };
    const Case cases[] = {
        {{{"data", QVariantMap{{"needs_computer", true}, {"state", "written"}}}},
         QString("Not saved: no computer is on")},
        {{{"state", "written"}}, QString("On the board")},
        {{{"state", "written"}, {"title", " Bikes "}}, QString("On the board \u00b7 Bikes")},
        {{{"data", QVariantMap{{"state", "writing"}, {"title", "Bikes"}}}},
         QString("On the board \u00b7 Bikes (writing)")},
        {{{"state", "waiting_for_open"}, {"title", "Bikes"}},
         QString("Saved. It appears on the board when you open it.")},
        {{{"state", "queued"}, {"say", "  Queued for later\nmore"}}, QString("Queued for later")},
        {{{"state", "queued"}}, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StepLabels::researchBoardOutcome(c.result), c.outcome);
    EXPECT_EQ(StepLabels::preview("research_board", QVariantMap{{"state", "queued"}}), std::nullopt);
}

TEST(StepLabels, StillArrivingOnlyForAReleasedStep) {
    const QVariantMap released{{"stopped_by_user", true}, {"may_still_finish", true}};
    const QVariantMap input{{"prompt", "a song"}};
    EXPECT_EQ(StepLabels::stillArrivingAfter("music_generation", input, released),
              TurnStopped::stillArrivingOf({StartedTool("music_generation", input)}));
    EXPECT_EQ(StepLabels::stillArrivingAfter("music_generation", input, QVariantMap{{"stopped_by_user", true}}),
              std::nullopt);
}

TEST(StepOrdinals, ToolAndDelegateStepsShareOneSequence) {
    StepOrdinals ordinals;
    const qint64 a = ordinals.ordinal("sub_1");
    const qint64 tool = ordinals.next();
    const qint64 again = ordinals.ordinal("sub_1");
    const qint64 b = ordinals.ordinal("sub_2");
    EXPECT_EQ(a, 1);
    EXPECT_EQ(tool, 2);
    EXPECT_EQ(again, a);
    EXPECT_EQ(b, 3);
    EXPECT_EQ(ordinals.counter(), 3);
}

TEST(StepLabels, DeliveredVideoOnlyFromOwnStorage) {
    setOwnStorageBucket("qm-test.appspot.com");
    const QString video = "https://firebasestorage.googleapis.com/v0/b/qm-test.appspot.com/o/videos%2Fa.mp4?alt=media";
    const QString cover = "https://storage.googleapis.com/qm-test.appspot.com/covers/a.jpg";
    const QVariantMap delivery{
        {"video_url", video}, {"cover_url", cover}, {"project_id", "p_1"}, {"duration_sec", 12.5}};
    const auto event =
        StepLabels::deliveredVideo(QVariantMap{{"success", true}, {"data", QVariantMap{{"delivery", delivery}}}});
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->title, QString("Your video"));
    EXPECT_EQ(event->mediaType, "video");
    EXPECT_EQ(event->url, video);
    EXPECT_EQ(event->coverUrl, cover);
    EXPECT_EQ(event->duration, 12.5);
    EXPECT_EQ(event->context->value("delivery").toMap().value("projectId"), "p_1");

    QVariantMap titled = delivery;
    titled["title"] = "  Launch reel ";
    titled["cover_url"] = "https://elsewhere.example/c.jpg";
    const auto named = StepLabels::deliveredVideo(QVariantMap{{"delivery", titled}});
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(named->title, QString("Launch reel"));
    EXPECT_EQ(named->coverUrl, std::nullopt);

    struct Case {
        QString url;
        bool ours;
    };
    const Case urls[] = {
        {video, true},
        {"https://qm-test.appspot.com.storage.googleapis.com/x/y.mp4", true},
        {"http://storage.googleapis.com/qm-test.appspot.com/a.mp4", false},
        {"https://user@storage.googleapis.com/qm-test.appspot.com/a.mp4", false},
        {"https://storage.googleapis.com/other-bucket/a.mp4", false},
        {"https://storage.googleapis.com/qm-test.appspot.com/a/../b.mp4", false},
        {"https://firebasestorage.googleapis.com/v0/b/qm-test.appspot.com/o/a%2F..%2Fb", false},
        {"https://example.com/a.mp4", false},
    };
    for (const Case &c : urls) {
        QVariantMap d = delivery;
        d["video_url"] = c.url;
        EXPECT_EQ(StepLabels::deliveredVideo(QVariantMap{{"delivery", d}}).has_value(), c.ours) << c.url.toStdString();
    }
    EXPECT_FALSE(StepLabels::deliveredVideo(QVariantMap{{"ok", false}, {"delivery", delivery}}).has_value());
    EXPECT_FALSE(StepLabels::deliveredVideo(std::nullopt).has_value());
    setOwnStorageBucket("");
    EXPECT_FALSE(StepLabels::deliveredVideo(QVariantMap{{"delivery", delivery}}).has_value());
}
