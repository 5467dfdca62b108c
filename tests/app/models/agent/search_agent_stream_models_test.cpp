// Turn event records: every kind written to its map form and read back by "type",
// and the reading rules of the stored forms.

#include "models/agent/search_agent_stream_models.h"

#include <gtest/gtest.h>

#include <functional>
#include <typeinfo>

using namespace qm;

namespace {

QVariantMap VMap(std::initializer_list<std::pair<QString, QVariant>> items) { return QVariantMap(items); }
QVariantList VList(std::initializer_list<QVariant> items) { return QVariantList(items); }

struct RoundTripCase {
    const char *name;
    std::function<AnswerEventPtr()> make;
    // Kinds without a "type" of their own read back as unknown, holding the map.
    bool readsBackAsUnknown = false;
};

ThinkingStep fullStep() {
    ThinkingStep s;
    s.step = 4;
    s.stepId = QStringLiteral("tool_4");
    s.tool = QStringLiteral("read");
    s.summary = QStringLiteral("Read · notes.md");
    s.details = QStringLiteral("path: notes.md");
    s.status = QStringLiteral("running");
    s.timestamp = QStringLiteral("2026-01-01T00:00:00.000Z");
    s.image = QStringLiteral("https://cdn.example.com/shot.png");
    s.needsApproval = VMap({{"approval_id", "ap1"}, {"question", "Run it?"}});
    s.clientIds = {QStringLiteral("c1"), QStringLiteral("c2")};
    return s;
}

std::vector<RoundTripCase> roundTripCases() {
    return {
        {"status", [] { return makeEvent<StatusEvent>(QStringLiteral("Looking it up")); }},
        {"chunk", [] { return makeEvent<ChunkEvent>(QStringLiteral("Hello ")); }},
        {"reasoning", [] { return makeEvent<ReasoningChunkEvent>(QStringLiteral("thinking")); }},
        {"tool_call",
         [] {
             ToolCallEvent e(QStringLiteral("image_generation"), QStringLiteral("processing"));
             e.resultPreview = QStringLiteral("Composing…");
             e.executionId = QStringLiteral("agent_music_123456");
             e.error = QStringLiteral("went wrong");
             e.postDraft = PostDraftEvent(QStringLiteral("d1"), {QStringLiteral("x")}, QStringLiteral("cap"));
             e.recordVideo = RecordVideoEvent(QStringLiteral("Say hi"), QStringLiteral("Intro"));
             e.needsApproval = VMap({{"approval_id", "ap2"}});
             return makeEvent<ToolCallEvent>(e);
         }},
        {"thinking_step", [] { return makeEvent<ThinkingStepEvent>(fullStep(), 2, 5); }},
        {"thinking_steps",
         [] {
             ThinkingStep bare;
             bare.tool = QStringLiteral("reasoning");
             return makeEvent<ThinkingStepsEvent>(std::vector<ThinkingStep>{fullStep(), bare});
         }},
        {"sources",
         [] {
             return makeEvent<SourcesEvent>(std::vector<std::vector<Source>>{
                 {Source{QStringLiteral("A"), QStringLiteral("https://a")}, Source{QStringLiteral("B"), QString()}},
                 {Source{QStringLiteral("C"), QStringLiteral("https://c")}}});
         }},
        {"link_images",
         [] {
             return makeEvent<LinkImagesEvent>(std::vector<ImageResult>{
                 ImageResult{QStringLiteral("https://i/1.png"), QStringLiteral("web"), QStringLiteral("One")},
                 ImageResult{QStringLiteral("https://i/2.png"), QStringLiteral("web"), std::nullopt}});
         }},
        {"inner",
         [] {
             InnerEvent e;
             e.analysis = QStringLiteral("analysis");
             e.dominantCenters = {QStringLiteral("heart")};
             e.automaticPatterns = {{QStringLiteral("coreBeliefs"), {QStringLiteral("b")}},
                                    {QStringLiteral("thoughtPatterns"), {}},
                                    {QStringLiteral("behavioralLoops"), {QStringLiteral("l1"), QStringLiteral("l2")}}};
             e.consciousAction = QStringLiteral("breathe");
             e.links = {Link{QStringLiteral("T"), QStringLiteral("https://t"), QStringLiteral("snip")}};
             return makeEvent<InnerEvent>(e);
         }},
        {"outer",
         [] {
             OuterEvent e;
             e.practicalSteps = {QStringLiteral("walk"), QStringLiteral("write")};
             e.links = {Link{QStringLiteral("T"), QStringLiteral("https://t"), std::nullopt}};
             return makeEvent<OuterEvent>(e);
         }},
        {"guidance_plan",
         [] {
             GuidancePlanEvent e;
             e.detachmentPractices = {{QStringLiteral("daily"), QStringLiteral("d")},
                                      {QStringLiteral("longTerm"), QStringLiteral("l")}};
             e.integrationPlan = VMap({{"focus", "f"},
                                       {"practices", QVariant(VList({"p"}))},
                                       {"milestones", QVariant(VList({"m1", "m2"}))}});
             return makeEvent<GuidancePlanEvent>(e);
         }},
        {"avatar_results",
         [] {
             AvatarResult a;
             a.avatarId = QStringLiteral("av1");
             a.name = QStringLiteral("Mia");
             a.imageUrl = QStringLiteral("https://img");
             a.description = QStringLiteral("friendly");
             a.userId = QStringLiteral("u1");
             a.matchScore = 87;
             a.distanceKm = 2.5;
             a.matchingThemes = QStringList{QStringLiteral("art")};
             return makeEvent<AvatarResultsEvent>(std::vector<AvatarResult>{a, AvatarResult{}});
         }},
        {"follow_up", [] { return makeEvent<FollowupEvent>(QStringList{QStringLiteral("What next?")}); }},
        {"full_response",
         [] {
             FullResponseEvent e(QStringLiteral("All done."), true);
             e.brake = VMap({{"reason", "rounds"}, {"count", 200}});
             e.allowance = VMap({{"approval_id", "j1"}, {"reason", "budget"}});
             e.needsApproval = VMap({{"approval_id", "ap3"}});
             e.actions = VList({QVariant(VMap({{"label", "Retry"}}))});
             return makeEvent<FullResponseEvent>(e);
         }},
        {"run_started", [] { return makeEvent<RunStartedEvent>(QStringLiteral("run_abc")); }},
        {"steered", [] { return makeEvent<SteeredEvent>(QStringLiteral("loop")); }},
        {"steers_undelivered",
         [] {
             return makeEvent<SteersUndeliveredEvent>(QStringList{QStringLiteral("also this")},
                                                      QStringLiteral("stopped"));
         }},
        {"done", [] { return makeEvent<DoneEvent>(true); }},
        {"error", [] { return makeEvent<ErrorEvent>(QStringLiteral("boom"), false); }},
        {"unknown",
         [] {
             return makeEvent<UnknownEvent>(VMap({{"type", "mystery"}, {"x", 1}}));
         }},
        {"flow_gate",
         [] {
             FlowGateEvent g;
             g.status = QStringLiteral("pending");
             g.flow = QStringLiteral("editor-review");
             g.brief = QStringLiteral("Check the cut");
             g.kind = QStringLiteral("question");
             g.approvalId = QStringLiteral("ap9");
             g.title = QStringLiteral("Keep going?");
             g.reviewFlow = QStringLiteral("video");
             g.eventId = QStringLiteral("ev1");
             g.activityId = QStringLiteral("lp_1");
             g.questionId = QStringLiteral("q1");
             g.editor = QStringLiteral("primary");
             g.docId = QStringLiteral("doc1");
             g.options = {QStringLiteral("Yes"), QStringLiteral("No")};
             g.selectedOption = QStringLiteral("Yes");
             g.error = QStringLiteral("offline");
             g.aspect = QStringLiteral("9:16");
             g.researchNotes = QStringLiteral("notes");
             g.askedAt = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6), Qt::UTC);
             g.expiresAt = QDateTime(QDate(2026, 1, 3), QTime(0, 0), Qt::UTC);
             g.video = VMap({{"id", "v1"}});
             g.media = VList({QVariant(VMap({{"url", "https://m"}}))});
             g.preview = VMap({{"text", "preview"}});
             return makeEvent<FlowGateEvent>(g);
         }},
        {"media_generated",
         [] {
             MediaGeneratedEvent::Options o;
             o.description = QStringLiteral("desc");
             o.coverUrl = QStringLiteral("https://cover");
             o.duration = 12.5;
             o.musicId = QStringLiteral("m1");
             o.executionId = QStringLiteral("ex1");
             o.reviewId = QStringLiteral("r1");
             o.sceneListId = QStringLiteral("s1");
             o.localPath = QStringLiteral("/tmp/v.mp4");
             o.localOnly = true;
             o.context = VMap({{"cardKind", "image-gen"}});
             o.width = 1920;
             o.height = 1080;
             return makeEvent<MediaGeneratedEvent>(QStringLiteral("Clip"), QStringLiteral("video"),
                                                   QStringLiteral("https://x/v.mp4"), o);
         }},
        {"post_draft",
         [] {
             return makeEvent<PostDraftEvent>(QStringLiteral("d7"), QStringList{QStringLiteral("linkedin")},
                                              QStringLiteral("Hello"));
         }},
        {"record_video",
         [] {
             return makeEvent<RecordVideoEvent>(QStringLiteral("Line one"), QStringLiteral("Intro"),
                                                QStringLiteral("smile"), QStringLiteral("s9"));
         }},
        {"steer_delivered", [] { return makeEvent<SteerDeliveredEvent>(QStringLiteral("go left")); }, true},
        {"sign_in_needed", [] { return makeEvent<SignInNeededEvent>(QStringLiteral("Sign in")); }, true},
    };
}

} // namespace

TEST(AnswerEngineEventTable, EveryKindReadsBackFromItsMapForm) {
    for (const auto &c : roundTripCases()) {
        SCOPED_TRACE(c.name);
        const AnswerEventPtr event = c.make();
        const QVariantMap map = event->toMap();
        ASSERT_TRUE(map.contains(QStringLiteral("type")));
        const AnswerEventPtr back = AnswerEngineEvent::fromSse(map);
        ASSERT_TRUE(back);
        if (c.readsBackAsUnknown) {
            const auto unknown = eventCast<UnknownEvent>(back);
            ASSERT_NE(unknown, nullptr);
            EXPECT_EQ(unknown->raw, map);
            continue;
        }
        EXPECT_EQ(typeid(*back).name(), typeid(*event).name());
        EXPECT_EQ(back->toMap(), map);
        // The type may also be given apart from the map.
        const AnswerEventPtr named = AnswerEngineEvent::fromSse(map.value(QStringLiteral("type")).toString(), map);
        EXPECT_EQ(named->toMap(), map);
    }
}

TEST(AnswerEngineEventTable, AliasTypeStringsReadTheSameKinds) {
    struct Alias {
        const char *type;
        QVariantMap map;
        std::function<bool(const AnswerEventPtr &)> check;
    };
    const std::vector<Alias> aliases = {
        {"outer-status", VMap({{"message", "hi"}}),
         [](const AnswerEventPtr &e) { return eventCast<StatusEvent>(e)->status == "hi"; }},
        {"chunk", VMap({{"delta", "d"}, {"text", "t"}}),
         [](const AnswerEventPtr &e) { return eventCast<ChunkEvent>(e)->text == "d"; }},
        {"images", VMap({{"images", VList({QVariant(VMap({{"imageUrl", "u"}}))})}}),
         [](const AnswerEventPtr &e) { return eventCast<LinkImagesEvent>(e)->images.at(0).imageUrl == "u"; }},
        {"followup", VMap({{"questions", "Why?"}}),
         [](const AnswerEventPtr &e) { return eventCast<FollowupEvent>(e)->questions == QStringList{"Why?"}; }},
        {"fullResponse", VMap({{"answer", "A"}}),
         [](const AnswerEventPtr &e) { return eventCast<FullResponseEvent>(e)->content == "A"; }},
        {"reasoning_chunk", VMap({{"text", 5}}),
         [](const AnswerEventPtr &e) { return eventCast<ReasoningChunkEvent>(e)->text == "5"; }},
        {"run_started", VMap({{"runId", "  r1 "}}),
         [](const AnswerEventPtr &e) { return eventCast<RunStartedEvent>(e)->runId == "r1"; }},
    };
    for (const auto &a : aliases) {
        SCOPED_TRACE(a.type);
        QVariantMap map = a.map;
        map.insert(QStringLiteral("type"), QString::fromLatin1(a.type));
        EXPECT_TRUE(a.check(AnswerEngineEvent::fromSse(map)));
    }
}

TEST(AnswerEngineEventTable, UnknownAndMissingTypesKeepTheWholeMap) {
    const QVariantMap noType = VMap({{"content", "x"}});
    const auto a = AnswerEngineEvent::fromSse(noType);
    ASSERT_NE(eventCast<UnknownEvent>(a), nullptr);
    EXPECT_EQ(eventCast<UnknownEvent>(a)->raw, noType);

    const QVariantMap other = VMap({{"type", "Status"}, {"status", "x"}}); // exact, case-sensitive
    ASSERT_NE(eventCast<UnknownEvent>(AnswerEngineEvent::fromSse(other)), nullptr);

    // A post draft without an id and a record-video request without a script show nothing.
    const auto draft = AnswerEngineEvent::fromSse(VMap({{"type", "post_draft"}, {"draft_id", "  "}}));
    ASSERT_NE(eventCast<StatusEvent>(draft), nullptr);
    EXPECT_TRUE(eventCast<StatusEvent>(draft)->status.isEmpty());
    const auto video = AnswerEngineEvent::fromSse(VMap({{"type", "record_video"}, {"script", " "}}));
    ASSERT_NE(eventCast<StatusEvent>(video), nullptr);
}

TEST(AnswerEngineEventReaders, StrictKeysOfTheWrongKindFail) {
    const std::vector<QVariantMap> bad = {
        VMap({{"type", "chunk"}, {"content", 3}}),
        VMap({{"type", "status"}, {"status", 1}}),
        VMap({{"type", "outer-status"}, {"message", QVariant(VList({"x"}))}}),
        VMap({{"type", "thinking_step"}, {"index", "1"}}),
        VMap({{"type", "images"}, {"images", VList({"not a map"})}}),
        VMap({{"type", "error"}, {"isFatal", "true"}}),
        VMap({{"type", "media_generated"}, {"media", "x"}}),
        VMap({{"type", "media_generated"}, {"title", 5}}),
        VMap({{"type", "inner"}, {"links", VList({QVariant(VMap({{"title", 1}}))})}}),
        VMap({{"type", "guidance_plan"}, {"detachmentPractices", "daily"}}),
    };
    for (const auto &map : bad) {
        SCOPED_TRACE(map.value("type").toString().toStdString());
        EXPECT_THROW(AnswerEngineEvent::fromSse(map), AnswerEventTypeError);
    }
}

TEST(AnswerEngineEventReaders, ToolCallNamesMediaCallsAndFindsExecutionIds) {
    auto e = eventCast<ToolCallEvent>(AnswerEngineEvent::fromSse(
        VMap({{"type", "tool_call"}, {"name", "bash"}, {"command", "node generate_image.js"}})));
    EXPECT_EQ(e->toolName, "generate-image");
    EXPECT_EQ(e->status, "pending");

    auto f = eventCast<ToolCallEvent>(AnswerEngineEvent::fromSse(
        VMap({{"type", "tool_call"}, {"tool", "x"}, {"output", "started, execution id: AbC123xyz"}})));
    EXPECT_EQ(f->executionId, QStringLiteral("abc123xyz"));

    auto g = eventCast<ToolCallEvent>(AnswerEngineEvent::fromSse(VMap({{"type", "tool_call"},
                                                                       {"error", "   "},
                                                                       {"needs_approval", VMap({{"approval_id", "a"}})},
                                                                       {"awaiting_approval", "true"}})));
    EXPECT_EQ(g->toolName, "unknown");
    EXPECT_FALSE(g->error.has_value());
    EXPECT_FALSE(g->needsApproval.has_value());
}

TEST(AnswerEngineEventReaders, ToolCallWritesButDoesNotReadItsDisplayFields) {
    ToolCallEvent e(QStringLiteral("read"), QStringLiteral("completed"));
    e.arguments = VMap({{"path", "a"}});
    e.startedAt = 1;
    e.completedAt = 2;
    const QVariantMap map = e.toMap();
    EXPECT_EQ(map.value("arguments").toMap().value("path"), "a");
    const auto back = eventCast<ToolCallEvent>(AnswerEngineEvent::fromSse(map));
    EXPECT_FALSE(back->arguments.has_value());
    EXPECT_FALSE(back->startedAt.has_value());
}

TEST(AnswerEngineEventReaders, FinalResponseRules) {
    auto a = eventCast<FullResponseEvent>(
        AnswerEngineEvent::fromSse(VMap({{"type", "final_response"}, {"content", " "}, {"output", 42}})));
    EXPECT_EQ(a->content, "42");
    auto b = eventCast<FullResponseEvent>(AnswerEngineEvent::fromSse(VMap(
        {{"type", "final_response"},
         {"content", "Working"},
         {"intermediateSteps", VList({QVariant(VMap({{"action", VMap({{"tool", "Automated_Video_Generation_tool"}})}})),
                                      QVariant(VMap({{"observation", "  "}}))})}})));
    EXPECT_TRUE(b->content.startsWith("Video generation has started"));
    auto c = eventCast<FullResponseEvent>(AnswerEngineEvent::fromSse(
        VMap({{"type", "final_response"},
              {"content", "Working"},
              {"intermediateSteps", VList({QVariant(VMap({{"action", VMap({{"tool", "automated_video_generation"}})}})),
                                           QVariant(VMap({{"observation", "ok"}}))})}})));
    EXPECT_EQ(c->content, "Working");
}

TEST(AnswerEngineEventReaders, SourcesShapes) {
    auto one = eventCast<SourcesEvent>(AnswerEngineEvent::fromSse(VMap({{"type", "sources"}, {"sources", "Wiki"}})));
    ASSERT_EQ(one->sources.size(), 1u);
    EXPECT_EQ(one->sources[0][0].title, "Wiki");
    auto texts = eventCast<SourcesEvent>(
        AnswerEngineEvent::fromSse(VMap({{"type", "sources"}, {"sources", VList({"a", "b"})}})));
    EXPECT_EQ(texts->sources.at(0).at(0).title, "a, b");
    EXPECT_TRUE(texts->sources.at(0).at(0).link.isEmpty());
    auto flat = eventCast<SourcesEvent>(AnswerEngineEvent::fromSse(
        VMap({{"type", "sources"}, {"sources", VList({QVariant(VMap({{"title", "t"}, {"url", "u"}})), "plain"})}})));
    ASSERT_EQ(flat->sources.at(0).size(), 2u);
    EXPECT_EQ(flat->sources[0][0].link, "u");
    EXPECT_EQ(flat->sources[0][1].title, "plain");
    EXPECT_TRUE(eventCast<SourcesEvent>(AnswerEngineEvent::fromSse(VMap({{"type", "sources"}, {"sources", VList({})}})))
                    ->sources.empty());
}

TEST(AnswerEngineEventReaders, ErrorDoneAndStopSignals) {
    auto err = eventCast<ErrorEvent>(AnswerEngineEvent::fromSse(VMap({{"type", "error"}})));
    EXPECT_EQ(err->message, "Unknown error");
    EXPECT_TRUE(err->isFatal);
    EXPECT_FALSE(
        eventCast<ErrorEvent>(AnswerEngineEvent::fromSse(VMap({{"type", "error"}, {"is_fatal", false}})))->isFatal);

    EXPECT_TRUE(isStopSignal(AnswerEngineEvent::fromSse(VMap({{"type", "done"}, {"stopped", true}}))));
    EXPECT_FALSE(isStopSignal(AnswerEngineEvent::fromSse(VMap({{"type", "done"}, {"stopped", "true"}}))));
    auto undelivered = AnswerEngineEvent::fromSse(
        VMap({{"type", "steers_undelivered"}, {"reason", " stopped "}, {"messages", VList({" a ", "  ", 3})}}));
    EXPECT_TRUE(isStopSignal(undelivered));
    EXPECT_EQ(eventCast<SteersUndeliveredEvent>(undelivered)->messages, (QStringList{"a", "3"}));

    ThinkingStep stoppedTool;
    stoppedTool.tool = QStringLiteral(" stopped ");
    EXPECT_TRUE(isStopSignal(*std::make_shared<ThinkingStepEvent>(stoppedTool)));
    ThinkingStep stoppedStatus;
    stoppedStatus.tool = QStringLiteral("read");
    stoppedStatus.status = QStringLiteral("stopped");
    EXPECT_FALSE(isStopSignal(*std::make_shared<ThinkingStepEvent>(stoppedStatus)));
    EXPECT_TRUE(isStopSignal(FullResponseEvent(QString(), true)));
    EXPECT_FALSE(isStopSignal(ChunkEvent(QStringLiteral("stopped"))));
}

TEST(AnswerEngineEventReaders, StepImagesMustNotReachLocalFiles) {
    struct Case {
        QVariant value;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"https://cdn.example.com/a/../b.png", true},
        {"http://host/x.png", true},
        {"shot.png", true},
        {"/etc/passwd", false},
        {"\\\\server\\share\\x.png", false},
        {"C:\\x.png", false},
        {"data:image/png;base64,AAA", false},
        {"img/../../secret", false},
        {"", false},
        {42, false},
        // Starting with "http" alone is not an address.
        {"http:/etc/passwd", false},
        {"httpfoo/../../x", false},
        {"https://", false},
        {"file:///etc/passwd", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString());
        EXPECT_EQ(ThinkingStep::safeImage(c.value).has_value(), c.kept);
    }
}

TEST(AnswerEngineEventReaders, ThinkingStepReadsTimesButDoesNotWriteThem) {
    const auto step = ThinkingStep::fromJson(VMap({{"step", 3},
                                                   {"tool", "read"},
                                                   {"started_at", 10.7},
                                                   {"completed_at", 20},
                                                   {"client_ids", VList({" a ", "", 5})}}));
    EXPECT_EQ(step.status, "completed");
    EXPECT_EQ(step.startedAt, 10);
    EXPECT_EQ(step.completedAt, 20);
    EXPECT_EQ(step.clientIds, (QStringList{"a", "5"}));
    const QVariantMap written = step.toJson();
    EXPECT_FALSE(written.contains("started_at"));
    EXPECT_FALSE(written.contains("completed_at"));
    EXPECT_FALSE(written.contains("step_id"));
}

TEST(AnswerEngineEventReaders, FollowupQuestionsAreCleaned) {
    EXPECT_EQ(FollowupEvent::sanitizeText(QStringLiteral("Quick Actions: - **Don\u00e2\u20ac\u2122t** wait\\n now")),
              "Don't wait now");
    auto blank =
        eventCast<FollowupEvent>(AnswerEngineEvent::fromSse(VMap({{"type", "follow_up"}, {"questions", " "}})));
    EXPECT_EQ(blank->questions, QStringList{QString()});
    auto blanks = eventCast<FollowupEvent>(
        AnswerEngineEvent::fromSse(VMap({{"type", "follow_up"}, {"questions", VList({" ", ""})}})));
    EXPECT_TRUE(blanks->questions.isEmpty());
}

TEST(AnswerEngineEventReaders, AvatarResults) {
    auto e = eventCast<AvatarResultsEvent>(AnswerEngineEvent::fromSse(
        VMap({{"type", "avatar_results"},
              {"avatars", VList({QVariant(VMap({{"id", 7}, {"matchScore", 3.6}, {"distance", 1}})), "skip"})}})));
    ASSERT_EQ(e->avatars.size(), 1u);
    EXPECT_EQ(e->avatars[0].avatarId, "7");
    EXPECT_EQ(e->avatars[0].name, "Anonymous");
    EXPECT_EQ(e->avatars[0].matchScore, 4);
    EXPECT_EQ(e->avatars[0].distanceKm, 1.0);
}

TEST(AnswerEngineEventReaders, ApprovalCardNeedsAnId) {
    EXPECT_FALSE(approvalCardOf(VMap({{"approval_id", "  "}})).has_value());
    EXPECT_FALSE(approvalCardOf(QStringLiteral("ap1")).has_value());
    EXPECT_EQ(approvalCardOf(VMap({{"approval_id", 12}, {"question", "q"}}))->value("question"), "q");
}
