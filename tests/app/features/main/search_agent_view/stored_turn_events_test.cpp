// The events stored with an assistant message read back into turn events: each stored
// type, the snake_case and camelCase spellings, the defaults, the older shapes, and the
// maps that give no event while the rest of the message is still read.

#include "features/main/view/search_agent/thread/stored_turn_events.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

QVariantMap map(std::initializer_list<std::pair<QString, QVariant>> entries) {
    QVariantMap out;
    for (const auto &[key, value] : entries)
        out.insert(key, value);
    return out;
}

} // namespace

TEST(StoredTurnEvents, ToolCallsReadTheSameInBothSpellings) {
    const auto snake = StoredTurnEvents::read(map({{"type", "tool_call"},
                                                   {"tool_name", "read_file"},
                                                   {"execution_id", "e1"},
                                                   {"result_preview", "ok"},
                                                   {"started_at", "1700"},
                                                   {"completed_at", 1800.6}}));
    const auto camel = StoredTurnEvents::read(map({{"type", "tool_call"},
                                                   {"toolName", "read_file"},
                                                   {"executionId", "e1"},
                                                   {"resultPreview", "ok"},
                                                   {"startedAt", 1700},
                                                   {"completedAt", 1801}}));
    for (const auto &event : {snake, camel}) {
        const auto *call = eventAs<ToolCallEvent>(event);
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->toolName, "read_file");
        EXPECT_EQ(call->status, "unknown");
        EXPECT_EQ(call->executionId.value_or(""), "e1");
        EXPECT_EQ(call->resultPreview.value_or(""), "ok");
        EXPECT_EQ(call->startedAt, 1700);
        EXPECT_EQ(call->completedAt, 1801);
    }
    // A map as the preview keeps its printed form; a tool name that is a number drops the map.
    const auto printed =
        StoredTurnEvents::read(map({{"type", "tool_call"}, {"tool_name", "x"}, {"result_preview", map({{"a", 1}})}}));
    ASSERT_NE(eventAs<ToolCallEvent>(printed), nullptr);
    EXPECT_FALSE(eventAs<ToolCallEvent>(printed)->resultPreview.value_or("").isEmpty());
    EXPECT_EQ(StoredTurnEvents::read(map({{"type", "tool_call"}, {"tool_name", 7}})), nullptr);
}

TEST(StoredTurnEvents, TimesInMilliseconds) {
    struct Case {
        QVariant value;
        std::optional<qint64> expected;
    };
    const Case cases[] = {{QVariant(12), 12},
                          {QVariant(12.5), 13},
                          {QVariant("42"), 42},
                          {QVariant("4.2"), std::nullopt},
                          {QVariant(true), std::nullopt},
                          {QVariant(), std::nullopt}};
    for (const Case &c : cases)
        EXPECT_EQ(StoredTurnEvents::asMillis(c.value), c.expected) << c.value.toString().toStdString();
}

TEST(StoredTurnEvents, TextPiecesAndFullResponses) {
    const auto opening = StoredTurnEvents::read(map({{"type", "text_chunk"}, {"content", "A"}}));
    ASSERT_NE(eventAs<ChunkEvent>(opening), nullptr);
    EXPECT_TRUE(eventAs<ChunkEvent>(opening)->startsBlock);
    const auto segment = StoredTurnEvents::read(map({{"type", "text_segment"}, {"content", "B"}}));
    EXPECT_TRUE(eventAs<ChunkEvent>(segment)->startsBlock);
    const auto going = StoredTurnEvents::read(map({{"type", "chunk"}, {"delta", "C"}}));
    ASSERT_NE(eventAs<ChunkEvent>(going), nullptr);
    EXPECT_FALSE(eventAs<ChunkEvent>(going)->startsBlock);
    EXPECT_EQ(eventAs<ChunkEvent>(going)->text, "C");
    // "content" wins over "text" and "delta".
    const auto first =
        StoredTurnEvents::read(map({{"type", "chunk"}, {"content", "1"}, {"text", "2"}, {"delta", "3"}}));
    EXPECT_EQ(eventAs<ChunkEvent>(first)->text, "1");
    const auto full = StoredTurnEvents::read(map({{"type", "final_response"}, {"content", "All"}}));
    ASSERT_NE(eventAs<FullResponseEvent>(full), nullptr);
    EXPECT_EQ(eventAs<FullResponseEvent>(full)->content, "All");
    const auto older = StoredTurnEvents::read(map({{"type", "final"}, {"text", "Old"}}));
    EXPECT_EQ(eventAs<FullResponseEvent>(older)->content, "Old");
    // A done map is never read as stopped.
    const auto done = StoredTurnEvents::read(map({{"type", "done"}, {"stopped", true}}));
    ASSERT_NE(eventAs<DoneEvent>(done), nullptr);
    EXPECT_FALSE(eventAs<DoneEvent>(done)->stopped);
}

TEST(StoredTurnEvents, MediaInTheNestedAndTheFlatShape) {
    const auto nested =
        StoredTurnEvents::read(map({{"type", "media_generated"},
                                    {"media", map({{"url", map({{"result_url", "https://cdn.example.com/a.png"}})},
                                                   {"expired", true},
                                                   {"expiredReason", "gone"}})}}));
    const auto *image = eventAs<MediaGeneratedEvent>(nested);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->url, "https://cdn.example.com/a.png");
    EXPECT_EQ(image->mediaType, "image");
    EXPECT_TRUE(image->expired);
    EXPECT_EQ(image->expiredReason.value_or(""), "gone");

    const auto song = StoredTurnEvents::read(
        map({{"type", "media_generated"}, {"url", "https://cdn.example.com/s.mp3"}, {"expired", true}}));
    ASSERT_NE(eventAs<MediaGeneratedEvent>(song), nullptr);
    EXPECT_EQ(eventAs<MediaGeneratedEvent>(song)->mediaType, "music");
    EXPECT_FALSE(eventAs<MediaGeneratedEvent>(song)->expired);
    const auto unknown =
        StoredTurnEvents::read(map({{"type", "media_generated"}, {"url", "https://cdn.example.com/file"}}));
    EXPECT_EQ(eventAs<MediaGeneratedEvent>(unknown)->mediaType, "media_generated");
    // A number as the id, a duration that is no number, a media value that is no map: no event.
    EXPECT_EQ(StoredTurnEvents::read(map({{"type", "media_generated"}, {"url", "u"}, {"id", 5}})), nullptr);
    EXPECT_EQ(StoredTurnEvents::read(map({{"type", "media_generated"}, {"url", "u"}, {"duration", "long"}})), nullptr);
    EXPECT_EQ(StoredTurnEvents::read(map({{"type", "media_generated"}, {"media", "x"}})), nullptr);
}

TEST(StoredTurnEvents, StepsSourcesAvatarsAndOlderShapes) {
    const auto bare =
        StoredTurnEvents::read(map({{"type", "thinking_step"}, {"tool", "search"}, {"summary", "Looking"}}));
    ASSERT_NE(eventAs<ThinkingStepEvent>(bare), nullptr);
    EXPECT_EQ(eventAs<ThinkingStepEvent>(bare)->step.summary, "Looking");
    EXPECT_EQ(eventAs<ThinkingStepEvent>(bare)->index, 0);
    EXPECT_EQ(eventAs<ThinkingStepEvent>(bare)->total, 0);

    const auto group = StoredTurnEvents::read(
        map({{"type", "sources"}, {"sources", QVariantList{map({{"title", "A"}, {"link", "https://a.example"}})}}}));
    ASSERT_NE(eventAs<SourcesEvent>(group), nullptr);
    EXPECT_EQ(eventAs<SourcesEvent>(group)->sources.size(), 1u);
    // Groups of sources (the progress form) give no event.
    EXPECT_EQ(StoredTurnEvents::read(map({{"type", "sources"}, {"sources", QVariantList{QVariantList{}}}})), nullptr);

    EXPECT_EQ(StoredTurnEvents::read(map({{"type", "avatar_results"}, {"avatars", QVariantList{}}})), nullptr);
    const auto found = StoredTurnEvents::read(
        map({{"type", "avatar_results"}, {"results", QVariantList{map({{"avatar_id", "a1"}}), 3}}}));
    ASSERT_NE(eventAs<AvatarResultsEvent>(found), nullptr);
    EXPECT_EQ(eventAs<AvatarResultsEvent>(found)->avatars.size(), 1u);

    const auto older = StoredTurnEvents::read(map({{"type", "tool_use"}, {"name", "draw"}}));
    ASSERT_NE(eventAs<ToolCallEvent>(older), nullptr);
    EXPECT_EQ(eventAs<ToolCallEvent>(older)->toolName, "draw");
    EXPECT_EQ(eventAs<ToolCallEvent>(older)->status, "running");

    const auto error = StoredTurnEvents::read(map({{"type", "error"}, {"error", "Boom"}}));
    ASSERT_NE(eventAs<ErrorEvent>(error), nullptr);
    EXPECT_EQ(eventAs<ErrorEvent>(error)->message, "Boom");
    EXPECT_FALSE(eventAs<ErrorEvent>(error)->isFatal);

    const auto questions = StoredTurnEvents::read(map({{"type", "follow_up"}, {"questions", QVariantList{"Why?", 2}}}));
    EXPECT_EQ(eventAs<FollowupEvent>(questions)->questions, (QStringList{"Why?", "2"}));
    EXPECT_EQ(StoredTurnEvents::read(map({{"type", "followup"}, {"questions", QVariantList{"Why?", 2}}})), nullptr);
}

TEST(StoredTurnEvents, AMapThatCannotBeReadIsDroppedAndTheRestStays) {
    const QVariantList stored{map({{"type", "chunk"}, {"content", "Hello"}}),
                              map({{"type", "tool_call"}, {"tool_name", 3}}), QVariant("not a map"),
                              map({{"type", "inner"}, {"links", QVariantList{"x"}}}), map({{"type", "done"}})};
    const QList<AnswerEventPtr> events = StoredTurnEvents::readAll(stored);
    ASSERT_EQ(events.size(), 2);
    EXPECT_NE(eventAs<ChunkEvent>(events.at(0)), nullptr);
    EXPECT_NE(eventAs<DoneEvent>(events.at(1)), nullptr);
}
