// The approval queue on the activity board: the kind, verdict, words, needs line and
// assignee of a request's virtual card, and the merge with the stored cards (covered
// requests, repeated event ids, requests still being made or kept off the board, the
// context a carried request lays over its card, the order of the list).
#include "features/loops/model/board/approval_cards.h"

#include "features/loops/model/board/post_review.h"
#include "run_cards.h"

#include "app/features/loops/model/board_cards.h"

#include <gtest/gtest.h>

using namespace qm;

namespace approval_cards_test {

using test::run_cards::cardWithRun;

const QString kEmoji = QString::fromUtf8("\xF0\x9F\x8E\x89");

ActionRequiredItem item(const QVariantMap &fields) {
    QVariantMap map = fields;
    if (!map.contains(QStringLiteral("eventId")))
        map.insert(QStringLiteral("eventId"), QStringLiteral("ev1"));
    const std::optional<ActionRequiredItem> read = ActionRequiredItem::fromJson(map);
    EXPECT_TRUE(read.has_value());
    return read.value_or(ActionRequiredItem());
}

Loop stored(const QString &id, const QVariantMap &data) { return Loop::fromFirestore(id, data); }

using test::board_cards::idsOf;

// The only virtual card the request gives on an empty board, or none.
std::optional<Loop> boardCardOf(const QVariantMap &fields) {
    const QList<Loop> cards = ApprovalCards::merge({}, {item(fields)});
    EXPECT_LE(cards.size(), 1);
    return cards.isEmpty() ? std::nullopt : std::optional<Loop>(cards.first());
}

TEST(ApprovalCards, KindsOfRequests) {
    const QList<std::pair<QVariantMap, QString>> cases = {
        {{{"reviewId", "GATE-build"}}, "gate"},
        {{{"widgetConfig", QVariantMap{{"approval_kind", ""}}}}, "gate"},
        {{{"reviewId", "gate-1"}, {"widgetType", "buttons"}}, "gate"},
        {{{"widgetType", "buttons"}}, "question"},
        {{{"widgetType", "mcq"}, {"reviewId", "idea-2"}}, "question"},
        {{{"widgetType", "text_input"}}, "question"},
        {{{"widgetType", "rating"}}, "question"},
        {{{"widgetType", "info"}}, "question"},
        {{{"widgetType", "content_suggestion"}, {"reviewId", "intr-3"}}, "idea"},
        {{{"reviewId", "Intr-4"}}, "intr"},
        {{{"reviewId", "STORY-5"}}, "story"},
        {{{"reviewId", "story-reminder-6"}}, "draft"},
        {{{"reviewId", "idea-7"}}, "idea"},
        {{{"reviewId", "draft-8"}}, "draft"},
        {{{"widgetType", "media_preview"}}, "draft"},
        {{}, "draft"},
    };
    for (const auto &[fields, kind] : cases) {
        const Loop card = ApprovalCards::toLoop(item(fields));
        EXPECT_EQ(card.sourceRef, kind + ":ev1") << kind.toStdString();
        EXPECT_EQ(card.approvalKind(), kind);
        EXPECT_EQ(card.approvalEventId(), "ev1");
        EXPECT_EQ(card.id, "ar_ev1");
        EXPECT_TRUE(card.isVirtual());
        EXPECT_EQ(card.kind, kind == "intr" ? "voice" : "create") << kind.toStdString();
    }
}

TEST(ApprovalCards, VerdictsGiveACommittedCardAProposalOrNoCard) {
    struct Case {
        const char *name;
        QVariantMap fields;
        QString state; // empty: no card
    };
    const QVariantMap idea{{"widgetType", "content_suggestion"}};
    const auto ideaWith = [&idea](const QVariantMap &more) {
        QVariantMap fields = idea;
        fields.insert(more);
        return fields;
    };
    const Case cases[] = {
        {"a post to approve", {{"reviewId", "draft-1"}}, "committed"},
        {"a post still being made", {{"reviewId", "draft-1"}, {"status", " Generating "}}, ""},
        {"a question still being made", {{"widgetType", "mcq"}, {"status", "generating"}}, ""},
        {"an idea without a stage", idea, "proposed"},
        {"an idea without a stage being made", ideaWith({{"status", "generating"}}), ""},
        {"an idea to review", ideaWith({{"widgetConfig", QVariantMap{{"stage", " Review "}}}}), "committed"},
        {"an idea to storyboard while its status says generating",
         ideaWith({{"status", "generating"}, {"widgetConfig", QVariantMap{{"stage", "storyboarding"}}}}), "committed"},
        {"an idea whose stage is generating", ideaWith({{"widgetConfig", QVariantMap{{"stage", "generating"}}}}), ""},
        {"an idea at another stage", ideaWith({{"widgetConfig", QVariantMap{{"stage", "drafting"}}}}), "proposed"},
        {"an idea by review id", {{"reviewId", "idea-4"}}, "proposed"},
    };
    for (const Case &c : cases) {
        const std::optional<Loop> card = boardCardOf(c.fields);
        ASSERT_EQ(card.has_value(), !c.state.isEmpty()) << c.name;
        if (!card)
            continue;
        EXPECT_EQ(card->state, c.state) << c.name;
        EXPECT_EQ(card->run.has_value(), c.state == "committed") << c.name;
        if (card->run) {
            EXPECT_EQ(card->runStatus(), "needs_input") << c.name;
        }
    }
}

TEST(ApprovalCards, AStoryboardIdeaCarriesItsStage) {
    const Loop card = ApprovalCards::toLoop(
        item({{"widgetType", "content_suggestion"}, {"widgetConfig", QVariantMap{{"stage", " StoryBoarding "}}}}));
    EXPECT_EQ(card.state, "committed");
    EXPECT_EQ(card.runNeeds(), "Storyboard the shots");
    EXPECT_EQ(card.runMap().value("idea_stage"), "storyboarding");
    EXPECT_FALSE(ApprovalCards::toLoop(item({{"reviewId", "draft-1"}})).runMap().contains("idea_stage"));
}

TEST(ApprovalCards, NeedsLines) {
    const QDateTime at(QDate(2026, 3, 3), QTime(9, 5));
    struct Case {
        const char *name;
        QVariantMap fields;
        std::optional<QVariantMap> draft;
        QString needs;
    };
    const Case cases[] = {
        {"a failed question", {{"widgetType", "mcq"}, {"lastError", "boom"}}, {}, "Last attempt failed — tap to retry"},
        {"a failed post",
         {{"reviewId", "draft-1"}, {"lastError", "timeout"}},
         QVariantMap{{"platforms", QVariantList{"x"}}},
         "Last attempt failed — tap to retry"},
        {"a blank error is none", {{"widgetType", "mcq"}, {"lastError", "  "}}, {}, "Answer the agent question"},
        {"a question", {{"widgetType", "buttons"}, {"description", "  Which cut?  "}}, {}, "Which cut?"},
        {"a question without words", {{"widgetType", "rating"}}, {}, "Answer the agent question"},
        {"a gate in plain words",
         {{"reviewId", "gate-1"}, {"description", "Publishing needs approval for every post"}},
         {},
         "Publishing always waits for your OK."},
        {"a gate's own reason",
         {{"reviewId", "gate-1"}, {"description", "Delete the old clips?"}},
         {},
         "Delete the old clips?"},
        {"a gate without a reason", {{"reviewId", "gate-1"}, {"description", "   "}}, {}, "Approve this step?"},
        {"an idea to review",
         {{"widgetType", "content_suggestion"}, {"widgetConfig", QVariantMap{{"stage", "review"}}}},
         {},
         "Ready — review and publish"},
        {"a direct message",
         {{"reviewId", "intr-1"}, {"widgetConfig", QVariantMap{{"interaction_type", " DM "}}}},
         {},
         "Send this DM?"},
        {"a comment",
         {{"reviewId", "intr-1"}, {"widgetConfig", QVariantMap{{"interactionType", "comment"}}}},
         {},
         "Post this comment?"},
        {"a like",
         {{"reviewId", "intr-1"}, {"widgetConfig", QVariantMap{{"interaction_type", "like"}}}},
         {},
         "Like this post?"},
        {"a repost",
         {{"reviewId", "intr-1"}, {"widgetConfig", QVariantMap{{"interaction_type", "repost"}}}},
         {},
         "Repost this?"},
        {"a follow",
         {{"reviewId", "intr-1"}, {"widgetConfig", QVariantMap{{"interaction_type", "follow"}}}},
         {},
         "Follow them?"},
        {"another interaction",
         {{"reviewId", "intr-1"}, {"widgetConfig", QVariantMap{{"interaction_type", "poke"}}}},
         {},
         "Approve this interaction?"},
        {"an interaction of no type", {{"reviewId", "intr-1"}}, {}, "Approve this interaction?"},
        {"a journal entry", {{"reviewId", "story-1"}}, {}, "Review this journal entry"},
        {"something else", {{"reviewId", "song-1"}}, {}, "Review and publish"},
        {"a post without its draft",
         {{"reviewId", "draft-1"}, {"avatarName", "Mia"}, {"selectedPlatforms", QVariantList{"x", "instagram"}}},
         {},
         "Mia · Instagram, X · No time set"},
        {"a post with its draft",
         {{"reviewId", "draft-1"}, {"avatarName", "Mia"}, {"selectedPlatforms", QVariantList{"x"}}},
         QVariantMap{{"avatarName", " Zoe "},
                     {"placement", "story"},
                     {"platforms", QVariantList{"whatsapp"}},
                     {"scheduled_time", at.toUTC().toString(Qt::ISODate)}},
         "Zoe · WhatsApp Status · " + PostReview::formatPostTime(at)},
        {"a post whose draft names no platforms or avatar",
         {{"reviewId", "draft-1"}, {"avatarName", "Mia"}, {"selectedPlatforms", QVariantList{"facebook"}}},
         QVariantMap{{"avatarName", "  "}, {"platforms", QVariantList{}}},
         "Mia · Facebook · No time set"},
    };
    for (const Case &c : cases) {
        const Loop card = ApprovalCards::toLoop(item(c.fields), c.draft);
        EXPECT_EQ(card.runNeeds(), c.needs) << c.name;
    }
}

TEST(ApprovalCards, Assignees) {
    struct Case {
        const char *name;
        QVariantMap fields;
        QString assignee;
        QString mediaType;
    };
    const Case cases[] = {
        {"an interaction goes to its avatar",
         {{"reviewId", "intr-1"}, {"avatarId", " av1 "}, {"widgetConfig", QVariantMap{{"agentId", "writer"}}}},
         "av1",
         ""},
        {"a journal entry without an avatar",
         {{"reviewId", "story-1"}, {"widgetConfig", QVariantMap{{"agentId", "writer"}}}},
         "",
         ""},
        {"the named agent",
         {{"avatarId", "av1"}, {"widgetConfig", QVariantMap{{"agentId", " writer "}, {"format", "video"}}}},
         "writer",
         "video"},
        {"a video", {{"avatarId", "av1"}, {"widgetConfig", QVariantMap{{"format", " Video "}}}}, "video", "video"},
        {"music", {{"widgetConfig", QVariantMap{{"media_type", "MUSIC"}}}}, "music", "music"},
        {"an image", {{"widgetConfig", QVariantMap{{"contentType", "image"}}}}, "image", "image"},
        {"a carousel", {{"widgetConfig", QVariantMap{{"content_type", "carousel"}}}}, "image", "carousel"},
        {"the first known media word counts",
         {{"widgetConfig", QVariantMap{{"format", "reel"}, {"mediaType", "Carousel"}, {"content_type", "video"}}}},
         "image",
         "carousel"},
        {"a text goes to the avatar",
         {{"avatarId", " av2 "}, {"widgetConfig", QVariantMap{{"format", "text"}}}},
         "av2",
         "text"},
        {"nobody named", {{"widgetConfig", QVariantMap{{"agentId", "  "}}}}, "", ""},
    };
    for (const Case &c : cases) {
        const Loop card = ApprovalCards::toLoop(item(c.fields));
        EXPECT_EQ(card.assignee, c.assignee) << c.name;
        EXPECT_EQ(card.mediaType, c.mediaType) << c.name;
    }
}

TEST(ApprovalCards, TextsOfRequests) {
    struct Case {
        const char *name;
        QVariantMap fields;
        std::optional<QVariantMap> draft;
        QString text;
    };
    const Case cases[] = {
        {"the hook first",
         {{"title", "Title"}, {"widgetConfig", QVariantMap{{"hook", "  Hook line  "}}}},
         {},
         "Hook line"},
        {"the title", {{"title", " Pick a song "}, {"body", "Body"}}, {}, "Pick a song"},
        {"the body when the title is blank", {{"title", " "}, {"body", "Body"}, {"description", "More"}}, {}, "Body"},
        {"the description last", {{"title", ""}, {"description", " More "}}, {}, "More"},
        {"a tool title in words", {{"title", "Run img_generate (a fox)"}}, {}, "Generate an image (a fox)"},
        {"an interaction without words", {{"reviewId", "intr-1"}, {"title", ""}}, {}, "An interaction is waiting"},
        {"a journal entry without words", {{"reviewId", "story-1"}, {"title", ""}}, {}, "A journal entry is waiting"},
        {"an idea without words", {{"reviewId", "idea-1"}, {"title", ""}}, {}, "An idea is waiting"},
        {"a question without words", {{"widgetType", "mcq"}, {"title", ""}}, {}, "Something is waiting for you"},
        {"a post titled by its draft",
         {{"reviewId", "draft-1"}, {"title", "Item title"}},
         QVariantMap{{"title", " Launch day "}},
         "Launch day"},
        {"a draft without a title is named by its words, not the request's title",
         {{"reviewId", "draft-1"}, {"title", "Item title"}},
         QVariantMap{{"content", "  "}, {"description", "\nBig news\nmore"}},
         "Big news"},
        {"a post without its draft", {{"reviewId", "draft-1"}, {"title", "Weekend recap"}}, {}, "Weekend recap"},
        {"a post without a title reads its body",
         {{"reviewId", "draft-1"}, {"body", "Review social post:   Sunrise reel\nmore"}},
         {},
         "Sunrise reel"},
        {"a post with nothing to say", {{"reviewId", "draft-1"}}, {}, "Untitled post"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ApprovalCards::toLoop(item(c.fields), c.draft).text, c.text) << c.name;
}

TEST(ApprovalCards, LongTextsAreCutOnWholeCharacters) {
    // The cut comes before a tool title is put in words.
    const QString toolTitle = "Run render_composition (" + QString(300, 'x') + ")";
    EXPECT_EQ(ApprovalCards::toLoop(item({{"title", toolTitle}})).text, "Render the video (" + QString(256, 'x'));

    const QString title = QString(279, 'a') + kEmoji + "tail";
    EXPECT_EQ(ApprovalCards::toLoop(item({{"title", title}})).text, QString(279, 'a') + kEmoji);
    EXPECT_EQ(ApprovalCards::toLoop(item({{"title", QString(280, 'b')}})).text, QString(280, 'b'));

    const QString note = QString(1999, 'n') + kEmoji + "more";
    EXPECT_EQ(ApprovalCards::toLoop(item({{"body", note}})).note, QString(1999, 'n') + kEmoji);
    EXPECT_EQ(ApprovalCards::toLoop(item({{"body", QString(2000, 'm')}})).note, QString(2000, 'm'));
    EXPECT_EQ(ApprovalCards::toLoop(item({{"body", QString(2001, 'm')}})).note, QString(2000, 'm'));
}

TEST(ApprovalCards, Notes) {
    struct Case {
        const char *name;
        QVariantMap fields;
        std::optional<QVariantMap> draft;
        QString note;
    };
    const Case cases[] = {
        {"the angle first",
         {{"body", "Body"}, {"widgetConfig", QVariantMap{{"angle", " From the top "}}}},
         QVariantMap{{"content", "Draft words"}},
         "From the top"},
        {"the draft's content", {{"body", "Body"}}, QVariantMap{{"content", " Draft words "}}, "Draft words"},
        {"the draft's description when it has no content",
         {{"body", "Body"}},
         QVariantMap{{"content", " "}, {"description", "Draft description"}},
         "Draft description"},
        {"the body", {{"body", "  Body words "}, {"description", "More"}}, {}, "Body words"},
        {"without the review prefix", {{"body", "REVIEW SOCIAL POST:\t Sunset clip"}}, {}, "Sunset clip"},
        {"the body that repeats the title is passed over",
         {{"title", "Same words"}, {"body", " Same words "}, {"description", "Other words"}},
         {},
         "Other words"},
        {"a post body that only repeats the title",
         {{"reviewId", "draft-1"}, {"body", "Review social post: Sunrise reel"}},
         {},
         ""},
        {"nothing left", {{"body", "review social post:   "}}, {}, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ApprovalCards::toLoop(item(c.fields), c.draft).note, c.note) << c.name;
}

TEST(ApprovalCards, APostApprovalCard) {
    const QDateTime created = QDateTime::fromMSecsSinceEpoch(1777636800123, Qt::UTC);
    const ActionRequiredItem request = item({
        {"eventId", "ev9"},
        {"reviewId", "draft-42"},
        {"title", "Action Required"},
        {"body", "Review social post: Sunrise reel"},
        {"createdAt", created.toString(Qt::ISODateWithMs)},
        {"sourceAgent", "main"},
        {"avatarId", " av1 "},
        {"avatarName", "Mia"},
        {"selectedPlatforms", QVariantList{"x"}},
        {"widgetConfig", QVariantMap{{"conversationId", " c_1 "},
                                     {"agentId", "writer"},
                                     {"editorUrl", " https://quillmere.test/editor/1 "},
                                     {"projectId", "  "},
                                     {"format", "Image"},
                                     {"content_title", "Sunrise"}}},
    });
    EXPECT_TRUE(ApprovalCards::isPostApproval(request));
    const QVariantMap draft{{"content", "Morning light over the bay"}, {"placement", "feed"}};
    const Loop card = ApprovalCards::toLoop(request, draft);

    EXPECT_EQ(card.id, "ar_ev9");
    // The draft's words name the post; the request's body, which now differs, is the note.
    EXPECT_EQ(card.text, "Morning light over the bay");
    EXPECT_EQ(card.kind, "create");
    EXPECT_EQ(card.note, "Sunrise reel");
    EXPECT_EQ(card.state, "committed");
    EXPECT_EQ(card.origin, "pipeline");
    EXPECT_FALSE(card.hasTime);
    EXPECT_FALSE(card.repeats());
    EXPECT_TRUE(card.repeatWeekdays.isEmpty());
    EXPECT_EQ(card.sourceRef, "draft:ev9");
    EXPECT_EQ(card.conversationId, "c_1");
    ASSERT_TRUE(card.createdAt);
    EXPECT_EQ(card.createdAt->text(), "2026-05-01T12:00:00.123Z");
    EXPECT_EQ(card.assignee, "writer");
    EXPECT_EQ(card.avatarId, "av1");
    EXPECT_FALSE(card.system);
    EXPECT_FALSE(card.filed);
    EXPECT_EQ(card.mediaType, "image");
    EXPECT_TRUE(card.steps.isEmpty());
    EXPECT_TRUE(card.bring.isEmpty());
    EXPECT_FALSE(card.dueAt);
    EXPECT_TRUE(card.columnId.isEmpty());
    EXPECT_EQ(card.context, (QVariantMap{{"content_title", "Sunrise"},
                                         {"sender_agent_id", "primary"},
                                         {"avatars", QVariantList{QVariantMap{{"id", "av1"}, {"name", "Mia"}}}}}));
    EXPECT_EQ(card.run, (QVariantMap{{"status", "needs_input"},
                                     {"asked_at", "2026-05-01T12:00:00.123Z"},
                                     {"needs", "Mia · X · No time set"},
                                     {"post_card", true},
                                     {"post_platforms", QStringList{"x"}},
                                     {"conversation_id", "c_1"},
                                     {"editor_url", "https://quillmere.test/editor/1"},
                                     {"agent_id", "writer"}}));
    EXPECT_TRUE(card.runNeedsDecision());
}

TEST(ApprovalCards, PostPlatformsComeFromTheDraftElseTheRequest) {
    const ActionRequiredItem request =
        item({{"reviewId", "draft-1"}, {"selectedPlatforms", QVariantList{"instagram", "facebook"}}});
    const QList<std::pair<std::optional<QVariantMap>, QVariant>> cases = {
        {std::nullopt, QStringList{"instagram", "facebook"}},
        {QVariantMap{{"content", "Words"}}, QStringList{"instagram", "facebook"}},
        {QVariantMap{{"platforms", "x"}}, QStringList{"instagram", "facebook"}},
        {QVariantMap{{"platforms", QVariantList{"x", " tiktok ", QVariant()}}}, QStringList{"x", "tiktok"}},
    };
    for (const auto &[draft, platforms] : cases)
        EXPECT_EQ(ApprovalCards::toLoop(request, draft).runMap().value("post_platforms"), platforms);
    EXPECT_EQ(ApprovalCards::toLoop(request, QVariantMap{{"content", "Words"}}).runNeeds(),
              "Instagram, Facebook · No time set");
}

TEST(ApprovalCards, PostApprovals) {
    const QList<std::pair<QVariantMap, bool>> cases = {
        {{{"reviewId", "draft-1"}}, true},
        {{{"reviewId", "DRAFT-2"}}, true},
        {{{"reviewId", "draft-3"}, {"widgetType", "mcq"}}, false},
        {{{"reviewId", "draft-4"}, {"widgetType", "content_suggestion"}}, false},
        {{{"reviewId", "song-5"}}, false},
        {{}, false},
    };
    for (const auto &[fields, post] : cases) {
        const ActionRequiredItem request = item(fields);
        EXPECT_EQ(ApprovalCards::isPostApproval(request), post) << request.reviewId.toStdString();
        EXPECT_EQ(ApprovalCards::toLoop(request).runMap().value("post_card").toBool(), post);
    }
}

TEST(ApprovalCards, MissingFieldsLeaveFieldsEmpty) {
    const Loop card = ApprovalCards::toLoop(item({{"widgetType", "text_input"}}));
    EXPECT_EQ(card.text, "Action Required");
    EXPECT_FALSE(card.createdAt);
    EXPECT_FALSE(card.runMap().contains("asked_at"));
    EXPECT_EQ(card.run, (QVariantMap{{"status", "needs_input"}, {"needs", "Answer the agent question"}}));
    EXPECT_TRUE(card.conversationId.isEmpty());
    EXPECT_TRUE(card.avatarId.isEmpty());
    EXPECT_TRUE(card.assignee.isEmpty());
    EXPECT_TRUE(card.context.isEmpty());
    EXPECT_TRUE(card.note.isEmpty());
}

TEST(ApprovalCards, TheIdeaRunCarriesItsLinks) {
    const Loop card = ApprovalCards::toLoop(item({{"widgetType", "content_suggestion"},
                                                  {"widgetConfig", QVariantMap{{"stage", "review"},
                                                                               {"projectId", " p1 "},
                                                                               {"editorUrl", ""},
                                                                               {"agentId", "studio"},
                                                                               {"media_type", "video"}}}}));
    EXPECT_EQ(card.run, (QVariantMap{{"status", "needs_input"},
                                     {"needs", "Ready — review and publish"},
                                     {"idea_stage", "review"},
                                     {"project_id", "p1"},
                                     {"agent_id", "studio"}}));
    EXPECT_EQ(card.assignee, "studio");
}

// ---- merge -------------------------------------------------------------------------

TEST(ApprovalCardsMerge, ACardCarryingTheRequestTakesItsContextAndNoVirtualCardIsAdded) {
    const Loop carried =
        stored("lp_00000000000000000000000000000001",
               {{"text", "Post the sunrise reel"},
                {"source_ref", "draft:ev1"},
                {"context", QVariantMap{{"content_title", "Old title"}, {"series_title", "Mornings"}}}});
    const ActionRequiredItem request = item({{"eventId", "ev1"},
                                             {"reviewId", "draft-1"},
                                             {"sourceAgent", "scout"},
                                             {"avatarId", "av1"},
                                             {"avatarName", "Mia"},
                                             {"context", QVariantMap{{"content_title", "Sunrise reel"}}}});
    const QList<Loop> merged = ApprovalCards::merge({carried}, {request});
    ASSERT_EQ(idsOf(merged), QStringList{carried.id});
    const Loop &card = merged.first();
    EXPECT_EQ(card.context, (QVariantMap{{"content_title", "Sunrise reel"},
                                         {"series_title", "Mornings"},
                                         {"sender_agent_id", "scout"},
                                         {"avatars", QVariantList{QVariantMap{{"id", "av1"}, {"name", "Mia"}}}}}));
    Loop unchanged = card;
    unchanged.context = carried.context;
    EXPECT_TRUE(unchanged.sameContent(carried));
}

TEST(ApprovalCardsMerge, RequestsCarriedByCardsAndTheirRuns) {
    const QVariantMap approval{{"status", "needs_input"},
                               {"needs_kind", "approval"},
                               {"asked_options", QVariantList{"Allow once", "Deny"}},
                               {"needs_event_id", " ev2 "}};
    const QVariantMap queued{{"status", "needs_input"},
                             {"pending_questions", QVariantList{QVariantMap{{"needs_event_id", "ev3"}},
                                                                QVariantMap{{"needs_event_id", "ev4"}}}}};
    QVariantMap noOptions = approval;
    noOptions.remove("asked_options");
    QVariantMap working = queued;
    working.insert("status", "running");
    struct Case {
        const char *name;
        Loop card;
        QStringList virtualIds;
    };
    const QStringList all{"ar_ev1", "ar_ev2", "ar_ev3", "ar_ev4"};
    const Case cases[] = {
        {"an approval card of any state", stored("lp_1", {{"source_ref", "idea:ev1"}, {"state", "done"}}),
         QStringList{"ar_ev2", "ar_ev3", "ar_ev4"}},
        {"an answerable approval of an open run", cardWithRun(approval), QStringList{"ar_ev1", "ar_ev3", "ar_ev4"}},
        {"an approval without options", cardWithRun(noOptions), all},
        {"an answerable approval of a closed card", cardWithRun(approval, {{"state", "done"}}), all},
        {"questions queued on an open run", cardWithRun(queued, {{"state", "proposed"}}),
         QStringList{"ar_ev1", "ar_ev2"}},
        {"questions of a run that no longer waits", cardWithRun(working), all},
        {"questions queued on a dropped card", cardWithRun(queued, {{"state", "dropped"}}), all},
    };
    const QList<ActionRequiredItem> queue{item({{"eventId", "ev1"}}), item({{"eventId", "ev2"}}),
                                          item({{"eventId", "ev3"}}), item({{"eventId", "ev4"}})};
    for (const Case &c : cases) {
        const QList<Loop> merged = ApprovalCards::merge({c.card}, queue);
        EXPECT_EQ(idsOf(merged), QStringList{c.card.id} + c.virtualIds) << c.name;
    }
}

TEST(ApprovalCardsMerge, ARunWaitingOnARequestTakesItsContext) {
    const Loop waiting = cardWithRun({{"status", "needs_input"}, {"needs_event_id", "ev7"}},
                                     {{"context", QVariantMap{{"series_title", "Mornings"}}}});
    const Loop closed = stored("lp_2", {{"state", "done"}, {"text", "Other"}});
    const QList<Loop> merged = ApprovalCards::merge(
        {closed, waiting}, {item({{"eventId", "ev7"}, {"avatarId", "av3"}, {"avatarName", "Ada"}})});
    ASSERT_EQ(idsOf(merged), (QStringList{closed.id, waiting.id, "ar_ev7"}));
    EXPECT_EQ(merged.at(0).context, closed.context);
    EXPECT_EQ(merged.at(1).context.value("avatars"), (QVariantList{QVariantMap{{"id", "av3"}, {"name", "Ada"}}}));
    EXPECT_EQ(merged.at(1).context.value("series_title"), "Mornings");
}

TEST(ApprovalCardsMerge, TheLastRequestOfAnIdLaysItsContextOverTheCard) {
    const Loop carried = stored("lp_3", {{"source_ref", "gate:ev5"}});
    const QList<Loop> merged = ApprovalCards::merge(
        {carried}, {item({{"eventId", "ev5"}, {"context", QVariantMap{{"content_title", "First"}}}}),
                    item({{"eventId", "ev5"}, {"context", QVariantMap{{"content_title", "Last"}}}})});
    ASSERT_EQ(merged.size(), 1);
    EXPECT_EQ(merged.first().context.value("content_title"), "Last");
}

TEST(ApprovalCardsMerge, TheFirstRequestOfAnIdIsTheOneTaken) {
    struct Case {
        const char *name;
        QList<QVariantMap> queue;
        QStringList texts;
    };
    const Case cases[] = {
        {"two of one id",
         {{{"eventId", "ev1"}, {"title", "First"}}, {{"eventId", " ev1 "}, {"title", "Second"}}},
         QStringList{"First"}},
        {"the first is still being made",
         {{{"eventId", "ev1"}, {"title", "First"}, {"status", "generating"}},
          {{"eventId", "ev1"}, {"title", "Second"}}},
         QStringList{}},
        {"the first is kept off the board",
         {{{"eventId", "ev1"}, {"title", "First"}, {"reviewId", "story-reminder-1"}},
          {{"eventId", "ev1"}, {"title", "Second"}}},
         QStringList{}},
        {"other ids in queue order",
         {{{"eventId", "ev3"}, {"title", "C"}},
          {{"eventId", "ev1"}, {"title", "A"}},
          {{"eventId", "ev2"}, {"title", "B"}}},
         QStringList{"C", "A", "B"}},
    };
    for (const Case &c : cases) {
        QList<ActionRequiredItem> queue;
        for (const QVariantMap &fields : c.queue)
            queue << item(fields);
        QStringList texts;
        for (const Loop &card : ApprovalCards::merge({}, queue))
            texts << card.text;
        EXPECT_EQ(texts, c.texts) << c.name;
    }
}

TEST(ApprovalCardsMerge, RequestsKeptOffTheBoardOrWithoutAnId) {
    ActionRequiredItem blank = item({{"title", "No id"}});
    blank.eventId = QStringLiteral("   ");
    const QList<ActionRequiredItem> queue{
        blank,
        item({{"eventId", "ev1"}, {"reviewId", "story-reminder-1"}}),
        item({{"eventId", "ev2"}, {"reviewId", "STORY-REMINDER-2"}}),
        item({{"eventId", "ev3"}, {"reviewId", "story-3"}}),
    };
    EXPECT_EQ(idsOf(ApprovalCards::merge({}, queue)), QStringList{"ar_ev3"});
}

TEST(ApprovalCardsMerge, StoredCardsFirstThenRequestsWithTheirDrafts) {
    const Loop first = stored("lp_b", {{"text", "B"}});
    const Loop second = stored("lp_a", {{"text", "A"}});
    const QList<ActionRequiredItem> queue{
        item({{"eventId", "ev2"}, {"reviewId", "draft-2"}, {"selectedPlatforms", QVariantList{"x"}}}),
        item({{"eventId", "ev1"}, {"reviewId", "draft-1"}, {"title", "Request title"}}),
    };
    const ApprovalCards::Drafts drafts{
        {"draft-1", {{"title", "Draft title"}, {"platforms", QVariantList{"youtube"}}}},
        {"draft-9", {{"title", "Nobody's draft"}}},
    };
    const QList<Loop> merged = ApprovalCards::merge({first, second}, queue, drafts);
    ASSERT_EQ(idsOf(merged), (QStringList{"lp_b", "lp_a", "ar_ev2", "ar_ev1"}));
    EXPECT_EQ(merged.at(2).text, "Untitled post");
    EXPECT_EQ(merged.at(2).runMap().value("post_platforms"), QStringList{"x"});
    EXPECT_EQ(merged.at(3).text, "Draft title");
    EXPECT_EQ(merged.at(3).runMap().value("post_platforms"), QStringList{"youtube"});
    EXPECT_TRUE(merged.at(0).sameContent(first));
    EXPECT_TRUE(merged.at(1).sameContent(second));
}

TEST(ApprovalCardsMerge, ProposalsAreListedButNotMarkedAsWaiting) {
    const QList<Loop> merged =
        ApprovalCards::merge({}, {item({{"eventId", "ev1"}, {"reviewId", "idea-1"}, {"title", "A song about rain"}})});
    ASSERT_EQ(merged.size(), 1);
    EXPECT_TRUE(merged.first().isProposed());
    EXPECT_FALSE(merged.first().run);
    EXPECT_FALSE(merged.first().runNeedsDecision());
}

} // namespace approval_cards_test
