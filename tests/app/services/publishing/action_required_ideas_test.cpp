// Ideas of the approval queue: what starting production sends and how its answer
// reads, rejecting and resolving an idea event, the person's edits saved into the
// event with each key's first value kept, and the carousel slide calls.

#include "services/publishing/reviews/action_required_service.h"

#include "core/api_client.h"
#include "foundation/values.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "support/fake_http_server.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

ActionRequiredItem ideaOf(const QVariantMap &config, const QString &description = {}, const QString &title = "Idea") {
    QVariantMap map{{"eventId", "idea-1"}, {"avatarId", ""}, {"title", title}, {"widgetConfig", config}};
    if (!description.isEmpty())
        map.insert("description", description);
    return *ActionRequiredItem::fromJson(map);
}

class IdeasTest : public test::StoreTest {
protected:
    void SetUp() override {
        awaitOptions.idleRealMs = 50;
        qputenv(ServerAddresses::kSecondEnvVar, fake.baseUrl().toUtf8());
        uid = signIn("ideas_" + test::currentTestName().toLower() + "@example.com");
    }
    void TearDown() override {
        qunsetenv(ServerAddresses::kSecondEnvVar);
        StoreTest::TearDown();
    }
    QString eventPath(const QString &id) const { return "users/" + uid + "/action_required_events/" + id; }
    void put(const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(platform::DocumentStore::doc(path), data));
    }
    QVariantMap doc(const QString &path) {
        return run(platform::Platform::instance().documents().get(platform::DocumentStore::doc(path))).data;
    }
    QString uid;
    test::FakeHttpServer fake;
};

} // namespace

TEST(IdeaRules, TheBodyOfStartingProduction) {
    struct Case {
        const char *what;
        ActionRequiredItem item;
        QString contentType;
        QString brief;
        QVariant slides;
    };
    const QList<Case> cases{
        {"a carousel without a slide count", ideaOf({{"format", "Carousel"}, {"hook", "Why mornings"}}), "carousel",
         "Hook: Why mornings", 4},
        {"a carousel with one", ideaOf({{"format", "carousel"}, {"slides", "6"}}, "", "T"), "carousel", "T", 6},
        {"an unknown format is text", ideaOf({{"format", "podcast"}, {"caption", "Listen"}}), "text", "Caption: Listen",
         QVariant()},
        {"the angle and hashtags only",
         ideaOf(
             {{"hook", ""}, {"caption", ""}, {"angle", "Slow starts"}, {"hashtags", QVariantList{"focus", "#calm"}}}),
         "text", "Slow starts\nHashtags: #focus #calm", QVariant()},
        {"nothing to brief: the description", ideaOf({{"format", "video"}}, "A walk"), "video", "A walk", QVariant()},
        {"nothing at all: the title", ideaOf({}, "", "Morning idea"), "text", "Morning idea", QVariant()},
    };
    for (const Case &c : cases) {
        const QVariantMap body = ActionRequiredService::generateFromIdeaBody("u1", c.item);
        EXPECT_EQ(body.value("content_type"), c.contentType) << c.what;
        EXPECT_EQ(body.value("brief"), c.brief) << c.what;
        EXPECT_EQ(body.value("slides"), c.slides) << c.what;
        EXPECT_EQ(body.value("user_id"), "u1") << c.what;
        EXPECT_EQ(body.value("event_id"), "idea-1") << c.what;
        EXPECT_TRUE(body.contains("avatar_id")) << c.what;
        EXPECT_TRUE(body.contains("platforms")) << c.what;
        EXPECT_FALSE(body.contains("user_references")) << c.what;
    }
    const QVariantMap withRefs = ActionRequiredService::generateFromIdeaBody(
        "u1", ideaOf({{"referenceImages", QVariantList{"https://e.com/a.png"}}, {"platforms", QVariantList{"X"}}}));
    EXPECT_EQ(withRefs.value("user_references").toStringList(), QStringList{"https://e.com/a.png"});
    EXPECT_EQ(withRefs.value("platforms").toStringList(), QStringList{"x"});
}

TEST_F(IdeasTest, StartingProductionReadsTheBackendsAnswer) {
    struct Row {
        const char *what;
        test::Response reply;
        bool started;
        QString mode;
        std::optional<QString> editor;
    };
    const QList<Row> rows{
        {"refused by the action", test::Response::json(200, QVariantMap{{"success", false}}), false, "generation",
         std::nullopt},
        {"a storyboard",
         test::Response::json(200, QVariantMap{{"mode", "storyboard"}, {"editor_url", "/ai/board?board=b1"}}), true,
         "storyboard", QString("/ai/board?board=b1")},
        {"not JSON", test::Response::text(200, "ok"), true, "generation", std::nullopt},
        {"a failure status", test::Response::json(503, QVariantMap{{"success", true}}), false, "generation",
         std::nullopt},
    };
    for (const Row &row : rows) {
        fake.route("POST", ActionRequiredService::kGenerateFromIdeaPath).reply(row.reply);
        const IdeaStartResult result = run(ActionRequiredService::generateFromIdea(ideaOf({{"format", "image"}})));
        EXPECT_EQ(result.started, row.started) << row.what;
        EXPECT_EQ(result.mode, row.mode) << row.what;
        EXPECT_EQ(result.editorUrl, row.editor) << row.what;
        EXPECT_EQ(result.isStoryboard(), row.mode == "storyboard") << row.what;
    }
    const QVariantMap sent = fake.requestsTo(ActionRequiredService::kGenerateFromIdeaPath).first().jsonMap();
    EXPECT_EQ(sent.value("user_id"), uid);
    EXPECT_EQ(sent.value("content_type"), "image");
}

TEST_F(IdeasTest, EditsKeepEachKeysFirstValueUnderOriginal) {
    put(eventPath("idea-1"),
        {{"status", "pending"}, {"widgetConfig", QVariantMap{{"hook", "Old hook"}, {"caption", QVariant()}}}});
    ASSERT_TRUE(run(ActionRequiredService::autosaveIdeaEdits("idea-1", {{"hook", "New hook"}, {"angle", "Fresh"}})));
    QVariantMap config = doc(eventPath("idea-1")).value("widgetConfig").toMap();
    EXPECT_EQ(config.value("hook"), "New hook");
    EXPECT_EQ(config.value("angle"), "Fresh");
    EXPECT_EQ(config.value("original").toMap().value("hook"), "Old hook");
    EXPECT_FALSE(config.value("original").toMap().contains("angle")) << "a key never stored has no original";

    ASSERT_TRUE(run(ActionRequiredService::autosaveIdeaEdits("idea-1", {{"hook", "Third"}, {"caption", "C"}})));
    config = doc(eventPath("idea-1")).value("widgetConfig").toMap();
    EXPECT_EQ(config.value("hook"), "Third");
    EXPECT_EQ(config.value("original").toMap().value("hook"), "Old hook");
    EXPECT_TRUE(config.value("original").toMap().contains("caption")) << "a stored null counts";
    EXPECT_TRUE(doc(eventPath("idea-1")).value("updatedAt").isValid());

    EXPECT_FALSE(run(ActionRequiredService::autosaveIdeaEdits("idea-1", {})));
    EXPECT_FALSE(run(ActionRequiredService::autosaveIdeaEdits("missing", {{"hook", "x"}})));
}

TEST_F(IdeasTest, RejectingStoresTheTrimmedReasonAndDropsTheCardResolvingMarksTheEvent) {
    put(eventPath("idea-1"), {{"status", "pending"}});
    put("users/" + uid + "/loops/lp_1", {{"id", "lp_1"}, {"state", "proposed"}, {"source_ref", "idea:idea-1"}});
    ASSERT_TRUE(run(ActionRequiredService::rejectIdea("idea-1", "  not for us ")));
    const QVariantMap event = doc(eventPath("idea-1"));
    EXPECT_EQ(event.value("status"), "rejected");
    EXPECT_EQ(event.value("rejectedReason"), "not for us");
    EXPECT_TRUE(event.value("rejectedAt").isValid());
    EXPECT_EQ(doc("users/" + uid + "/loops/lp_1").value("state"), "dropped");
    EXPECT_FALSE(run(ActionRequiredService::rejectIdea("missing")));

    put(eventPath("idea-2"), {{"status", "pending"}});
    run(ActionRequiredService::resolveIdea("idea-2"));
    EXPECT_EQ(doc(eventPath("idea-2")).value("status"), "resolved");
}

TEST_F(IdeasTest, CarouselSlidesAreReadAndRemadeWithTheBackendsWords) {
    fake.route("POST", ActionRequiredService::kSlideInfoPath)
        .json(200, QVariantMap{{"slides", QVariantList{QVariantMap{{"headline", "One"}}}}})
        .json(404, QVariantMap{});
    const auto info = run(ActionRequiredService::carouselSlideInfo("d1"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->value("slides").toList().size(), 1);
    EXPECT_FALSE(run(ActionRequiredService::carouselSlideInfo("d1")));
    EXPECT_EQ(fake.requestsTo(ActionRequiredService::kSlideInfoPath).first().jsonMap(),
              (QVariantMap{{"user_id", uid}, {"draft_id", "d1"}}));

    struct Row {
        const char *what;
        test::Response reply;
        std::optional<QString> words;
    };
    const QList<Row> rows{
        {"accepted", test::Response::json(200, QVariantMap{}), std::nullopt},
        {"a detail list", test::Response::json(422, QVariantMap{{"detail", QVariantList{"too long"}}}),
         QString(R"(["too long"])")},
        {"no detail", test::Response::json(400, QVariantMap{}), QString("Regenerate failed")},
        {"not JSON", test::Response::text(502, "bad gateway"), QString("Regenerate failed (502)")},
    };
    for (const Row &row : rows) {
        fake.route("POST", ActionRequiredService::kRegenerateSlidePath).reply(row.reply);
        EXPECT_EQ(run(ActionRequiredService::regenerateCarouselSlide("d1", 2, "Head", "   ", "Sale", {})), row.words)
            << row.what;
    }
    const QVariantMap sent = fake.requestsTo(ActionRequiredService::kRegenerateSlidePath).first().jsonMap();
    EXPECT_EQ(sent.value("slot"), 2);
    EXPECT_FALSE(sent.contains("scene_prompt"));
    EXPECT_FALSE(sent.contains("user_references"));
    EXPECT_EQ(sent.value("sticker"), "Sale");
}
