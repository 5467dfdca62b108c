// Identifiers of stored conversations and the conversions between turn events and
// stored blocks.

#include "services/agent/conversations/conversation_blocks_adapter.h"

#include "models/agent/search_agent_stream_models.h"
#include "services/agent/conversations/agent_chat_storage_service.h"

#include <gtest/gtest.h>

using qm::ConversationBlocksAdapter;
using Adapter = qm::ConversationBlocksAdapter;

namespace {

QVariantMap m(std::initializer_list<std::pair<QString, QVariant>> items) {
    QVariantMap out;
    for (const auto &[k, v] : items)
        out.insert(k, v);
    return out;
}

QStringList typesOf(const QVariantList &list) {
    QStringList out;
    for (const QVariant &v : list)
        out.append(v.toMap().value("type").toString());
    return out;
}

} // namespace

// ---- identifiers ----------------------------------------------------------------------------

TEST(ConversationIdsTest, StoredIdsSlotIdsAndEditorThreads) {
    EXPECT_EQ(Adapter::conversationIdFor("chat_123"), "c_legacy_chat_123");
    for (const char *same : {"c_legacy_chat_123", "chat_run_lp_1", "chat_12a"})
        EXPECT_EQ(Adapter::conversationIdFor(same), same);
    EXPECT_EQ(Adapter::conversationRef("chat_1", "u9").path(), "users/u9/conversations/c_legacy_chat_1");

    EXPECT_TRUE(Adapter::isEditorThread("c_board_x"));
    EXPECT_FALSE(Adapter::isEditorThread("c_legacy_chat_1"));
    EXPECT_FALSE(Adapter::isEditorThread("c_boards_x"));

    EXPECT_EQ(Adapter::indexOfMessageId("m000012"), 12);
    for (const char *not_slot : {"m12", "M000012", "m1000000"})
        EXPECT_FALSE(Adapter::indexOfMessageId(not_slot)) << not_slot;
    EXPECT_EQ(Adapter::msgId(7), "m000007");
}

TEST(ConversationIdsTest, StoredElsewhereAndValueRules) {
    qm::ConversationBlocksAdapter::useSite(nullptr);
    EXPECT_TRUE(Adapter::isStoredElsewhere("c1", "01HZX3K4M5N6P7Q8R9S0T1V2W3"));
    EXPECT_FALSE(Adapter::isStoredElsewhere("c1", ""));
    Adapter::rememberStoredElsewhere("c1", {m({{"id", "m000004"}}), m({{"id", "backend-7"}}), m({{"id", 42}})});
    EXPECT_FALSE(Adapter::isStoredElsewhere("c1", "m000004"));
    EXPECT_TRUE(Adapter::isStoredElsewhere("c1", "backend-7"));
    EXPECT_TRUE(Adapter::isStoredElsewhere("c1", "42"));
    EXPECT_FALSE(Adapter::isStoredElsewhere("c2", "backend-7"));

    EXPECT_EQ(Adapter::storedBase(std::nullopt, 5), 5);
    EXPECT_EQ(Adapter::storedBase(3, 5), 3);

    EXPECT_EQ(Adapter::millisOf(qint64(1000000000000LL)), 1000000000000000LL); // seconds at exactly 1e12
    EXPECT_EQ(Adapter::millisOf(qint64(1000000000001LL)), 1000000000001LL);
    EXPECT_EQ(Adapter::millisOf(QString("2026-01-02T03:04:05.006Z")),
              QDateTime::fromString("2026-01-02T03:04:05.006Z", Qt::ISODateWithMs).toMSecsSinceEpoch());
    EXPECT_EQ(Adapter::millisOf(12.5), 0);
    EXPECT_EQ(Adapter::millisOf(QString("soon")), 0);
}

// ---- events to blocks -------------------------------------------------------------------------

TEST(EventsToBlocksTest, ToolCallsMergeByExecutionId) {
    const QVariantList events{
        m({{"type", "tool_call"}, {"tool_name", "search"}, {"status", "running"}, {"execution_id", "x1"}}),
        m({{"type", "tool_call"}, {"tool_name", "read"}, {"status", "running"}}),
        m({{"type", "tool_call"},
           {"tool_name", "search"},
           {"status", "failed"},
           {"execution_id", "x1"},
           {"result_preview", "boom"},
           {"arguments", m({{"q", "x"}})}}),
        m({{"type", "tool_call"}, {"tool_name", ""}, {"status", "completed"}}),
    };
    const QVariantList blocks = Adapter::eventsToBlocks(events, "");
    ASSERT_EQ(blocks.size(), 3);
    const QVariantMap first = blocks.at(0).toMap();
    EXPECT_EQ(first.value("id"), "x1");
    EXPECT_EQ(first.value("status"), "error");
    EXPECT_EQ(first.value("output"), "boom");
    EXPECT_EQ(first.value("input").toMap().value("q"), "x");
    EXPECT_EQ(blocks.at(1).toMap().value("status"), "pending");
    EXPECT_EQ(blocks.at(2).toMap().value("name"), "tool");
    EXPECT_EQ(blocks.at(2).toMap().value("status"), "ok");
}

TEST(EventsToBlocksTest, ContentAttachmentsAndDuplicates) {
    qm::ChatMediaAttachment pic;
    pic.type = "image";
    pic.url = "https://x/p.png";
    pic.localPath = "/tmp/p.png";
    // A user message: text first, then its picture; local paths are not written.
    QVariantList blocks = Adapter::eventsToBlocks(std::nullopt, "hello", QList<qm::ChatMediaAttachment>{pic});
    ASSERT_EQ(typesOf(blocks), QStringList({"text", "media"}));
    EXPECT_FALSE(blocks.at(1).toMap().contains("localPath"));

    // A media event and an attachment with one address give one block, the event's.
    const QVariantList events{m({{"type", "media_generated"}, {"url", "https://x/p.png"}, {"title", "From event"}})};
    blocks = Adapter::eventsToBlocks(events, "", QList<qm::ChatMediaAttachment>{pic});
    ASSERT_EQ(blocks.size(), 1);
    EXPECT_EQ(blocks.at(0).toMap().value("title"), "From event");

    // Whole content already in the events: no second copy.
    const QVariantList full{m({{"type", "final_response"}, {"content", "All done here."}})};
    EXPECT_EQ(Adapter::eventsToBlocks(full, "All done here.").size(), 1);

    // Text blocks hold only the first sentence: the rest is added before the first media block.
    const QVariantList partial{m({{"type", "text_segment"}, {"content", "First."}}),
                               m({{"type", "media_generated"}, {"url", "https://x/v.mp4"}, {"media_type", "video"}})};
    blocks = Adapter::eventsToBlocks(partial, "First. Second part.");
    ASSERT_EQ(typesOf(blocks), QStringList({"text", "text", "media"}));
    EXPECT_EQ(blocks.at(1).toMap().value("text"), "Second part.");

    EXPECT_TRUE(Adapter::eventsToBlocks(std::nullopt, "").isEmpty());
}

TEST(EventsToBlocksTest, StepsDraftsScriptsAndGates) {
    const QVariantList events{
        m({{"type", "thinking_step"}, {"step", m({{"details", ""}, {"summary", "Looking"}})}}),
        m({{"type", "thinking_step"}, {"step", m({{"details", ""}, {"summary", ""}})}}),
        m({{"type", "record_video"}, {"script", "Say hi"}, {"script_id", "s1"}}),
        m({{"type", "record_video"}, {"script", "Another"}}),
        m({{"type", "post_draft"}, {"draft_id", "d1"}, {"platforms", QVariantList{"x"}}}),
        m({{"type", "post_draft"}, {"draft_id", "d1"}}),
        m({{"type", "flow_gate"}, {"gate", m({{"flow", "f"}, {"approval_id", "ap"}, {"docId", "doc"}})}}),
        m({{"type", "status"}, {"status", "working"}}),
        "not a map",
    };
    const QVariantList blocks = Adapter::eventsToBlocks(events, "");
    ASSERT_EQ(typesOf(blocks), QStringList({"thinking", "record_video", "post_draft", "flow-gate"}));
    EXPECT_EQ(blocks.at(0).toMap().value("text"), "Looking");
    EXPECT_EQ(blocks.at(1).toMap().value("scriptId"), "s1");
    EXPECT_EQ(blocks.at(1).toMap().value("script"), "Say hi");
    const QVariantMap gate = blocks.at(3).toMap().value("gate").toMap();
    EXPECT_EQ(gate.value("status"), "cancelled");
    EXPECT_EQ(gate.value("approvalId"), "ap");
    EXPECT_FALSE(gate.contains("docId"));
}

TEST(EventsToBlocksTest, AToolStepIsStoredOnceWithItsToolAndReadBackAsTheSameStep) {
    const auto step = [](const char *status, const char *summary, const char *details) {
        return m({{"type", "thinking_step"},
                  {"step", m({{"step", 1},
                              {"step_id", "tool_1"},
                              {"tool", "bash"},
                              {"summary", summary},
                              {"details", details},
                              {"status", status},
                              {"started_at", 1767225600000.0}})}});
    };
    const QVariantList events{
        m({{"type", "thinking_step"}, {"step", m({{"tool", "reasoning"}, {"details", "Planning"}})}}),
        step("running", "Bash · ls", "ls"),
        step("completed", "Bash · ls  →  3 lines", "ls\n\nREADME.txt"),
        m({{"type", "text_segment"}, {"content", "Three files."}}),
    };
    const QVariantList blocks = Adapter::eventsToBlocks(events, "");
    ASSERT_EQ(typesOf(blocks), QStringList({"thinking", "thinking", "text"}));
    EXPECT_FALSE(blocks.at(0).toMap().contains("tool")) << "reasoning keeps the plain form";
    const QVariantMap stored = blocks.at(1).toMap();
    EXPECT_EQ(stored.value("tool"), "bash");
    EXPECT_EQ(stored.value("summary"), "Bash · ls  →  3 lines") << "the step's last state";
    EXPECT_EQ(stored.value("text"), "ls\n\nREADME.txt");
    EXPECT_EQ(stored.value("startedAt").toLongLong(), 1767225600000);

    const QVariantList back = Adapter::blocksToEvents(blocks);
    ASSERT_EQ(back.size(), 3);
    const QVariantMap read = back.at(1).toMap().value("step").toMap();
    EXPECT_EQ(read.value("tool"), "bash");
    EXPECT_EQ(read.value("summary"), "Bash · ls  →  3 lines");
    EXPECT_EQ(back.at(0).toMap().value("step").toMap().value("tool"), "reasoning");
}

TEST(ToolCallMediaBlockTest, Cases) {
    const auto tool = [](const QString &name, const QVariantMap &output, const QString &status = "ok") {
        return m({{"name", name}, {"status", status}, {"output", output}, {"input", m({{"prompt", "a cat"}})}});
    };
    auto block =
        Adapter::toolCallMediaBlock(tool("generate_image", m({{"data", m({{"imageUrl", "https://c/i.png"}})}})));
    ASSERT_TRUE(block);
    EXPECT_EQ(block->value("mediaType"), "image");
    EXPECT_EQ(block->value("context").toMap().value("prompt"), "a cat");

    EXPECT_FALSE(Adapter::toolCallMediaBlock(tool("generate_image", m({{"imageUrl", "http://c/i.png"}}))));
    block = Adapter::toolCallMediaBlock(tool("generate_image", m({{"url", "https://c/v.mp4?x=1"}})));
    ASSERT_TRUE(block);
    EXPECT_EQ(block->value("mediaType"), "video");
    EXPECT_FALSE(block->contains("context"));
    EXPECT_FALSE(Adapter::toolCallMediaBlock(tool("list_files", m({{"url", "https://c/i.png"}}))));
    EXPECT_FALSE(
        Adapter::toolCallMediaBlock(tool("generate_image", m({{"url", "https://c/i.png"}, {"status", "Cancelled"}}))));
    EXPECT_FALSE(Adapter::toolCallMediaBlock(tool("generate_image", m({{"url", "https://c/i.png"}}), "error")));
    block = Adapter::toolCallMediaBlock(
        tool("generate_image", m({{"url", "https://c/i.png"}, {"title", QString(250, 'a')}})));
    ASSERT_TRUE(block);
    EXPECT_EQ(block->value("title").toString().size(), 200);
}

TEST(ToolCallMediaBlockTest, ToolMediaTakesTheToolsPlace) {
    const QVariantMap toolP = m(
        {{"type", "tool"}, {"name", "generate_image"}, {"status", "ok"}, {"output", m({{"url", "https://c/p.png"}})}});
    const QVariantMap toolY = m(
        {{"type", "tool"}, {"name", "generate_image"}, {"status", "ok"}, {"output", m({{"url", "https://c/y.png"}})}});
    const QVariantMap text = m({{"type", "text"}, {"text", "hi"}});
    const QVariantMap mediaX = m({{"type", "media"}, {"url", "https://c/x.png"}});
    const QVariantMap mediaY = m({{"type", "media"}, {"url", "https://c/y.png"}});

    QVariantMap out = Adapter::withToolMedia(m({{"blocks", QVariantList{toolP, text}}}));
    EXPECT_EQ(typesOf(out.value("blocks").toList()), QStringList({"tool", "text", "media"}));

    out = Adapter::withToolMedia(m({{"blocks", QVariantList{toolY, mediaX, mediaY}}}));
    EXPECT_EQ(out.value("blocks").toList(), (QVariantList{toolY, mediaY, mediaX}));

    const QVariantMap same = m({{"blocks", QVariantList{mediaX, toolY, mediaY}}});
    EXPECT_EQ(Adapter::withToolMedia(same), same);
}

// ---- blocks to events ---------------------------------------------------------------------------

TEST(BlocksToEventsTest, ExtraTakesAndToolStatuses) {
    const auto take = [](const QString &url, const QVariant &index) {
        return m({{"type", "media"}, {"url", url}, {"context", m({{"sourceCard", "card1"}, {"takeIndex", index}})}});
    };
    QVariantList events = Adapter::blocksToEvents(QVariantList{take("https://a/2", 2), take("https://a/0", 0)});
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.at(0).toMap().value("url"), "https://a/0");
    events = Adapter::blocksToEvents(
        QVariantList{take("https://a/x", 1), take("https://a/y", 1), m({{"type", "media"}, {"url", "https://a/z"}})});
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events.at(0).toMap().value("url"), "https://a/y");
    EXPECT_EQ(events.at(0).toMap().value("media").toMap().value("url"), "https://a/y");

    events = Adapter::blocksToEvents(QVariantList{m({{"type", "tool"}, {"name", "a"}, {"status", "pending"}}),
                                                  m({{"type", "tool"}, {"tool", m({{"name", "b"}, {"id", "t2"}})}})});
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events.at(0).toMap().value("status"), "orphaned");
    EXPECT_EQ(events.at(1).toMap().value("status"), "completed");
    EXPECT_EQ(events.at(1).toMap().value("execution_id"), "t2");

    EXPECT_TRUE(Adapter::blocksToEvents(QVariantList{}).isEmpty());
    EXPECT_TRUE(Adapter::blocksToEvents(QVariantList{"x", 3}).isEmpty());
}

TEST(BlocksToEventsTest, ResultLinesShareTheAnnouncingStep) {
    const auto think = [](const QString &tool, const QString &summary, const QString &details) {
        return m({{"type", "thinking"}, {"tool", tool}, {"summary", summary}, {"text", details}});
    };
    const QVariantList events = Adapter::blocksToEvents(QVariantList{
        think("search", "Searching", "looking for cats"),
        think("llm", "", "pondering"),
        think("search", "", "Found 12 results"),
        think("search", "", "Found 3 results"),
    });
    ASSERT_EQ(events.size(), 4);
    const auto id = [&](int i) { return events.at(i).toMap().value("step").toMap().value("step_id").toString(); };
    EXPECT_EQ(id(0), "blk_0");
    EXPECT_EQ(id(1), "blk_1");
    EXPECT_EQ(id(2), "blk_0");
    EXPECT_EQ(id(3), "blk_3");
    EXPECT_EQ(events.at(1).toMap().value("step").toMap().value("summary"), "Thinking");
}

TEST(BlocksToEventsTest, DraftsGatesAndEchoes) {
    const QVariantMap draftTool = m({{"type", "tool"},
                                     {"name", "publish"},
                                     {"input", m({{"action", "draft"}})},
                                     {"output", R"({"draftId":"d7","caption":"Hi"})"}});
    QVariantList events = Adapter::blocksToEvents(QVariantList{draftTool});
    ASSERT_EQ(typesOf(events), QStringList({"tool_call", "post_draft"}));
    EXPECT_EQ(events.at(1).toMap().value("draft_id"), "d7");

    QVariantMap postTool = draftTool;
    postTool.insert("input", m({{"action", "post"}}));
    EXPECT_EQ(typesOf(Adapter::blocksToEvents(QVariantList{postTool})), QStringList({"tool_call"}));
    QVariantMap broken = draftTool;
    broken.insert("output", "{not json");
    EXPECT_EQ(typesOf(Adapter::blocksToEvents(QVariantList{broken})), QStringList({"tool_call"}));

    events = Adapter::blocksToEvents(
        QVariantList{m({{"type", "flow-gate"}, {"gate", m({{"flow", "f"}})}}), m({{"type", "gate"}, {"status", ""}})});
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.at(0).toMap().value("gate").toMap().value("status"), "cancelled");

    const QVariantMap review = m({{"type", "flow-gate"},
                                  {"gate", m({{"flow", "editor-review"},
                                              {"status", "pending"},
                                              {"brief", "Open with  the sunrise over the bay and cut to the market"},
                                              {"video", m({{"url", "https://v"}})}})}});
    events = Adapter::blocksToEvents(QVariantList{
        m({{"type", "text"}, {"text", "Open with the sunrise over\nthe bay and cut to the market"}}),
        m({{"type", "text"}, {"text", "Here it is: Open with the sunrise over the bay and cut to the market"}}),
        m({{"type", "text"}, {"text", "Plan:\n- sunrise over the bay\n- the market\nEnjoy"}}), review});
    ASSERT_EQ(typesOf(events), QStringList({"text_segment", "text_segment", "flow_gate"}));
    EXPECT_EQ(events.at(1).toMap().value("content"), "Plan:\n- the market\nEnjoy");
    EXPECT_TRUE(Adapter::echoesReviewGate(" Open with the sunrise over the bay and cut to the market ", events));
}

TEST(BlocksToEventsTest, AnswerStoredFirstMovesAfterTheWork) {
    const QVariantMap text = m({{"type", "text"}, {"text", "Answer"}});
    const QVariantMap tool = m({{"type", "tool"}, {"name", "search"}});
    const QVariantMap media = m({{"type", "media"}, {"url", "https://m"}});
    EXPECT_EQ(typesOf(Adapter::blocksToEvents(QVariantList{text, tool, media})),
              QStringList({"tool_call", "text_segment", "media_generated"}));
    EXPECT_EQ(typesOf(Adapter::blocksToEvents(QVariantList{text, text, tool})),
              QStringList({"text_segment", "text_segment", "tool_call"}));
    EXPECT_EQ(typesOf(Adapter::blocksToEvents(QVariantList{text})), QStringList({"text_segment"}));
}

// ---- round trips ---------------------------------------------------------------------------------

// Each block kind this application writes comes back from its events unchanged.
TEST(BlocksRoundTripTest, EveryStoredKindSurvivesEventsAndBack) {
    const QList<QVariantMap> table{
        m({{"type", "text"}, {"text", "Plain answer"}}),
        m({{"type", "thinking"}, {"text", "Checked the calendar"}}),
        m({{"type", "tool"},
           {"id", "e1"},
           {"name", "search"},
           {"status", "ok"},
           {"output", "3 hits"},
           {"input", m({{"q", "cats"}})}}),
        m({{"type", "tool"}, {"id", "e2"}, {"name", "fetch"}, {"status", "error"}}),
        m({{"type", "post_draft"}, {"draftId", "d1"}, {"platforms", QVariantList{"x", "linkedin"}}, {"caption", "Hi"}}),
        m({{"type", "record_video"},
           {"scriptId", "s1"},
           {"script", "Say hello"},
           {"title", "Intro"},
           {"note", "smile"}}),
        m({{"type", "media"},
           {"mediaType", "video"},
           {"url", "https://m/v.mp4"},
           {"title", "Clip"},
           {"thumbnailUrl", "https://m/v.jpg"},
           {"durationSec", qint64(12)},
           {"context", m({{"prompt", "sea"}})},
           {"metadata", m({{"w", qint64(3)}})},
           {"expired", true},
           {"expiredReason", "gone"},
           {"localPath", "/tmp/v.mp4"},
           {"localOnly", true}}),
        m({{"type", "flow-gate"},
           {"gate", m({{"status", "pending"},
                       {"flow", "approve"},
                       {"brief", "Post it?"},
                       {"options", QVariantList{"yes", "no"}},
                       {"eventId", "ev"},
                       {"activityId", "ac"},
                       {"questionId", "q"},
                       {"editor", "video"},
                       {"selectedOption", "yes"},
                       {"researchNotes", "n"},
                       {"kind", "question"},
                       {"title", "T"},
                       {"review", m({{"flow", "r"}})},
                       {"approvalId", "ap"},
                       {"askedAt", "2026-01-01T00:00:00Z"},
                       {"media", QVariantList{m({{"url", "https://m"}})}},
                       {"preview", m({{"p", qint64(1)}})},
                       {"error", "e"},
                       {"aspect", "16:9"}})}}),
    };
    for (const QVariantMap &block : table) {
        const QVariantList events = Adapter::blocksToEvents(QVariantList{block});
        ASSERT_EQ(events.size(), 1) << block.value("type").toString().toStdString();
        const QVariantList back = Adapter::eventsToBlocks(events, "");
        ASSERT_EQ(back.size(), 1);
        EXPECT_EQ(back.at(0).toMap(), block) << block.value("type").toString().toStdString();
    }
}

struct LiveCase {
    const char *name;
    qm::AnswerEventPtr event;
    QString blockType; // empty: the event is kept in the message's events but makes no block
};

// Every live event kind, through its saved form, into blocks and back into events.
TEST(BlocksRoundTripTest, EveryLiveEventKind) {
    qm::ThinkingStep step;
    step.tool = "search";
    step.summary = "Searching";
    step.details = "cats near me";
    auto tool = std::make_shared<qm::ToolCallEvent>("search", "completed");
    tool->executionId = "x9";
    tool->resultPreview = "4 hits";
    qm::FlowGateEvent gate;
    gate.flow = "approve";
    gate.brief = "Post it?";
    gate.status = "pending";
    gate.options = QStringList{"yes", "no"};
    gate.eventId = "ev1";
    auto inner = std::make_shared<qm::InnerEvent>();
    inner->analysis = "a";
    const QList<LiveCase> table{
        {"chunk", qm::makeEvent<qm::ChunkEvent>("par"), ""},
        {"full response", qm::makeEvent<qm::FullResponseEvent>("partial"), ""},
        {"thinking step", qm::makeEvent<qm::ThinkingStepEvent>(step, 1, 2), "thinking"},
        {"tool call", tool, "tool"},
        {"post draft", qm::makeEvent<qm::PostDraftEvent>("d1", QStringList{"x"}, "Hi"), "post_draft"},
        {"record video", qm::makeEvent<qm::RecordVideoEvent>("Say hello", "Intro"), "record_video"},
        {"media", qm::makeEvent<qm::MediaGeneratedEvent>(QString("Pic"), "image", "https://m/p.png"), "media"},
        {"flow gate", std::make_shared<qm::FlowGateEvent>(gate), "flow-gate"},
        {"thinking steps", qm::makeEvent<qm::ThinkingStepsEvent>(std::vector<qm::ThinkingStep>{step}), ""},
        {"status", qm::makeEvent<qm::StatusEvent>("working"), ""},
        {"sources", qm::makeEvent<qm::SourcesEvent>(std::vector<std::vector<qm::Source>>{{{"t", "l"}}}), ""},
        {"link images",
         qm::makeEvent<qm::LinkImagesEvent>(std::vector<qm::ImageResult>{{"https://i", "s", std::nullopt}}), ""},
        {"inner", inner, ""},
        {"outer", qm::makeEvent<qm::OuterEvent>(), ""},
        {"guidance plan", qm::makeEvent<qm::GuidancePlanEvent>(), ""},
        {"avatar results", qm::makeEvent<qm::AvatarResultsEvent>(std::vector<qm::AvatarResult>{}), ""},
        {"followup", qm::makeEvent<qm::FollowupEvent>(QStringList{"Why?"}), ""},
        {"error", qm::makeEvent<qm::ErrorEvent>("bad", false), ""},
        {"done", qm::makeEvent<qm::DoneEvent>(), ""},
        {"unknown", qm::makeEvent<qm::UnknownEvent>(m({{"type", "odd"}})), ""},
        {"run started", qm::makeEvent<qm::RunStartedEvent>("run_1"), ""},
    };
    for (const LiveCase &c : table) {
        SCOPED_TRACE(c.name);
        const QVariantList saved = qm::AgentChatStorageService::convertEventsToJson({c.event}, "");
        const QVariantList blocks = Adapter::eventsToBlocks(saved, "");
        if (c.blockType.isEmpty()) {
            EXPECT_TRUE(blocks.isEmpty());
            continue;
        }
        ASSERT_EQ(blocks.size(), 1);
        EXPECT_EQ(blocks.at(0).toMap().value("type"), c.blockType);
        const QVariantList events = Adapter::blocksToEvents(blocks);
        ASSERT_EQ(events.size(), 1);
        // The rebuilt event reads back into the same live kind with the same key fields.
        const qm::AnswerEventPtr rebuilt = qm::AnswerEngineEvent::fromSse(events.at(0).toMap());
        if (c.blockType == "thinking") {
            EXPECT_EQ(qm::eventAs<qm::ThinkingStepEvent>(rebuilt)->step.details, "cats near me");
        } else if (c.blockType == "tool") {
            const auto *t = qm::eventAs<qm::ToolCallEvent>(rebuilt);
            ASSERT_TRUE(t);
            EXPECT_EQ(t->toolName, "search");
            EXPECT_EQ(t->executionId.value_or(""), "x9");
            EXPECT_EQ(t->resultPreview.value_or(""), "4 hits");
        } else if (c.blockType == "post_draft") {
            ASSERT_TRUE(qm::eventAs<qm::PostDraftEvent>(rebuilt));
            EXPECT_EQ(qm::eventAs<qm::PostDraftEvent>(rebuilt)->draftId, "d1");
        } else if (c.blockType == "record_video") {
            ASSERT_TRUE(qm::eventAs<qm::RecordVideoEvent>(rebuilt));
            EXPECT_EQ(qm::eventAs<qm::RecordVideoEvent>(rebuilt)->script, "Say hello");
        } else if (c.blockType == "media") {
            ASSERT_TRUE(qm::eventAs<qm::MediaGeneratedEvent>(rebuilt));
            EXPECT_EQ(qm::eventAs<qm::MediaGeneratedEvent>(rebuilt)->url, "https://m/p.png");
            EXPECT_EQ(qm::eventAs<qm::MediaGeneratedEvent>(rebuilt)->title.value_or(""), "Pic");
        } else if (c.blockType == "flow-gate") {
            const auto *g = qm::eventAs<qm::FlowGateEvent>(rebuilt);
            ASSERT_TRUE(g);
            EXPECT_EQ(g->flow, "approve");
            EXPECT_EQ(g->status, "pending");
            EXPECT_EQ(g->options, QStringList({"yes", "no"}));
            EXPECT_EQ(g->eventId.value_or(""), "ev1");
        }
    }
}
