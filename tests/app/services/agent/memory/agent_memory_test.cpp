#include "services/agent/memory/agent_memory.h"

#include "foundation/values.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

QVariant msg(const QString &role, const QString &content) { return QVariantMap{{"role", role}, {"content", content}}; }
QVariant user(const QString &t) { return msg("user", t); }
QVariant assistant(const QString &t) { return msg("assistant", t); }
QVariant sys(const QString &t) { return msg("system", t); }
QVariant plan(const QString &t) { return QVariantMap{{"role", "system"}, {"content", t}, {"_qmPlan", true}}; }
QVariantMap call(const QString &id, const QString &name, const QVariantMap &args) {
    return QVariantMap{{"id", id},
                       {"type", "function"},
                       {"function", QVariantMap{{"name", name}, {"arguments", QString::fromUtf8(json::encode(args))}}}};
}
QVariant calling(const QVariantList &calls, const QString &text = {}) {
    return QVariantMap{{"role", "assistant"}, {"content", text}, {"tool_calls", calls}};
}
QVariant toolMsg(const QString &id, const QString &text) {
    return QVariantMap{{"role", "tool"}, {"tool_call_id", id}, {"content", text}};
}
QString contentOf(const QVariant &m) { return m.toMap().value("content").toString(); }
QString blockOf(const CompactionResult &r) {
    for (const QVariant &m : r.messages) {
        if (contentOf(m).startsWith("CONVERSATION SO FAR (compacted"))
            return contentOf(m);
    }
    return {};
}
QStringList linesStarting(const QString &block, const QString &prefix) {
    QStringList out;
    for (const QString &line : block.split('\n')) {
        if (line.startsWith(prefix))
            out.append(line);
    }
    return out;
}
// n alternating person and agent messages, each of exactly `size` characters.
QVariantList chatter(int n, int size, const QString &tag = "m") {
    QVariantList out;
    for (int i = 0; i < n; ++i) {
        QString t = tag + QString::number(i) + " ";
        t += QString(size - t.size(), 'x');
        out.append(i % 2 == 0 ? user(t) : assistant(t));
    }
    return out;
}

} // namespace

// ---- when and where to fold -------------------------------------------------------------------

TEST(TranscriptCompaction, BelowBothLimitsTheSameListComesBack) {
    QVariantList transcript{sys("rules")};
    transcript += chatter(120, 10);
    const auto r = compactTranscript(transcript, "do it", 100000, 160000);
    EXPECT_EQ(r.foldedCount, 0);
    EXPECT_FALSE(r.compacted());
    EXPECT_TRUE(r.readNotes.isEmpty());
    EXPECT_EQ(r.messages, transcript);
}

TEST(TranscriptCompaction, MoreThan120BodyMessagesAreCompactedKeepingTheLast20) {
    QVariantList transcript{sys("rules")};
    const QVariantList body = chatter(121, 10);
    transcript += body;
    const auto r = compactTranscript(transcript, "", 100000, 160000);
    EXPECT_EQ(r.foldedCount, 101);
    ASSERT_EQ(r.messages.size(), 1 + 1 + 20);
    EXPECT_EQ(r.messages.at(0), sys("rules"));
    EXPECT_TRUE(contentOf(r.messages.at(1))
                    .startsWith("CONVERSATION SO FAR (compacted \u2014 the earlier turns of this job, condensed).\n"));
    EXPECT_EQ(r.messages.mid(2), body.mid(101));
}

TEST(TranscriptCompaction, TheSizeLimitIsInclusive) {
    const QVariantList body = chatter(30, 100); // 3,000 characters
    EXPECT_FALSE(compactTranscript(body, "", 100000, 3000).compacted());
    const auto r = compactTranscript(body, "", 100000, 2999);
    EXPECT_EQ(r.foldedCount, 10);
    EXPECT_EQ(r.messages.mid(1), body.mid(10));
}

TEST(TranscriptCompaction, TheTailShrinksToTheBudgetButKeepsTheLastTwo) {
    const QVariantList body = chatter(30, 100);
    struct Case {
        qint64 tailBudget;
        int kept;
    };
    for (const Case c : {Case{2000, 20}, Case{1000, 10}, Case{999, 9}, Case{50, 2}}) {
        const auto r = compactTranscript(body, "", c.tailBudget, 10);
        EXPECT_EQ(r.messages.size() - 1, c.kept) << c.tailBudget;
        EXPECT_EQ(r.foldedCount, 30 - c.kept) << c.tailBudget;
        EXPECT_EQ(r.messages.mid(1), body.mid(30 - c.kept)) << c.tailBudget;
    }
}

TEST(TranscriptCompaction, ACallAndItsResultsStayOnOneSide) {
    QVariantList body = chatter(19, 10);
    body.append(calling({call("c1", "grep", {{"query", "a"}}), call("c2", "glob", {{"pattern", "*"}})}));
    body.append(toolMsg("c1", "{\"count\":0}"));
    body.append(toolMsg("c2", "{\"count\":0}"));
    body += chatter(18, 10, "t");
    ASSERT_EQ(body.size(), 40);
    // The 20th from the end is the first tool result: the tail begins at the call.
    const auto r = compactTranscript(body, "", 100000, 10);
    EXPECT_EQ(r.foldedCount, 19);
    EXPECT_EQ(r.messages.at(1), body.at(19));

    // Shrinking passes over a whole call group at a time.
    QVariantList grouped = chatter(10, 10);
    grouped.append(calling({call("c1", "read", {{"path", "/a"}})}));
    grouped.append(toolMsg("c1", QString(500, 'r')));
    grouped += chatter(3, 10, "t");
    const auto shrunk = compactTranscript(grouped, "", 100, 10);
    EXPECT_EQ(shrunk.messages.mid(1), grouped.mid(12));
}

TEST(TranscriptCompaction, OneOversizedCallGroupCannotBeSplit) {
    QVariantList body{calling({call("c1", "read", {{"path", "/a"}}), call("c2", "read", {{"path", "/b"}})})};
    body.append(toolMsg("c1", QString(5000, 'a')));
    body.append(toolMsg("c2", QString(5000, 'b')));
    const auto r = compactTranscript(body, "x", 100, 10);
    EXPECT_FALSE(r.compacted());
    EXPECT_EQ(r.messages, body);
}

TEST(TranscriptCompaction, OnlyTheLastPlanNoteSurvivesAndSystemMessagesMoveInFront) {
    QVariantList transcript{sys("rules"), plan("plan 1")};
    transcript += chatter(10, 10);
    transcript.append(plan("plan 2"));
    transcript.append(sys("devices"));
    transcript += chatter(30, 10, "later");
    transcript.append(plan("plan 3"));
    const auto r = compactTranscript(transcript, "", 100000, 10);
    ASSERT_TRUE(r.compacted());
    EXPECT_EQ(r.messages.at(0), sys("rules"));
    EXPECT_EQ(r.messages.at(1), sys("devices"));
    EXPECT_EQ(r.messages.at(2), plan("plan 3"));
    EXPECT_TRUE(contentOf(r.messages.at(3)).startsWith("CONVERSATION SO FAR"));
    for (const QVariant &m : r.messages) {
        EXPECT_NE(contentOf(m), "plan 1");
        EXPECT_NE(contentOf(m), "plan 2");
    }
}

TEST(TranscriptCompaction, AReplayedHistoryBlockStaysItsOwnMessage) {
    const QVariant earlier = user("EARLIER IN THIS CONVERSATION: 30 earlier messages are not shown in full any more.");
    QVariantList body{earlier};
    body += chatter(30, 10);
    const auto r = compactTranscript(body, "", 100000, 10);
    EXPECT_EQ(r.foldedCount, 11);
    EXPECT_EQ(r.messages.at(0), earlier);
    const QString block = contentOf(r.messages.at(1));
    EXPECT_TRUE(block.startsWith("CONVERSATION SO FAR"));
    EXPECT_FALSE(block.contains("EARLIER IN THIS"));
    EXPECT_EQ(linesStarting(block, "The original request: "), QStringList{"The original request: m0 xxxxxxx"});
}

// ---- the block's lines -------------------------------------------------------------------------

TEST(TranscriptCompaction, RequestLines) {
    QVariantList body{user("Make me a plan for the garden")};
    body += chatter(30, 10, "r");
    // Same as the first folded person's message: no current line.
    QString block = blockOf(compactTranscript(body, "Make me a   plan for the garden", 100000, 10));
    EXPECT_EQ(linesStarting(block, "The original request: "),
              QStringList{"The original request: Make me a plan for the garden"});
    EXPECT_TRUE(linesStarting(block, "The current request: ").isEmpty());
    // A later request gets its own line.
    block = blockOf(compactTranscript(body, "Now the budget", 100000, 10));
    EXPECT_EQ(linesStarting(block, "The current request: "), QStringList{"The current request: Now the budget"});
    // No request: no current line.
    block = blockOf(compactTranscript(body, "  ", 100000, 10));
    EXPECT_TRUE(linesStarting(block, "The current request: ").isEmpty());
    // A long request is squashed to 320 characters.
    block = blockOf(compactTranscript(body, QString(400, 'q'), 100000, 10));
    EXPECT_EQ(linesStarting(block, "The current request: ").value(0).size(),
              QString("The current request: ").size() + 321);
}

TEST(TranscriptCompaction, ExchangeLinesKeepTheirLimits) {
    QVariantList body{user(QString(700, 'u')), assistant(QString(200, 'a'))};
    body.append(calling({call("c1", "web_search", {{"query", "q"}}), QVariant("odd")}));
    body.append(toolMsg("c1", QString(300, 'o')));
    body.append(toolMsg("c9", "{\"error\":\"" + QString(300, 'e') + "\"}"));
    body += chatter(20, 10, "t");
    const QString block = blockOf(compactTranscript(body, "", 100000, 10));
    const QStringList asked = linesStarting(block, "You were asked: ");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].size(), QString("You were asked: ").size() + 601);
    EXPECT_EQ(linesStarting(block, "You replied: ").value(0).size(), QString("You replied: ").size() + 161);
    EXPECT_EQ(linesStarting(block, "You ran: "), QStringList{"You ran: web_search, ?"});
    const QStringList results = linesStarting(block, "  \u2192 ");
    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(results[0].size(), 4 + 141);
    EXPECT_EQ(results[1].size(), 4 + 261);
}

TEST(TranscriptCompaction, SelectionSkipsLongLinesAndStillTakesOlderShortOnes) {
    // Other lines share 3,000 characters with the request lines; "You replied: " + 160 + "…" is 174.
    QVariantList body{assistant("short old reply")};
    for (int i = 0; i < 17; ++i)
        body.append(assistant(QString(200, 'a')));
    body += chatter(20, 10, "t");
    // The request line takes 122: 16 long lines fit (2,906), the 17th does not, the old short one does.
    const QString block = blockOf(compactTranscript(body, QString(100, 'q'), 100000, 10));
    EXPECT_EQ(linesStarting(block, "The original request: ").value(0).size(), 122);
    EXPECT_TRUE(linesStarting(block, "The current request: ").isEmpty());
    EXPECT_EQ(linesStarting(block, "You replied: ").size(), 17);
    EXPECT_TRUE(block.contains("You replied: short old reply"));
    EXPECT_EQ(linesStarting(block, "\u2026("), QStringList{"\u2026(1 earlier exchange omitted)"});
}

TEST(TranscriptCompaction, PersonLinesHaveTheirOwnBudget) {
    QVariantList body;
    for (int i = 0; i < 12; ++i)
        body.append(user(QString::number(i) + QString(700, 'p')));
    body += chatter(20, 10, "t");
    const QString block = blockOf(compactTranscript(body, "", 100000, 10));
    // 617 characters each: nine fit in 6,000; the three oldest are left out.
    EXPECT_EQ(linesStarting(block, "You were asked: ").size(), 9);
    EXPECT_EQ(linesStarting(block, "\u2026("), QStringList{"\u2026(3 earlier exchanges omitted)"});
    EXPECT_TRUE(block.contains("You were asked: 11"));
    EXPECT_FALSE(block.contains("You were asked: 2p"));
}

TEST(TranscriptCompaction, TheBlockEndsWithTheTwoInstructions) {
    const QString block = blockOf(compactTranscript(chatter(30, 10), "", 100000, 10));
    const QStringList lines = block.split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.at(lines.size() - 2), QString::fromUtf8(memory::kNotReadAgainInstruction));
    EXPECT_EQ(lines.last(), QString::fromUtf8(memory::kDoneInstruction));
}

// ---- reads ---------------------------------------------------------------------------------------

TEST(TranscriptCompaction, ReadNotesKeepOneLinePerReadAtItsFirstPlace) {
    QVariantList body;
    body.append(calling({call("c1", "read", {{"path", "C:\\Work\\Notes.md"}})}));
    body.append(toolMsg(
        "c1", R"({"success":true,"total_lines":3,"first_line":1,"last_line":3,"content":"1\tfirst\n2\tlast"})"));
    body.append(calling({call("c2", "fetch_page", {{"url", "https://example.com/a"}})}));
    body.append(toolMsg("c2", R"({"success":true,"content":"page"})"));
    body.append(calling({call("c3", "read", {{"path", "c:/work/notes.md"}})}));
    body.append(toolMsg(
        "c3",
        R"({"success":true,"total_lines":3,"first_line":1,"last_line":3,"content":"1\tchanged top\n2\tx\n3\tchanged end"})"));
    body.append(assistant("The notes say to water on Mondays."));
    body += chatter(20, 10, "t");
    const auto r = compactTranscript(body, "", 100000, 10);
    const QStringList reads = linesStarting(blockOf(r), "Read earlier: ");
    ASSERT_EQ(reads.size(), 2);
    // The last piece runs to the end of the result text.
    EXPECT_EQ(reads[0],
              "Read earlier: c:/work/notes.md, 3 lines. It starts \"changed top\" and ends \"changed end\"}\". "
              "You then said: \"The notes say to water on Mondays.\"");
    EXPECT_EQ(reads[1], "Read earlier: https://example.com/a. It starts \"page\"}\".");
    EXPECT_EQ(r.readNotes.size(), 2);
    EXPECT_EQ(r.readNotes.value("c:/work/notes.md|0|0"), reads[0]);
}

TEST(TranscriptCompaction, ReadNoteSpans) {
    const QVariantMap readCall = call("c1", "read", {{"path", "/a.txt"}, {"offset", 10}, {"max_lines", 20}});
    struct Case {
        QString result;
        QString line;
    };
    const Case cases[] = {
        {R"({"total_lines":50,"first_line":1,"last_line":50})", "Read earlier: /a.txt, 50 lines."},
        {R"({"total_lines":50,"first_line":10,"last_line":29})", "Read earlier: /a.txt, lines 10 to 29 of 50."},
        {R"({"total_lines":50,"first_line":1,"last_line":20})", "Read earlier: /a.txt, lines 1 to 20 of 50."},
        {R"({"first_line":10,"last_line":29})", "Read earlier: /a.txt."},
        {R"({"content":"ab\n…[truncated 3 lines]\nxyz"})", "Read earlier: /a.txt. It starts \"xyz\"}\"."},
    };
    for (const Case &c : cases) {
        const auto note = memory::readNote(readCall, c.result, "");
        ASSERT_TRUE(note.has_value()) << c.result.toStdString();
        EXPECT_EQ(note->line, c.line);
        EXPECT_EQ(note->key, "/a.txt|10|20");
        EXPECT_EQ(note->what, "/a.txt");
    }
    EXPECT_FALSE(memory::readNote(readCall, R"({"success":false,"error":"no"})", "").has_value());
    EXPECT_FALSE(memory::readNote(call("c", "grep", {{"path", "/a"}}), "{}", "").has_value());
    QVariantMap broken = readCall;
    broken["function"] = QVariantMap{{"name", "read"}, {"arguments", "{not json"}};
    EXPECT_FALSE(memory::readNote(broken, "{}", "").has_value());
}

TEST(TranscriptCompaction, ANewerReadReplacesAnEarlierBlocksLineAndOnlyTheLast40Stay) {
    QStringList earlier{"CONVERSATION SO FAR (compacted \u2014 the earlier turns of this job, condensed)."};
    for (int i = 0; i < 44; ++i)
        earlier.append("Read earlier: /f" + QString::number(i) + ".txt, 3 lines.");
    QVariantList body{user(earlier.join('\n'))};
    body.append(calling({call("c1", "read", {{"path", "/f0.txt"}})}));
    body.append(toolMsg("c1", R"({"total_lines":9,"first_line":1,"last_line":9})"));
    body.append(calling({call("c2", "read", {{"path", "/new.txt"}})}));
    body.append(toolMsg("c2", R"({"total_lines":2,"first_line":1,"last_line":2})"));
    body += chatter(20, 10, "t");
    const QStringList reads = linesStarting(blockOf(compactTranscript(body, "", 100000, 10)), "Read earlier: ");
    // 43 earlier lines (the one for /f0.txt is replaced) + 2 new = 45; the last 40 stay.
    ASSERT_EQ(reads.size(), 40);
    EXPECT_EQ(reads.first(), "Read earlier: /f6.txt, 3 lines.");
    EXPECT_EQ(reads.at(38), "Read earlier: /f0.txt, 9 lines.");
    EXPECT_EQ(reads.last(), "Read earlier: /new.txt, 2 lines.");
}

TEST(ReadKey, NormalisesThePathAndAddsTheSpan) {
    EXPECT_EQ(readKey({{"path", "  C:\\Users\\Ann\\A.TXT "}}), "c:/users/ann/a.txt|0|0");
    EXPECT_EQ(readKey({{"url", "https://X.com/P"}, {"offset", 5}, {"max_lines", 40}}), "https://x.com/p|5|40");
    EXPECT_EQ(readKey({}), "|0|0");
}

// ---- the ledger ------------------------------------------------------------------------------------

TEST(TranscriptLedger, SideEffectsByTool) {
    struct Case {
        QString tool;
        QVariantMap args;
        QString result;
        std::optional<QString> effect;
    };
    const Case cases[] = {
        {"read", {{"path", "/a"}}, R"({"success":true})", std::nullopt},
        {"draft_post",
         {{"platforms", QVariantList{"x", "", "linkedin"}}},
         R"({"success":true,"data":{"draft_id":"d1"}})",
         "made post draft d1, for x, linkedin"},
        {"draft_post",
         {{"draft_id", "d1"}, {"scheduled_time", "9am"}},
         R"({"success":true})",
         "updated post draft d1, scheduled 9am"},
        {"image_generation",
         {{"prompt", "cat"}},
         R"({"success":true,"url":"https://img/1.png"})",
         "made a picture https://img/1.png"},
        {"music_generation", {}, R"({"success":true,"execution_id":"agent_music_1"})", "started a song agent_music_1"},
        {"publish",
         {{"action", "publish_video"}, {"project_id", "p1"}},
         R"({"success":true,"awaiting_approval":true})",
         "publish publish_video project p1, waiting for their approval"},
        {"social_post_browser", {}, R"({"success":true})", "posted on ?"},
        {"whatsapp", {{"action", "read"}, {"chat", "Mum"}}, R"({"success":true})", std::nullopt},
        {"whatsapp",
         {{"action", "send"}, {"chat", "Mum"}},
         R"({"success":true,"waiting_for_approval":true})",
         "WhatsApp message to Mum, waiting for their tap"},
        {"notify_user", {{"title", "Done"}}, R"({"success":true})", "told the person: Done"},
        {"ask_editor",
         {{"editor", "board"}},
         R"({"success":true,"job_id":"j7"})",
         "handed work to the board editor, j7"},
        {"render_composition",
         {{"name", "intro"}},
         R"({"success":true,"path":"/v/intro.mp4"})",
         "render_composition, /v/intro.mp4"},
        {"mcp_call", {{"app", "notion"}, {"tool", "pages_Create"}}, R"({"ok":true})", "ran notion pages_Create"},
        {"mcp_call", {{"app", "notion"}, {"tool", "search_pages"}}, R"({"ok":true})", std::nullopt},
        {"mcp_call", {{"app", "gh"}, {"tool", "createIssue"}}, "created", "ran gh createIssue"},
        {"loops",
         {{"action", "add"}, {"text", "Call  the bank"}},
         R"({"success":true,"card_id":"k1"})",
         "loops add, k1, \"Call the bank\""},
        {"loops", {{"action", "today"}}, R"({"success":true})", std::nullopt},
        {"loops", {{"action", "add"}}, R"({"success":false,"error":"no"})", std::nullopt},
        {"loops", {{"action", "add"}, {"dry_run", true}}, R"({"success":true})", std::nullopt},
        {"loops", {{"action", "add"}}, R"({"error":"broken"})", std::nullopt},
        {"loops", {{"action", "add"}}, R"({"stopped_by_user":true})", std::nullopt},
        {"loops", {{"action", "add"}}, "plain words, \"error\" inside", std::nullopt},
        {"loops", {{"action", "add"}}, "  ", std::nullopt},
        {"boards", {{"action", "update"}}, R"(not json but "board_id": "b9")", "boards update, b9"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(memory::sideEffect(c.tool, c.args, c.result), c.effect)
            << c.tool.toStdString() << " " << c.result.toStdString();
}

TEST(TranscriptLedger, RepeatsStandOnceAtTheirLaterPlaceAndTheNewest20Stay) {
    QVariantList folded;
    auto effect = [&folded](const QString &id, const QString &cardText) {
        folded.append(calling({call(id, "loops", {{"action", "add"}, {"text", cardText}})}));
        folded.append(toolMsg(id, R"({"success":true})"));
    };
    effect("a", "one");
    effect("b", "two");
    effect("c", "one");
    QStringList lines = memory::ledger({}, folded);
    EXPECT_EQ(lines, QStringList({"Already done (do not redo): loops add, \"two\"",
                                  "Already done (do not redo): loops add, \"one\""}));

    folded.clear();
    for (int i = 0; i < 25; ++i)
        effect("id" + QString::number(i), "card " + QString::number(i));
    lines = memory::ledger({"Already done (do not redo): earlier"}, folded);
    ASSERT_EQ(lines.size(), 20);
    EXPECT_EQ(lines.first(), "Already done (do not redo): loops add, \"card 5\"");
    EXPECT_EQ(lines.last(), "Already done (do not redo): loops add, \"card 24\"");
}

// ---- repeated compaction ------------------------------------------------------------------------------

TEST(TranscriptCompaction, ASecondCompactionMergesTheFirstBlock) {
    QVariantList transcript{sys("rules"), user("Plan my week")};
    transcript.append(calling({call("c1", "loops", {{"action", "add"}, {"text", "Gym"}})}));
    transcript.append(toolMsg("c1", R"({"success":true})"));
    transcript.append(calling({call("c2", "read", {{"path", "/week.md"}})}));
    transcript.append(toolMsg("c2", R"({"total_lines":4,"first_line":1,"last_line":4})"));
    for (int i = 0; i < 25; ++i)
        transcript.append(assistant(QString::number(i) + QString(200, 'a')));
    transcript += chatter(20, 10, "t");

    const auto first = compactTranscript(transcript, "Plan my week", 100000, 10);
    const QString firstBlock = blockOf(first);
    ASSERT_FALSE(linesStarting(firstBlock, "\u2026(").isEmpty());

    QVariantList next = first.messages;
    next += chatter(30, 10, "n");
    const auto second = compactTranscript(next, "Also the weekend", 100000, 10);
    const QString block = blockOf(second);
    EXPECT_EQ(block.count("CONVERSATION SO FAR"), 1);
    int blocks = 0;
    for (const QVariant &m : second.messages)
        blocks += contentOf(m).startsWith("CONVERSATION SO FAR") ? 1 : 0;
    EXPECT_EQ(blocks, 1);
    EXPECT_EQ(linesStarting(block, "The original request: "), QStringList{"The original request: Plan my week"});
    EXPECT_EQ(linesStarting(block, "The current request: "), QStringList{"The current request: Also the weekend"});
    EXPECT_EQ(linesStarting(block, "Already done (do not redo): "),
              QStringList{"Already done (do not redo): loops add, \"Gym\""});
    const QStringList reads = linesStarting(block, "Read earlier: ");
    ASSERT_EQ(reads.size(), 1);
    EXPECT_TRUE(reads[0].startsWith("Read earlier: /week.md, 4 lines. You then said: \"0aaa"))
        << reads[0].toStdString();
    // The omitted count is made afresh: one such line.
    EXPECT_EQ(linesStarting(block, "\u2026(").size(), 1);
    // Earlier read lines are not reported as new notes.
    EXPECT_TRUE(second.readNotes.isEmpty());
    EXPECT_EQ(second.messages.at(0), sys("rules"));
}

TEST(TranscriptMemoryPieces, TextLinesKeepEveryTextPartOnItsOwnLine) {
    const QVariantList parts{QVariantMap{{"type", "text"}, {"text", "a"}}, QVariantMap{{"type", "image_url"}},
                             QVariantMap{{"type", "text"}}, QVariantMap{{"type", "text"}, {"text", "b"}}};
    const struct {
        const char *name;
        QVariant content;
        QString lines;
    } cases[] = {
        {"part list", parts, "a\n\nb"}, {"text", QStringLiteral("hello"), "hello"}, {"number", 3, "3"},
        {"null", QVariant(), ""},       {"map", QVariantMap{{"text", "x"}}, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(memory::textLinesOf(c.content), c.lines) << c.name;
}

TEST(TranscriptMemoryPieces, TextSizeAndSquash) {
    const QVariantList parts{QVariantMap{{"type", "text"}, {"text", "a"}}, QVariantMap{{"type", "image_url"}},
                             QVariantMap{{"type", "text"}}, QVariantMap{{"type", "text"}, {"text", "b"}}};
    EXPECT_EQ(memory::textOf(parts), "a b");
    EXPECT_EQ(memory::textOf(QVariant(3)), "");
    EXPECT_EQ(memory::squash("  a \n\t b  ", 10), "a b");
    EXPECT_EQ(memory::squash("abcdef", 3), "abc\u2026");
    const QVariantMap withCalls{
        {"role", "assistant"}, {"content", "hi"}, {"tool_calls", QVariantList{QVariantMap{{"id", "1"}}}}};
    EXPECT_EQ(memory::sizeOf(withCalls), 2 + QString("[{id: 1}]").size());
    EXPECT_EQ(memory::jsonMap("{\"a\":1}").value("a").toLongLong(), 1);
    EXPECT_TRUE(memory::jsonMap("[1]").isEmpty());
    EXPECT_TRUE(memory::jsonMap("nope").isEmpty());
}

// ---- conversation history for the model -------------------------------------------------------------

TEST(ConversationHistory, TheWindowMovesInSteps) {
    struct Case {
        int n;
        int keep;
        int step;
        int blockFor; // 0: no block
        int window;
    };
    const Case cases[] = {{40, 20, 20, 0, 40},  {41, 20, 20, 20, 21},  {59, 20, 20, 20, 39}, {60, 20, 20, 40, 20},
                          {79, 20, 20, 40, 39}, {100, -1, 20, 0, 100}, {100, 20, 0, 0, 100}, {5, 2, 2, 2, 3}};
    for (const Case &c : cases) {
        const QVariantList history = chatter(c.n, 10);
        const QVariantList window = stableHistoryWindow(history, c.keep, c.step);
        EXPECT_EQ(window.size(), c.window) << c.n;
        EXPECT_EQ(window, history.mid(c.n - c.window));
        const QVariantList replayed = replayedHistory(history, c.keep, c.step);
        if (c.blockFor == 0) {
            EXPECT_EQ(replayed, history);
        } else {
            ASSERT_EQ(replayed.size(), c.window + 1);
            EXPECT_TRUE(contentOf(replayed.first())
                            .startsWith("EARLIER IN THIS CONVERSATION: " + QString::number(c.blockFor) +
                                        " earlier messages are not shown in full any more."));
            EXPECT_EQ(replayed.mid(1), window);
        }
    }
}

TEST(ConversationHistory, TheBlockCountsEveryOlderMessage) {
    const QVariantList older{user("hello"), user("  "), msg("tool", "x"), assistant("hi there")};
    const QVariantMap block = earlierInThisConversation(older);
    EXPECT_EQ(block.value("role"), "user");
    EXPECT_EQ(block.value("content").toString(),
              "EARLIER IN THIS CONVERSATION: 4 earlier messages are not shown in full any more.\n"
              "What the person told you then, in their own words. Any rule, fact, name, number or decision in it "
              "still stands:\n- hello\n"
              "What you said and did then, in short (oldest first):\n- hi there");
    EXPECT_TRUE(memory::isEarlier(block));
    EXPECT_FALSE(earlierInThisConversation({assistant("a")}).value("content").toString().contains("What the person"));
    EXPECT_FALSE(earlierInThisConversation({user("a")}).value("content").toString().contains("What you said"));
}

TEST(ConversationHistory, ThePersonsFirstSixAndTheNewestThatFit) {
    QVariantList older;
    for (int i = 0; i < 30; ++i)
        older.append(user(QString("p%1 ").arg(i, 2, 10, QChar('0')) + QString(700, 'x')));
    const QStringList lines = earlierInThisConversation(older).value("content").toString().split('\n');
    // Header, heading, six, the gap line, three newest.
    ASSERT_EQ(lines.size(), 2 + 6 + 1 + 3);
    EXPECT_TRUE(lines[2].startsWith("- p00"));
    EXPECT_TRUE(lines[7].startsWith("- p05"));
    EXPECT_EQ(lines[2].size(), 2 + 601);
    EXPECT_EQ(lines[8], "\u2026(21 of their messages from the middle of the conversation are left out here)");
    EXPECT_TRUE(lines[9].startsWith("- p27"));
    EXPECT_TRUE(lines[11].startsWith("- p29"));
}

TEST(ConversationHistory, TheNewestRepliesThatFit) {
    QVariantList older;
    for (int i = 0; i < 20; ++i)
        older.append(assistant(QString("r%1 ").arg(i, 2, 10, QChar('0')) + QString(300, 'y')));
    const QStringList lines = earlierInThisConversation(older).value("content").toString().split('\n');
    ASSERT_EQ(lines.size(), 1 + 1 + 1 + 14);
    EXPECT_EQ(lines[2], "\u2026(6 earlier replies left out)");
    EXPECT_TRUE(lines[3].startsWith("- r06"));
    EXPECT_EQ(lines[3].size(), 2 + 161);
    EXPECT_TRUE(lines.last().startsWith("- r19"));
}

TEST(ConversationHistory, ContentWithMedia) {
    auto att = [](const QString &url, const QString &type, const QString &title) {
        return QVariantMap{{"url", url}, {"type", type}, {"title", title}, {"local_only", false}, {"expired", false}};
    };
    QVariantMap local = att("https://a/local", "image", "L");
    local["local_only"] = true;
    QVariantMap expired = att("https://a/old", "image", "O");
    expired["expired"] = true;
    const QVariantList mixed{att("ftp://a/b", "file", "f"),
                             att("https://a/b c", "file", "space"),
                             local,
                             expired,
                             att(" https://a/1 ", "", "say \"hi\"\n  there"),
                             att("http://a/2", "video", "")};
    EXPECT_EQ(historyContentWithMedia("  Look at these ", true, mixed),
              "Look at these\n\n[Attached to this message, still available by these links: file \"say 'hi' there\" "
              "https://a/1, video \"attachment\" http://a/2]");
    EXPECT_EQ(historyContentWithMedia("", true, {att("https://a/1", "image", "x")}), "[Sent image \"x\" https://a/1]");
    EXPECT_EQ(historyContentWithMedia(" ", false, {att("https://a/1", "image", "x")}),
              "[Made image \"x\" https://a/1]");
    EXPECT_EQ(historyContentWithMedia("Made it", false, {att("https://a/1", "image", "x")}),
              "Made it\n\n[Made in this reply, still available by these links: image \"x\" https://a/1]");
    EXPECT_EQ(historyContentWithMedia(" plain ", true, {local}), "plain");
    EXPECT_EQ(historyContentWithMedia("t", true, {att("https://a/1", "image", QString(100, 'n'))}),
              "t\n\n[Attached to this message, still available by these links: image \"" + QString(80, 'n') +
                  "\" https://a/1]");
    QVariantList many;
    for (int i = 0; i < 15; ++i)
        many.append(att("https://a/" + QString::number(i), "image", "i"));
    const QString listed = historyContentWithMedia("", true, many);
    EXPECT_EQ(listed.count("https://"), 12);
    EXPECT_TRUE(listed.contains("https://a/11]"));
}
