// Flow gates, generated media, post drafts and record-video requests.

#include "models/agent/search_agent_stream_models.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {
QVariantMap M(std::initializer_list<std::pair<QString, QVariant>> items) { return QVariantMap(items); }
QVariantList L(std::initializer_list<QVariant> items) { return QVariantList(items); }
} // namespace

TEST(FlowGateEvent, DefaultsOfAStoredGate) {
    const auto g = FlowGateEvent::fromJson(M({}));
    EXPECT_EQ(g.status, "cancelled");
    EXPECT_TRUE(g.flow.isEmpty());
    EXPECT_TRUE(g.options.isEmpty());
    EXPECT_FALSE(g.expiresAt.has_value());
    EXPECT_FALSE(g.canAnswer());

    const auto pending = FlowGateEvent::fromJson(M({{"status", "pending"}}));
    EXPECT_TRUE(pending.isPending());
    EXPECT_FALSE(pending.expiresAt.has_value());
    EXPECT_FALSE(FlowGateEvent::fromJson(M({{"status", "Pending"}})).isPending());
    EXPECT_FALSE(FlowGateEvent::fromJson(M({{"status", "LOADING"}})).isLoading());
    EXPECT_TRUE(FlowGateEvent::fromJson(M({{"status", "loading"}})).isLoading());
}

TEST(FlowGateEvent, NestedGateIsReadAloneAndOptionsKeepTheirText) {
    const auto g = FlowGateEvent::fromJson(M({{"status", "approved"},
                                              {"gate", M({{"status", "pending"},
                                                          {"options", L({"", "   ", QVariant(), " Yes ", "No"})},
                                                          {"event_id", ""},
                                                          {"activityId", "lp_9"},
                                                          {"question", "Go?"},
                                                          {"kind", "  question "},
                                                          {"review", M({{"flow", ""}, {"brief", "b"}})}})}}));
    EXPECT_EQ(g.status, "pending");
    EXPECT_EQ(g.options, (QStringList{" Yes ", "No"}));
    EXPECT_FALSE(g.eventId.has_value());
    EXPECT_EQ(g.activityId, QStringLiteral("lp_9"));
    EXPECT_TRUE(g.canAnswer());
    EXPECT_EQ(g.title, QStringLiteral("Go?"));
    EXPECT_EQ(g.kind, QStringLiteral("question"));
    EXPECT_FALSE(g.reviewFlow.has_value());
    EXPECT_EQ(g.reviewBrief, QStringLiteral("b"));
}

TEST(FlowGateEvent, TimesAndTheNestedWrittenForm) {
    const auto flat = FlowGateEvent::fromJson(M({{"status", "pending"},
                                                 {"created_at", "2026-03-01T10:00:00Z"},
                                                 {"expires_at", "not a time"},
                                                 {"answered_at", QDateTime(QDate(2026, 3, 2), QTime(1, 0), Qt::UTC)},
                                                 {"media", L({"skip", QVariant(M({{"url", "u"}}))})}}));
    ASSERT_TRUE(flat.askedAt.has_value());
    EXPECT_EQ(flat.askedAt->toMSecsSinceEpoch(),
              QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC).toMSecsSinceEpoch());
    EXPECT_FALSE(flat.expiresAt.has_value());
    EXPECT_EQ(flat.media.size(), 1);

    const QVariantMap written = flat.toJson();
    EXPECT_EQ(written.value("type"), "flow_gate");
    const QVariantMap gate = written.value("gate").toMap();
    EXPECT_EQ(gate.value("askedAt"), "2026-03-01T10:00:00.000Z");
    EXPECT_TRUE(gate.contains("options"));
    EXPECT_FALSE(gate.contains("expiresAt"));

    const auto back = FlowGateEvent::fromJson(written);
    EXPECT_EQ(back.askedAt->toMSecsSinceEpoch(), flat.askedAt->toMSecsSinceEpoch());
    EXPECT_EQ(back.answeredAt->toMSecsSinceEpoch(), flat.answeredAt->toMSecsSinceEpoch());
    EXPECT_EQ(back.toJson(), written);

    FlowGateEvent empty;
    EXPECT_FALSE(empty.toJson().value("gate").toMap().contains("media"));
    EXPECT_TRUE(empty.toJson().value("gate").toMap().contains("options"));
}

TEST(FlowGateEvent, StoppingBuildsANewGate) {
    const auto g = FlowGateEvent::fromJson(M({{"status", "pending"}, {"event_id", "e"}}));
    const auto stopped = g.withStatus(QStringLiteral("stopped"));
    EXPECT_EQ(stopped.status, "stopped");
    EXPECT_EQ(stopped.eventId, g.eventId);
    EXPECT_TRUE(g.isPending());
}

TEST(MediaKind, Table) {
    struct Case {
        std::optional<QString> kind;
        const char *url;
        const char *expected;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("SoNg"), "https://x/a.mp4", "music"},
        {std::nullopt, "https://x/A.MOV", "video"},
        {QStringLiteral("photo"), "https://x/a.mp4", "video"},
        {QString(), "https://x/a", "unknown"},
        {QString(), "https://x/a.png?size=2", "unknown"},
        {QStringLiteral("  Slides "), "", "slides"},
        {QStringLiteral("my_audio"), "", "music"},
        {QStringLiteral("reel"), "", "video"},
        {QString(), " https://x/a.flac ", "music"},
        {QString(), "https://x/a.jpeg", "image"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(normalizeAgentMediaKind(c.kind, QString::fromLatin1(c.url)), QString::fromLatin1(c.expected));
    }
}

TEST(MediaGeneratedEvent, TheMediaRule) {
    auto nested = MediaGeneratedEvent::fromMap(
        M({{"type", "media_generated"},
           {"media", M({{"url", M({{"url", "https://x/inner.mp3"}})}, {"type", "track"}})}}));
    EXPECT_EQ(nested.url, "https://x/inner.mp3");
    EXPECT_EQ(nested.mediaType, "music");

    auto flatPng = MediaGeneratedEvent::fromMap(M({{"type", "media_generated"}, {"url", "https://x/a.png"}}));
    EXPECT_EQ(flatPng.mediaType, "image");
    auto flatUnknown = MediaGeneratedEvent::fromMap(M({{"type", "media_generated"}, {"url", "https://x/a"}}));
    EXPECT_EQ(flatUnknown.mediaType, "unknown");

    auto local = MediaGeneratedEvent::fromMap(M({{"local_only", false},
                                                 {"localOnly", true},
                                                 {"localPath", "/tmp/a.mp4"},
                                                 {"width", 10.9},
                                                 {"height", "20"},
                                                 {"artworkUrl", "https://art"},
                                                 {"id", 7},
                                                 {"expired", true}}));
    EXPECT_TRUE(local.localOnly);
    EXPECT_EQ(local.width, 10);
    EXPECT_FALSE(local.height.has_value());
    EXPECT_EQ(local.coverUrl, QStringLiteral("https://art"));
    EXPECT_EQ(local.musicId, QStringLiteral("7"));
    EXPECT_FALSE(local.expired);
    EXPECT_TRUE(local.hasMedia());

    EXPECT_THROW(MediaGeneratedEvent::fromMap(M({{"media", M({{"type", 3}})}})), AnswerEventTypeError);
    EXPECT_THROW(MediaGeneratedEvent::fromMap(M({{"mediaType", L({})}})), AnswerEventTypeError);
}

TEST(MediaGeneratedEvent, HasMediaWithContextAndTheWrittenForm) {
    MediaGeneratedEvent none(std::nullopt, QStringLiteral("image"), QString());
    EXPECT_FALSE(none.hasMedia());
    MediaGeneratedEvent::Options emptyPath;
    emptyPath.localPath = QString();
    EXPECT_FALSE(MediaGeneratedEvent(std::nullopt, QStringLiteral("image"), QString(), emptyPath).hasMedia());

    MediaGeneratedEvent::Options o;
    o.expired = true;
    o.expiredReason = QStringLiteral("deleted");
    o.context = QVariantMap();
    MediaGeneratedEvent e(QString(), QStringLiteral("image"), QStringLiteral("https://x/a.png"), o);
    const auto withContext = e.withContext(M({{"prompt", "cat"}}));
    EXPECT_TRUE(withContext.expired);
    EXPECT_EQ(withContext.expiredReason, QStringLiteral("deleted"));
    EXPECT_EQ(withContext.context->value("prompt"), "cat");

    const QVariantMap written = e.toJson();
    EXPECT_FALSE(written.contains("title"));
    EXPECT_FALSE(written.contains("local_only"));
    EXPECT_FALSE(written.contains("context"));
    EXPECT_EQ(written.value("expired"), true);
    EXPECT_EQ(written.value("expiredReason"), "deleted");
}

TEST(PostDraftEvent, ReadingDraftsAndPlatforms) {
    EXPECT_FALSE(PostDraftEvent::fromJson(M({{"draft_id", "  "}})).has_value());
    const auto d =
        PostDraftEvent::fromJson(M({{"draftId", " d1 "}, {"platforms", " x, ,linkedin ,, "}, {"caption", " Hi "}}));
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->draftId, "d1");
    EXPECT_EQ(d->platforms, (QStringList{"x", "linkedin"}));
    EXPECT_EQ(d->caption, " Hi ");
    EXPECT_TRUE(PostDraftEvent::platformsOf(5).isEmpty());
    EXPECT_EQ(PostDraftEvent::platformsOf(L({" a ", "", 3})), (QStringList{"a", "3"}));

    const auto fallback = PostDraftEvent::fromToolJson(
        M({{"block", M({{"type", "record_video"}, {"draft_id", "inner"}})}, {"draft_id", "outer"}}));
    EXPECT_EQ(fallback->draftId, "outer");
    const auto block = PostDraftEvent::fromToolJson(M({{"block", M({{"type", "post_draft"}, {"draft_id", "b"}})}}));
    EXPECT_EQ(block->draftId, "b");
    EXPECT_EQ(PostDraftEvent(QStringLiteral("d"), {}, QString()).toJson().keys(),
              (QStringList{"caption", "draft_id", "platforms", "type"}));
}

TEST(RecordVideoEvent, ReadingAndWriting) {
    const auto noType = RecordVideoEvent::fromJson(M({{"script", " Say hi "}, {"script_id", " s1 "}}));
    ASSERT_TRUE(noType.has_value());
    EXPECT_EQ(noType->script, "Say hi");
    EXPECT_EQ(noType->scriptId, "s1");
    EXPECT_FALSE(RecordVideoEvent::fromJson(M({{"type", "post_draft"}, {"script", "x"}})).has_value());
    EXPECT_FALSE(RecordVideoEvent::fromToolJson(M({{"type", "record_video"}, {"script", "x"}})).has_value());
    EXPECT_TRUE(
        RecordVideoEvent::fromToolJson(M({{"block", M({{"type", "record_video"}, {"script", "x"}})}})).has_value());

    const QVariantMap written = RecordVideoEvent(QStringLiteral("Line"), QStringLiteral("T")).toJson();
    EXPECT_EQ(written.keys(), (QStringList{"script", "title", "type"}));
}
