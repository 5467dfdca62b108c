#include "models/publishing/action_required_item.h"

#include "foundation/values.h"
#include "platform/platform.h"
#include "platform/storage/embedded_object_storage.h"
#include "platform/storage/object_storage.h"
#include "services/publishing/reviews/action_required_service.h"

#include "support/await.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace qm;

namespace {

ActionRequiredItem readItem(const QVariantMap &map) {
    QVariantMap event = map;
    if (!event.contains("eventId"))
        event.insert("eventId", "ev_1");
    const auto item = ActionRequiredItem::fromJson(event);
    if (!item)
        throw std::runtime_error("no item");
    return *item;
}

ActionWidgetConfig readConfig(const QVariantMap &config) { return readItem({{"widgetConfig", config}}).config; }

// The map inside `depth` maps of one key each.
QVariantMap nested(int depth, const QVariantMap &inner) {
    QVariantMap map = inner;
    for (int i = 0; i < depth; ++i)
        map = QVariantMap{{"level", map}};
    return map;
}

// An event as the backend records it: a post draft to approve.
QVariantMap recordedPostEvent() {
    return json::decodeMap(R"({
        "eventId": "ev_9f2", "sourceAgent": "social", "reviewId": "draft-77", "avatarId": "av_1",
        "avatarName": "Mia", "title": "Post this reel?", "body": "Morning run",
        "description": "A short reel", "selectedPlatforms": ["instagram", "x"], "status": "pending",
        "createdAt": "2026-05-01T12:00:00.250Z", "widgetType": "MEDIA_PREVIEW", "lastError": "",
        "dedupeKey": "d1",
        "widgetConfig": {
            "options": [{"label": "Yes", "value": "yes"}, "stray", {"label": 7}],
            "allowMultiple": true, "placeholder": "Say something", "max_length": null, "maxLength": 80,
            "maxRating": 10, "video_url": "https://cdn.e.com/v.mp4", "audio_url": "https://cdn.e.com/other.mp3",
            "media_type": "video", "image_urls": ["https://cdn.e.com/a.jpg", "", null, "https://cdn.e.com/a.jpg"],
            "contentType": "reel", "interaction_type": "comment", "platform": "instagram",
            "targetAvatarId": "av_2", "target_avatar_name": "Leo", "post_id": 42, "postContentPreview": "Nice!",
            "post_url": "https://instagram.com/p/1", "conversation_id": "c_int", "reason": "friendly",
            "format": "reel", "hook": "Wake up", "angle": "fun", "caption": "Hello",
            "hashtags": ["run", 5], "platforms": ["Instagram", "", null, "X"], "slides": "4", "stage": "review",
            "lastError": "none", "track_title": "Song", "cover_url": "https://cdn.e.com/cover.jpg",
            "regenSlot": 2.9, "userNotes": "brighter", "referenceImages": ["https://cdn.e.com/r.jpg"],
            "contentTitle": "Episode 1", "script": "Hi", "durationSeconds": "30", "slideScripts": ["one", "two"],
            "lyricsSample": "la la", "musicStyle": "pop", "instrumental": true, "projectId": "p1",
            "editorUrl": "https://e.com/edit", "conversationId": "c_main", "agentId": "ag_1",
            "text": 12, "tool": "post", "draft_text": "Draft",
            "media": {"result": {"executionId": "x1"}}
        }
    })")
        .value();
}

} // namespace

TEST(ActionRequiredItem, ReadsEveryFieldOfARecordedEvent) {
    const ActionRequiredItem item = readItem(recordedPostEvent());
    EXPECT_EQ(item.eventId, "ev_9f2");
    EXPECT_EQ(item.sourceAgent, "social");
    EXPECT_EQ(item.reviewId, "draft-77");
    EXPECT_EQ(item.avatarId, "av_1");
    EXPECT_EQ(item.avatarName, "Mia");
    EXPECT_EQ(item.title, "Post this reel?");
    EXPECT_EQ(item.body, "Morning run");
    EXPECT_EQ(item.description, "A short reel");
    EXPECT_EQ(item.selectedPlatforms, QStringList({"instagram", "x"}));
    EXPECT_EQ(item.status, "pending");
    ASSERT_TRUE(item.createdAt);
    EXPECT_EQ(item.createdAt->toMSecsSinceEpoch(),
              QDateTime::fromString("2026-05-01T12:00:00.250Z", Qt::ISODateWithMs).toMSecsSinceEpoch());
    EXPECT_EQ(item.widgetType, ActionWidgetType::mediaPreview);
    EXPECT_EQ(item.lastError, "");
    EXPECT_FALSE(item.isAgentDecision());

    const ActionWidgetConfig &c = item.config;
    EXPECT_EQ(c.options, (QList<ActionWidgetOption>{{"Yes", "yes"}, {"7", ""}}));
    EXPECT_TRUE(c.allowMultiple);
    EXPECT_EQ(c.placeholder, "Say something");
    EXPECT_EQ(c.maxLength, 80);
    EXPECT_EQ(c.maxRating, 10);
    EXPECT_EQ(c.mediaUrl, "https://cdn.e.com/v.mp4");
    EXPECT_EQ(c.mediaType, "video");
    EXPECT_EQ(c.mediaUrls, QStringList({"https://cdn.e.com/a.jpg", "https://cdn.e.com/a.jpg"}));
    EXPECT_EQ(c.contentType, "reel");
    EXPECT_EQ(c.thumbnailUrl, "https://cdn.e.com/cover.jpg");
    EXPECT_EQ(c.interactionType, "comment");
    EXPECT_EQ(c.interactionPlatform, "instagram");
    EXPECT_EQ(c.targetAvatarId, "av_2");
    EXPECT_EQ(c.targetAvatarName, "Leo");
    EXPECT_EQ(c.postId, "42");
    EXPECT_EQ(c.postContentPreview, "Nice!");
    EXPECT_EQ(c.targetPostUrl, "https://instagram.com/p/1");
    EXPECT_EQ(c.interactionConversationId, "c_int");
    EXPECT_EQ(c.interactionReason, "friendly");
    EXPECT_EQ(c.format, "reel");
    EXPECT_EQ(c.hook, "Wake up");
    EXPECT_EQ(c.angle, "fun");
    EXPECT_EQ(c.caption, "Hello");
    EXPECT_EQ(c.hashtags, QStringList({"run", "5"}));
    EXPECT_EQ(c.platforms, QStringList({"instagram", "x"}));
    EXPECT_EQ(c.slides, 4);
    EXPECT_EQ(c.stage, "review");
    EXPECT_EQ(c.lastError, "none");
    EXPECT_EQ(c.trackTitle, "Song");
    EXPECT_EQ(c.coverUrl, "https://cdn.e.com/cover.jpg");
    EXPECT_EQ(c.regenSlot, 2);
    EXPECT_EQ(c.userNotes, "brighter");
    EXPECT_EQ(c.referenceImages, QStringList({"https://cdn.e.com/r.jpg"}));
    EXPECT_EQ(c.contentTitle, "Episode 1");
    EXPECT_EQ(c.script, "Hi");
    EXPECT_EQ(c.durationSeconds, 30);
    EXPECT_EQ(c.slideScripts, QStringList({"one", "two"}));
    EXPECT_EQ(c.lyricsSample, "la la");
    EXPECT_EQ(c.musicStyle, "pop");
    EXPECT_TRUE(c.instrumental);
    EXPECT_EQ(c.projectId, "p1");
    EXPECT_EQ(c.editorUrl, "https://e.com/edit");
    EXPECT_EQ(c.conversationId, "c_main");
    EXPECT_EQ(c.agentId, "ag_1");
    EXPECT_EQ(c.approvalKind, std::nullopt);
    EXPECT_EQ(c.text, std::nullopt); // text only: a number is not taken
    EXPECT_EQ(c.tool, "post");
    EXPECT_EQ(c.draftText, "Draft");
    EXPECT_EQ(c.pendingExecutionIds, QStringList({"x1"}));
    // The card's own readings of the same map.
    EXPECT_EQ(item.mediaUrl(), "https://cdn.e.com/v.mp4");
    EXPECT_EQ(item.thumbnailUrl(), "https://cdn.e.com/cover.jpg");
    EXPECT_EQ(item.pendingExecutionIds(), QStringList({"x1"}));
    EXPECT_EQ(item.raw.value("dedupeKey"), "d1");
}

TEST(ActionRequiredItem, DefaultsForAbsentAndNullValues) {
    const ActionRequiredItem bare = readItem({});
    EXPECT_EQ(bare.title, "Action Required");
    EXPECT_EQ(bare.status, "pending");
    EXPECT_EQ(bare.body, "");
    EXPECT_EQ(bare.widgetType, ActionWidgetType::approval);
    EXPECT_FALSE(bare.createdAt);
    EXPECT_TRUE(bare.selectedPlatforms.isEmpty());
    EXPECT_EQ(bare.config.maxLength, 500);
    EXPECT_EQ(bare.config.maxRating, 5);
    EXPECT_FALSE(bare.config.allowMultiple);
    EXPECT_FALSE(bare.config.placeholder);
    // No configuration: no list of pending generations at all, and no thumbnail search.
    EXPECT_FALSE(bare.config.pendingExecutionIds);
    EXPECT_FALSE(readItem({{"widgetConfig", QVariant()}}).config.pendingExecutionIds);
    EXPECT_EQ(readConfig({}).pendingExecutionIds, QStringList());

    EXPECT_EQ(readItem({{"title", QVariant()}}).title, "Action Required");
    EXPECT_EQ(readItem({{"title", ""}}).title, "");
    EXPECT_EQ(readItem({{"title", 42}}).title, "42");
    EXPECT_EQ(readItem({{"eventId", 1234}}).eventId, "1234");
    // Without an event id the item is still read, with an empty id; only "eventId" names it.
    const auto noId = ActionRequiredItem::fromJson({{"title", "no id"}, {"id", "ev_x"}, {"event_id", "ev_y"}});
    ASSERT_TRUE(noId);
    EXPECT_EQ(noId->eventId, "");
    EXPECT_EQ(noId->title, "no id");
    EXPECT_EQ(readConfig({{"max_length", QVariant()}, {"maxLength", 80}}).maxLength, 80);
    EXPECT_EQ(readConfig({{"slides", 4.7}}).slides, 4);
    EXPECT_EQ(readConfig({{"slides", "four"}}).slides, std::nullopt);
    EXPECT_EQ(readConfig({{"approval_kind", ""}}).approvalKind, "");
    EXPECT_FALSE(readConfig({{"allowMultiple", "true"}}).allowMultiple);
    EXPECT_TRUE(readConfig({{"allow_multiple", false}, {"allowMultiple", true}}).allowMultiple);
}

TEST(ActionRequiredItem, ValuesOfTheWrongKindMakeTheEventUnreadable) {
    const QList<std::pair<const char *, QVariantMap>> cases = {
        {"configuration a number", {{"widgetConfig", 5}}},
        {"configuration a list", {{"widgetConfig", QVariantList{1}}}},
        {"configuration text that is no map", {{"widgetConfig", "not json"}}},
        {"platforms not a list", {{"selectedPlatforms", "instagram"}}},
        {"options not a list", {{"widgetConfig", QVariantMap{{"options", "yes"}}}}},
        {"media list a map", {{"widgetConfig", QVariantMap{{"image_urls", QVariantMap{}}}}}},
        {"hashtags text", {{"widgetConfig", QVariantMap{{"hashtags", "#run"}}}}},
        {"platforms text", {{"widgetConfig", QVariantMap{{"platforms", "x"}}}}},
        {"reference images number", {{"widgetConfig", QVariantMap{{"referenceImages", 3}}}}},
        {"slide scripts text", {{"widgetConfig", QVariantMap{{"slideScripts", "one"}}}}},
        {"max length a fraction", {{"widgetConfig", QVariantMap{{"max_length", 12.5}}}}},
        {"max length text", {{"widgetConfig", QVariantMap{{"max_length", "80"}}}}},
        {"max rating a flag", {{"widgetConfig", QVariantMap{{"maxRating", true}}}}},
    };
    for (const auto &[name, map] : cases) {
        QVariantMap event = map;
        event.insert("eventId", "ev_bad");
        EXPECT_THROW(ActionRequiredItem::fromJson(event), ActionRequiredFormatError) << name;
        // A list read skips that one event.
        EXPECT_FALSE(ActionRequiredService::readEvent(event)) << name;
    }
    // Even the JSON text of a map is a text, not a map.
    EXPECT_THROW(readItem({{"widgetConfig", R"({"maxRating": 3})"}}), ActionRequiredFormatError);
}

TEST(ActionRequiredItem, SelectedPlatformsKeepEveryElementAsText) {
    const ActionRequiredItem item =
        readItem({{"selectedPlatforms", QVariantList{"instagram", QVariant(), "", 7, "x"}}});
    EXPECT_EQ(item.selectedPlatforms, QStringList({"instagram", "null", "", "7", "x"}));
    EXPECT_EQ(readItem({{"selectedPlatforms", QVariant()}}).selectedPlatforms, QStringList());
}

TEST(ActionRequiredItem, WidgetTypes) {
    const QList<std::pair<std::optional<QString>, ActionWidgetType>> cases = {
        {"approval", ActionWidgetType::approval},
        {std::nullopt, ActionWidgetType::approval},
        {"", ActionWidgetType::approval},
        {"poll", ActionWidgetType::approval},
        {"content_suggestion", ActionWidgetType::contentSuggestion},
        {"contentSuggestion", ActionWidgetType::contentSuggestion},
        {"buttons", ActionWidgetType::buttons},
        {"MCQ", ActionWidgetType::mcq},
        {"TEXT_INPUT", ActionWidgetType::textInput},
        {"textinput", ActionWidgetType::textInput},
        {" text_input", ActionWidgetType::approval},
        {"rating", ActionWidgetType::rating},
        {"media_preview", ActionWidgetType::mediaPreview},
        {"mediaPreview", ActionWidgetType::mediaPreview},
        {"info", ActionWidgetType::info},
        {"interaction_approval", ActionWidgetType::interactionApproval},
        {"InteractionApproval", ActionWidgetType::interactionApproval},
    };
    for (const auto &[text, type] : cases)
        EXPECT_EQ(parseWidgetType(text), type) << text.value_or("<none>").toStdString();
    EXPECT_EQ(readItem({{"widgetType", "Text_Input"}}).widgetType, ActionWidgetType::textInput);
}

TEST(ActionRequiredItem, TextsMisreadInAnotherCharacterSetAreMended) {
    const QList<std::pair<QString, QString>> cases = {
        {QStringLiteral("It\u00e2\u0080\u0099s ready"), "It's ready"},
        {QStringLiteral("Now\u00e2\u0080\u0094later"), QStringLiteral("Now\u2014later")},
        {QStringLiteral("1\u00e2\u0080\u00932"), QStringLiteral("1\u20132")},
        {QStringLiteral("\u00e2\u0080\u009cHi\u00e2\u0080\u009d"), "\"Hi\""},
        {QStringLiteral("\u00e2\u0080\u0098a\u00e2\u0080\u0099"), "'a'"},
        {QStringLiteral("Wait\u00e2\u0080\u00a6"), "Wait..."},
        {QStringLiteral("\u00e2\u0080\u00a2 item"), QStringLiteral("\u2022 item")},
        {QString::fromUcs4(U"Post on \U0001D54F"), "Post on X"},
        {QStringLiteral("bad\ufffd char"), "bad char"},
        {QStringLiteral("\u201cquoted\u201d \u2018too\u2019\u2026"), "\"quoted\" 'too'..."},
        {QStringLiteral("stray\u0085\u009f controls"), "stray controls"},
        {"", ""},
        {QStringLiteral("Caf\u00e9 \U0001F600"), QStringLiteral("Caf\u00e9 \U0001F600")},
    };
    for (const auto &[text, mended] : cases) {
        EXPECT_EQ(sanitizeText(text), mended) << text.toStdString();
        EXPECT_EQ(readItem({{"title", text}, {"body", text}, {"description", text}, {"lastError", text}}).title,
                  mended);
    }
    const ActionRequiredItem item = readItem({{"body", QStringLiteral("a\u00e2\u0080\u0099b")},
                                              {"description", QStringLiteral("c\u00e2\u0080\u0099d")},
                                              {"lastError", QStringLiteral("e\u00e2\u0080\u0099f")}});
    EXPECT_EQ(item.body, "a'b");
    EXPECT_EQ(item.description, "c'd");
    EXPECT_EQ(item.lastError, "e'f");
}

// Only an https address or a file of the program's own storage is a picture; any
// other text the backend (or whoever wrote the event) put in the configuration is not.
TEST(ActionRequiredItem, OnlyHttpsAndOwnStorageAddressesArePictures) {
    struct Case {
        const char *name;
        QVariantMap config;
        std::optional<QString> thumbnail;
    };
    const QList<Case> cases = {
        {"a caption is no picture", {{"caption", "Hello"}}, std::nullopt},
        {"an image key holding a word", {{"image_url", "Hello"}}, std::nullopt},
        {"http", {{"image_url", "http://cdn.e.com/a.jpg"}}, std::nullopt},
        {"https", {{"image_url", "https://cdn.e.com/a.jpg"}}, "https://cdn.e.com/a.jpg"},
        {"blank passed over", {{"image_url", "   "}, {"cover_url", "https://e.com/c.jpg"}}, "https://e.com/c.jpg"},
        {"a word passed over for the next key",
         {{"image_url", "Hello"}, {"thumbnailUrl", "https://e.com/t.jpg"}},
         "https://e.com/t.jpg"},
        {"nested and trimmed",
         {{"media", QVariantMap{{"result", QVariantMap{{"image_url", "  https://e.com/r.png  "}}}}}},
         "https://e.com/r.png"},
        {"any https text below the top",
         {{"extra", QVariantList{"Hello", "https://e.com/x.webp"}}},
         "https://e.com/x.webp"},
        {"user-info hides the host", {{"image_url", "https://cdn.e.com@evil.example/a.jpg"}}, std::nullopt},
        {"a file elsewhere", {{"image_url", "file:///etc/passwd"}}, std::nullopt},
        {"a script address", {{"image_url", "javascript:alert(1)"}}, std::nullopt},
        {"a relative name", {{"thumbnail_url", "t.png"}}, std::nullopt},
        // The map that holds the key is at depth 5 (read) or 6 (too deep).
        {"five levels down", nested(5, {{"image_url", "https://e.com/d5.png"}}), "https://e.com/d5.png"},
        {"too deep", nested(6, {{"image_url", "https://e.com/d6.png"}}), std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(readConfig(c.config).thumbnailUrl, c.thumbnail) << c.name;
        EXPECT_EQ(readItem({{"widgetConfig", c.config}}).thumbnailUrl(), c.thumbnail.value_or("")) << c.name;
    }
    EXPECT_TRUE(isPictureAddress(" https://e.com/a.png "));
    EXPECT_FALSE(isPictureAddress(""));
    EXPECT_FALSE(isPictureAddress("https:///nohost.png"));
}

TEST(ActionRequiredItem, AFileOfTheProgramsOwnStorageIsAPictureButNotALinkOutOfIt) {
    auto &storage = platform::Platform::instance().storage();
    test::await(storage.putData("users/u1/thumbs/a.jpg", QByteArray("jpg"), "image/jpeg")->result());
    const QUrl own = test::await(storage.downloadUrl("users/u1/thumbs/a.jpg"));
    ASSERT_TRUE(own.isLocalFile());
    EXPECT_TRUE(isPictureAddress(own.toString()));
    EXPECT_EQ(readConfig({{"image_url", own.toString()}}).thumbnailUrl, own.toString());
    // A name that walks out of the storage folder, and a link inside it to a file
    // outside, are judged where they really lead.
    const auto *embedded = dynamic_cast<const platform::EmbeddedObjectStorage *>(&storage);
    ASSERT_TRUE(embedded);
    const QString objects = embedded->folder() + "/objects";
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString secret = outside.filePath("id_rsa");
    QFile file(secret);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("key");
    file.close();
    ASSERT_TRUE(QFile::link(secret, objects + "/users/u1/thumbs/link.jpg"));
    EXPECT_FALSE(isPictureAddress(QUrl::fromLocalFile(objects + "/users/u1/thumbs/link.jpg").toString()));
    EXPECT_FALSE(isPictureAddress("file://" + objects + "/../../" + QDir(embedded->folder()).relativeFilePath(secret)));
    EXPECT_FALSE(isPictureAddress(QUrl::fromLocalFile(secret).toString()));
    EXPECT_FALSE(isPictureAddress(QUrl::fromLocalFile(objects + "/users/u1/thumbs/missing.jpg").toString()));
    QFile::remove(objects + "/users/u1/thumbs/link.jpg");
}

TEST(ActionRequiredItem, PendingExecutionIdsInFirstSeenOrder) {
    const ActionWidgetConfig c =
        readConfig({{"pending_execution_ids", QVariantList{"a", " b ", QVariant(), ""}},
                    {"result", QVariantMap{{"executionId", "a"}, {"execution_id", "c"}}},
                    {"steps", QVariantList{QVariantMap{{"executionIds", QVariantList{"d", 5}}}}}});
    EXPECT_EQ(c.pendingExecutionIds, QStringList({"a", "b", "c", "d", "5"}));
}

TEST(ActionRequiredItem, AgentDecisions) {
    const QList<std::pair<QVariantMap, bool>> cases = {
        {{{"reviewId", "GATE-12"}}, true},
        {{{"reviewId", " gate-12"}}, false},
        {{{"widgetConfig", QVariantMap{{"approval_kind", ""}}}}, true},
        {{{"widgetType", "buttons"}}, true},
        {{{"widgetType", "mcq"}}, true},
        {{{"widgetType", "text_input"}}, true},
        {{{"widgetType", "rating"}}, true},
        {{{"widgetType", "info"}}, true},
        {{{"widgetType", "media_preview"}}, false},
        {{{"widgetType", "interaction_approval"}}, false},
        {{{"reviewId", "draft-1"}}, false},
    };
    for (const auto &[map, decision] : cases)
        EXPECT_EQ(readItem(map).isAgentDecision(), decision) << json::encode(map).toStdString();
}

TEST(ActionRequiredItem, CreatedAtForms) {
    const qint64 ms = 1777636800000;
    EXPECT_EQ(readItem({{"createdAt", ms}}).createdAt->toMSecsSinceEpoch(), ms);
    EXPECT_EQ(readItem({{"createdAt", ms}}).createdAt->timeSpec(), Qt::LocalTime);
    const QDateTime stamp = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    EXPECT_EQ(readItem({{"createdAt", stamp}}).createdAt, stamp);
    EXPECT_EQ(readItem({{"createdAt", "2026-05-01T12:00:00Z"}}).createdAt->toMSecsSinceEpoch(), ms);
    EXPECT_FALSE(readItem({{"createdAt", "yesterday"}}).createdAt);
    EXPECT_FALSE(readItem({{"createdAt", ""}}).createdAt);
    EXPECT_FALSE(readItem({{"createdAt", 12.5}}).createdAt);
    EXPECT_FALSE(readItem({{"createdAt", QVariantMap{}}}).createdAt);
}
