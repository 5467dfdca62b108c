// An assistant turn built from recorded event sequences: the rows in the order the
// agent produced them, the text that is hidden as repeated, the media placeholders
// and error cards, the cards kept once, and the follow-up questions.

#include "features/main/view/search_agent/thread/agent_turn_rows.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

AnswerEventPtr chunk(const QString &text, bool startsBlock = false) { return makeEvent<ChunkEvent>(text, startsBlock); }

AnswerEventPtr tool(const QString &name, const QString &status, const QString &exec = {}, QVariantMap args = {}) {
    auto call = std::make_shared<ToolCallEvent>(name, status);
    if (!exec.isEmpty())
        call->executionId = exec;
    if (!args.isEmpty())
        call->arguments = args;
    return call;
}

AnswerEventPtr media(const QString &kind, const QString &url, const QString &exec = {}) {
    MediaEventOptions options;
    if (!exec.isEmpty())
        options.executionId = exec;
    return makeEvent<MediaGeneratedEvent>(std::nullopt, kind, url, options);
}

TurnRowsInput input(QList<AnswerEventPtr> events, bool streaming = false, const QString &answer = {}) {
    TurnRowsInput in;
    in.events = std::move(events);
    in.streaming = streaming;
    in.answerText = answer;
    in.turnKey = QStringLiteral("turn_1");
    in.latest = true;
    in.now = QDateTime::fromString(QStringLiteral("2026-03-01T12:00:00Z"), Qt::ISODate);
    in.sentAt = in.now.addSecs(-60);
    return in;
}

QStringList kinds(const QList<TurnPart> &parts) {
    QStringList out;
    for (const TurnPart &p : parts)
        out.append(p.kind);
    return out;
}

} // namespace

TEST(AgentTurnTranscriptTest, TextActivityTextGivesThreeRowsJoinedWithAParagraphBreak) {
    AgentTurnTranscript t;
    t.appendText(QStringLiteral("Let me check."));
    t.addActivity(tool(QStringLiteral("web_search"), QStringLiteral("running")));
    t.appendText(QStringLiteral("Found it."));
    ASSERT_EQ(t.rows().size(), 3);
    EXPECT_FALSE(t.rows().at(0).isActivity);
    EXPECT_TRUE(t.rows().at(1).isActivity);
    EXPECT_EQ(t.displayText(), QStringLiteral("Let me check.\n\nFound it."));
    EXPECT_EQ(t.textSoFar(), QStringLiteral("Let me check.Found it."));
    EXPECT_FALSE(t.endsInActivity());
}

TEST(AgentTurnTranscriptTest, ChunksMergeUnlessOneStartsABlockAfterText) {
    AgentTurnTranscript t;
    t.appendText(QStringLiteral("  "));
    t.appendText(QStringLiteral("One"), true); // the row is still blank: it joins
    t.appendText(QStringLiteral(" two"));
    EXPECT_EQ(t.rows().size(), 1);
    t.appendText(QStringLiteral("Three"), true);
    EXPECT_EQ(t.rows().size(), 2);
    t.appendText(QString());
    EXPECT_EQ(t.rows().size(), 2);
}

TEST(AgentTurnTranscriptTest, FullResponsesAndTails) {
    struct Case {
        const char *name;
        QString streamed;
        bool endsInActivity;
        QString full;
        QString expectedSoFar;
        int expectedRows;
    };
    const QList<Case> cases = {
        {"equal", "Hello", false, "Hello", "Hello", 1},
        {"extends", "Hello", false, "Hello world", "Hello world", 1},
        {"differs after activity", "Hello", true, "Bye", "Bye", 3},
        {"differs", "Hello", false, "Bye", "Bye", 1},
    };
    for (const Case &c : cases) {
        AgentTurnTranscript t;
        t.appendText(c.streamed);
        if (c.endsInActivity)
            t.addActivity(tool(QStringLiteral("read"), QStringLiteral("completed")));
        t.applyFullResponse(c.full);
        EXPECT_EQ(t.textSoFar(), c.expectedSoFar) << c.name;
        EXPECT_EQ(t.rows().size(), c.expectedRows) << c.name;
    }
    AgentTurnTranscript tail;
    tail.appendText(QStringLiteral("Hel"));
    tail.appendTail(QStringLiteral("Hello"));
    EXPECT_EQ(tail.textSoFar(), QStringLiteral("Hello"));
    tail.appendTail(QStringLiteral("Other text entirely"));
    EXPECT_EQ(tail.textSoFar(), QStringLiteral("Hello"));
}

TEST(AgentTurnRowsTest, ALiveTurnShowsTheWaitingLineThenItsLogAndText) {
    const TurnBuild empty = AgentTurnRows::build(input({}, true));
    EXPECT_TRUE(empty.waiting);
    EXPECT_TRUE(empty.rows.isEmpty());

    const TurnBuild working = AgentTurnRows::build(input(
        {chunk(QStringLiteral("Looking.")), tool(QStringLiteral("web_search"), QStringLiteral("running"))}, true));
    EXPECT_FALSE(working.waiting);
    EXPECT_EQ(kinds(working.rows), (QStringList{"activity", "text"}));
    EXPECT_TRUE(working.rows.at(0).data.value("live").toBool());
    EXPECT_EQ(working.rows.at(0).data.value("header").toString(), QStringLiteral("Searching the web"));
    EXPECT_FALSE(working.rows.at(1).data.value("footer").toBool());

    const TurnBuild done = AgentTurnRows::build(
        input({chunk(QStringLiteral("Looking.")), tool(QStringLiteral("web_search"), QStringLiteral("completed"))}));
    EXPECT_FALSE(done.rows.at(0).data.value("live").toBool());
    EXPECT_TRUE(done.rows.at(1).data.value("footer").toBool());
    EXPECT_EQ(done.rows.at(0).key, QStringLiteral("activity_turn_1"));
    EXPECT_EQ(done.rows.at(1).key, QStringLiteral("turn_text_turn_1"));
}

TEST(AgentTurnRowsTest, AFailureShowsOnlyOnceTheTurnNoLongerStreams) {
    TurnRowsInput in = input({chunk(QStringLiteral("Partial"))}, true);
    in.failureMessage = QStringLiteral("Unable to reach the server. Check your connection and try again.");
    EXPECT_TRUE(AgentTurnRows::build(in).failure.isEmpty());
    in.streaming = false;
    EXPECT_EQ(AgentTurnRows::build(in).failure, in.failureMessage);
}

TEST(AgentTurnRowsTest, AFailureIsSaidOnceByItsCardNotAgainAsTheAnswersText) {
    const QString said = QStringLiteral("No model is set up on this computer.");
    // The answer held only the failure: no text row.
    TurnRowsInput in = input({chunk(said)});
    in.failureMessage = said;
    TurnBuild b = AgentTurnRows::build(in);
    EXPECT_EQ(b.failure, said);
    EXPECT_FALSE(kinds(b.rows).contains("text")) << kinds(b.rows).join(",").toStdString();
    // What came before the failure stays.
    in = input({chunk(QStringLiteral("Let me look.\n\n") + said)});
    in.failureMessage = said;
    b = AgentTurnRows::build(in);
    ASSERT_EQ(kinds(b.rows), QStringList{"text"});
    EXPECT_EQ(b.rows.at(0).data.value("text").toString(), "Let me look.");
}

TEST(AgentTurnRowsTest, MediaPlaceholdersFollowTheirGeneration) {
    // A running picture call shows a placeholder until its media arrives.
    TurnBuild b =
        AgentTurnRows::build(input({tool("generate_image", "running", "ex1", {{"aspect_ratio", "16:9"}})}, true));
    ASSERT_EQ(kinds(b.cards), QStringList{"mediaPlaceholder"});
    EXPECT_EQ(b.cards.at(0).data.value("kind"), "image");
    EXPECT_EQ(b.cards.at(0).data.value("aspectRatio"), "16:9");
    EXPECT_EQ(b.making.size(), 1);
    b = AgentTurnRows::build(
        input({tool("generate_image", "running", "ex1"), media("image", "https://cdn.example/a.png", "ex1")}, true));
    EXPECT_EQ(kinds(b.cards), QStringList{"media"});

    // Without an execution id a later finished report of the same call ends it.
    b = AgentTurnRows::build(input({tool("generate_music", "running", {}, {{"call_id", "c1"}}),
                                    tool("generate_music", "completed", {}, {{"call_id", "c1"}})},
                                   true));
    EXPECT_TRUE(b.cards.isEmpty());

    // A stored turn sent long ago shows no placeholder unless the controller still follows it.
    TurnRowsInput old = input({tool("generate_video", "running", "ex2")});
    old.sentAt = old.now.addSecs(-21 * 60);
    EXPECT_TRUE(AgentTurnRows::build(old).cards.isEmpty());
    old.trackedExecutions.insert("ex2");
    b = AgentTurnRows::build(old);
    ASSERT_EQ(kinds(b.cards), QStringList{"mediaPlaceholder"});
    EXPECT_EQ(b.cards.at(0).data.value("text"), QStringLiteral("Rendering your video…"));

    // "generate" alone: no placeholder, but an error card when it fails.
    EXPECT_TRUE(AgentTurnRows::build(input({tool("generate_plan", "running", "ex3")}, true)).cards.isEmpty());
    b = AgentTurnRows::build(input({tool("generate_plan", "failed", "ex3")}));
    ASSERT_EQ(kinds(b.cards), QStringList{"mediaError"});
    EXPECT_EQ(b.cards.at(0).data.value("headline"), "Couldn't make the generate_plan");

    // A failed music call reads "music"; one whose media was delivered anyway shows no error.
    b = AgentTurnRows::build(input({tool("generate_music", "failed", "ex4")}));
    EXPECT_EQ(b.cards.at(0).data.value("headline"), "Couldn't make the music");
    b = AgentTurnRows::build(
        input({tool("generate_music", "failed", "ex4"), media("music", "https://cdn.example/s.mp3", "ex4")}));
    EXPECT_EQ(kinds(b.cards), QStringList{"media"});
}

TEST(AgentTurnRowsTest, RepeatedCardsAreKeptOnce) {
    auto gate = [](const QString &approval) {
        auto g = std::make_shared<FlowGateEvent>();
        g->approvalId = approval;
        g->brief = QStringLiteral("Post this?");
        g->status = QStringLiteral("pending");
        return AnswerEventPtr(g);
    };
    const TurnBuild b = AgentTurnRows::build(
        input({gate("a1"), gate("a1"), makeEvent<PostDraftEvent>("d1", QStringList{"x"}, "Caption"),
               makeEvent<PostDraftEvent>("d1", QStringList{"x"}, "Caption"), makeEvent<SignInNeededEvent>("again"),
               makeEvent<SignInNeededEvent>("again")}));
    EXPECT_EQ(kinds(b.cards), (QStringList{"postDraft", "gate", "signIn"}));
    EXPECT_EQ(b.cards.at(1).key, QStringLiteral("gate_a1"));
}

// A gate card is keyed by its approval id, else its event id, else the hash of its brief:
// the same brief gives the same key, another brief another.
TEST(AgentTurnRowsTest, AGateCardIsKeyedByItsApprovalItsEventOrItsBriefsHash) {
    auto gate = [](const QString &approval, const QString &event, const QString &brief) {
        auto g = std::make_shared<FlowGateEvent>();
        if (!approval.isEmpty())
            g->approvalId = approval;
        if (!event.isEmpty())
            g->eventId = event;
        g->brief = brief;
        g->status = QStringLiteral("pending");
        return AnswerEventPtr(g);
    };
    auto keyOf = [](const AnswerEventPtr &event) {
        const TurnBuild b = AgentTurnRows::build(input({event}));
        return b.cards.isEmpty() ? QString() : b.cards.first().key;
    };
    EXPECT_EQ(keyOf(gate("ap_1", "ev_1", "Start?")), QStringLiteral("gate_ap_1"));
    EXPECT_EQ(keyOf(gate("", "ev_1", "Start?")), QStringLiteral("gate_ev_1"));
    const QString byBrief = keyOf(gate("", "", "Start this plan?"));
    ASSERT_TRUE(byBrief.startsWith(QStringLiteral("gate_")));
    bool hex = false;
    byBrief.mid(5).toULongLong(&hex, 16);
    EXPECT_TRUE(hex) << "gate_ and then the brief's hash: " << byBrief.toStdString();
    EXPECT_EQ(keyOf(gate("", "", "Start this plan?")), byBrief);
    EXPECT_NE(keyOf(gate("", "", "Make this video?")), byBrief);
}

TEST(AgentTurnRowsTest, FollowUpsAreTrimmedAndKeptOnceIgnoringCase) {
    const TurnBuild b =
        AgentTurnRows::build(input({makeEvent<FollowupEvent>(QStringList{" What next? ", "what next?", "", "Why?"})}));
    EXPECT_EQ(b.followUps, (QStringList{"What next?", "Why?"}));
    TurnRowsInput notLatest = input({makeEvent<FollowupEvent>(QStringList{"What next?"})});
    notLatest.latest = false;
    EXPECT_TRUE(AgentTurnRows::build(notLatest).followUps.isEmpty());
}

TEST(AgentTurnRowsTest, RepeatedTextIsHidden) {
    // The media status line goes when the turn has a media card, and stays otherwise.
    const QString status =
        QStringLiteral("Here it is.\nMaking your picture \u2013 it will appear here in about 30 seconds.");
    EXPECT_EQ(AgentTurnRows::build(input({chunk(status), media("image", "https://cdn.example/p.png")})).displayText,
              QStringLiteral("Here it is."));
    EXPECT_EQ(AgentTurnRows::build(input({chunk(status)})).displayText, status);

    // A draft heading and a paragraph repeating the draft's caption go.
    const QString caption = QStringLiteral("Sunrise over the harbour with coffee in hand, best start to the day");
    const QString text =
        QStringLiteral("**Post draft:**\n\nSunrise over the harbour with coffee in hand, best start\n\nWant changes?");
    EXPECT_EQ(AgentTurnRows::build(input({chunk(text), makeEvent<PostDraftEvent>("d1", QStringList{"x"}, caption)}))
                  .displayText,
              QStringLiteral("Want changes?"));
}

TEST(AgentTurnRowsTest, SourceRepeatsRemovesOnlyLongRuns) {
    const QString source = QStringLiteral("one two three four five six seven eight nine ten");
    // Eight of ten words in a row, and the runs cover at least 0.6 of the source.
    EXPECT_EQ(
        SourceRepeats::without(QStringLiteral("Intro here.\n\none two three four five six seven eight x y"), source),
        QStringLiteral("Intro here."));
    // Two-word paragraphs are never removed.
    EXPECT_EQ(SourceRepeats::without(QStringLiteral("one two"), source), QStringLiteral("one two"));
    // A short run that is less than 0.6 of the source leaves the text as it is.
    EXPECT_EQ(SourceRepeats::without(QStringLiteral("a\n\none two three"), source),
              QStringLiteral("a\n\none two three"));
}

TEST(AgentTurnRowsTest, TheFullCardOfADraftOrScriptStandsInTheTurnThatHoldsIt) {
    const QVariantMap draftA{{"type", "post_draft"}, {"draft_id", "d1"}};
    const QVariantMap scriptA{{"type", "record_video"}, {"scriptId", "s1"}};
    const QList<QVariantList> stored{{}, {draftA}, {}, {draftA, scriptA}, {}};
    struct Case {
        QString type;
        QString id;
        bool live;
        QString turnKey;
        bool holds;
    };
    const Case cases[] = {
        // Not live: the latest stored message that mentions it.
        {"post_draft", "d1", false, "turn_3", true},
        {"post_draft", "d1", false, "turn_3_fallback", true},
        {"post_draft", "d1", false, "turn_1", false},
        {"post_draft", "d1", false, "live", false},
        // Mentioned nowhere: every turn holds it.
        {"post_draft", "d9", false, "turn_1", true},
        // While the live turn carries it: the live areas and the last message.
        {"post_draft", "d1", true, "streaming", true},
        {"post_draft", "d1", true, "live", true},
        {"post_draft", "d1", true, "turn_4", true},
        {"post_draft", "d1", true, "turn_3", false},
        {"record_video", "s1", false, "turn_3", true},
        {"record_video", "s1", false, "turn_1", false},
        // An empty script id is always held.
        {"record_video", "", false, "turn_0", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(holdsFullCard(c.type, c.id, c.live, stored, c.turnKey), c.holds)
            << c.type.toStdString() << " " << c.id.toStdString() << " " << c.turnKey.toStdString();
}
