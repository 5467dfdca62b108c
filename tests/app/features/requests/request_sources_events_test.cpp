// Requests built from action-required events and from computer asks, read from the
// stored forms the backend and the approval engine write.

#include "features/requests/request_sources.h"
#include "features/requests/whatsapp_send_words.h"

#include "../loops/model/run_cards.h"
#include "request_buttons.h"

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test::run_cards;
using namespace qm::test::request_buttons;

namespace {

ActionRequiredItem requestEvent(const QVariantMap &fields) {
    QVariantMap map{{"eventId", "ev_1"}};
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        map.insert(it.key(), it.value());
    const std::optional<ActionRequiredItem> item = ActionRequiredItem::fromJson(map);
    EXPECT_TRUE(item);
    return item.value_or(ActionRequiredItem{});
}

QVariantMap requestAsk(const QVariantMap &fields) {
    QVariantMap ask{{"id", "ask_1"}, {"action", "Run the tests"}, {"createdAt", kNow.addSeconds(-10).toUtc()}};
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        ask.insert(it.key(), it.value());
    return ask;
}

QStringList requestThingTexts(const RequestModel &model) {
    QStringList out;
    for (const RequestThing &thing : model.things)
        out << requestThingText(thing);
    return out;
}

} // namespace

TEST(RequestEvents, KindFollowsTheGateTheInputAndTheReviewId) {
    struct Case {
        QVariantMap fields;
        RequestKind kind;
        QString interaction;
    };
    const QList<Case> cases{
        {{{"reviewId", "GATE-42"}, {"widgetType", "buttons"}}, RequestKind::approval, ""},
        {{{"widgetType", "rating"}, {"widgetConfig", QVariantMap{{"approval_kind", ""}}}}, RequestKind::approval, ""},
        {{{"widgetType", "buttons"}}, RequestKind::question, ""},
        {{{"widgetType", "mcq"}}, RequestKind::question, ""},
        {{{"widgetType", "text_input"}}, RequestKind::question, ""},
        {{{"widgetType", "rating"}}, RequestKind::question, ""},
        {{{"widgetType", "info"}}, RequestKind::question, ""},
        {{{"widgetType", "interaction_approval"}}, RequestKind::approval, "default"},
        {{{"widgetType", "interaction_approval"}, {"widgetConfig", QVariantMap{{"interaction_type", " DM "}}}},
         RequestKind::approval,
         "dm"},
        {{{"widgetType", "approval"}, {"reviewId", "Intr-7"}}, RequestKind::approval, "default"},
        {{{"widgetType", "media_preview"}, {"reviewId", "draft-1"}}, RequestKind::review, ""},
        {{{"widgetType", "content_suggestion"}, {"reviewId", "idea-1"}}, RequestKind::review, ""},
        {{{"reviewId", "story-1"}}, RequestKind::review, ""},
    };
    for (const Case &c : cases) {
        const ActionRequiredItem event = requestEvent(c.fields);
        EXPECT_EQ(RequestFrom::eventKind(event), c.kind) << c.fields.value("reviewId").toString().toStdString();
        EXPECT_EQ(RequestFrom::interaction(event), c.interaction);
    }
}

TEST(RequestEvents, QuestionFollowsTheKindAndTheEvent) {
    struct Case {
        const char *name;
        QVariantMap fields;
        std::optional<QVariantMap> draft;
        QString question;
    };
    const QList<Case> cases{
        {"interaction dm",
         {{"widgetType", "interaction_approval"}, {"widgetConfig", QVariantMap{{"interaction_type", "dm"}}}},
         std::nullopt,
         "Send this DM?"},
        {"interaction reply",
         {{"widgetType", "interaction_approval"}, {"widgetConfig", QVariantMap{{"interaction_type", "comment_reply"}}}},
         std::nullopt,
         "Post this reply?"},
        {"interaction unknown",
         {{"widgetType", "interaction_approval"}, {"widgetConfig", QVariantMap{{"interaction_type", "wave"}}}},
         std::nullopt,
         "Approve this interaction?"},
        {"gate with the default title", {{"reviewId", "gate-1"}, {"body", " Send it? "}}, std::nullopt, "Send it?"},
        {"gate without words", {{"reviewId", "gate-1"}}, std::nullopt, "Allow this step?"},
        {"question by title",
         {{"widgetType", "buttons"}, {"title", "Which one?"}, {"description", "d"}},
         std::nullopt,
         "Which one?"},
        {"question by description",
         {{"widgetType", "buttons"}, {"description", "Pick one"}, {"body", "b"}},
         std::nullopt,
         "Pick one"},
        {"question without words", {{"widgetType", "buttons"}}, std::nullopt, "What should it do next?"},
        {"draft to the draft's platforms",
         {{"reviewId", "draft-1"}, {"selectedPlatforms", QVariantList{"tiktok"}}},
         QVariantMap{{"platforms", QVariantList{"instagram", "Instagram ", "x"}}},
         "Post to Instagram and X?"},
        {"draft to the event's platforms",
         {{"reviewId", "draft-1"}, {"selectedPlatforms", QVariantList{"quillmere", "myspace", "youtube"}}},
         QVariantMap{{"platforms", QVariantList{}}},
         "Post to Quillmere, myspace and YouTube?"},
        {"draft nowhere", {{"reviewId", "draft-1"}}, std::nullopt, "Publish this post?"},
        {"journal", {{"reviewId", "jou-3"}}, std::nullopt, "Save this journal entry?"},
        {"idea", {{"reviewId", "idea-3"}}, std::nullopt, "Publish this draft?"},
        {"storyboard",
         {{"widgetType", "content_suggestion"}, {"widgetConfig", QVariantMap{{"stage", " Storyboarding "}}}},
         std::nullopt,
         "Lay out the shots for this idea?"},
        {"other work", {{"reviewId", "song-3"}}, std::nullopt, "Approve this work?"},
    };
    for (const Case &c : cases) {
        const ActionRequiredItem event = requestEvent(c.fields);
        EXPECT_EQ(RequestFrom::eventQuestion(event, RequestFrom::eventKind(event), c.draft), c.question) << c.name;
    }
}

TEST(RequestEvents, AnswersFollowTheInput) {
    struct Case {
        const char *name;
        QVariantMap fields;
        QStringList values;
        QStringList labels;
        bool typed;
    };
    const QVariantList options{QVariantMap{{"label", "Yes"}, {"value", "yes"}},
                               QVariantMap{{"label", "No"}, {"value", "no"}}};
    const QVariantList badOptions{QVariantMap{{"label", " "}, {"value", "a"}},
                                  QVariantMap{{"label", "B"}, {"value", ""}}};
    const QList<Case> cases{
        {"info", {{"widgetType", "info"}}, {"dismissed"}, {"Dismiss"}, false},
        {"text", {{"widgetType", "text_input"}}, {}, {}, true},
        {"rating 0",
         {{"widgetType", "rating"}, {"widgetConfig", QVariantMap{{"max_rating", 0}}}},
         {"rating:1"},
         {"1"},
         false},
        {"rating 3",
         {{"widgetType", "rating"}, {"widgetConfig", QVariantMap{{"max_rating", 3}}}},
         {"rating:1", "rating:2", "rating:3"},
         {"1", "2", "3"},
         false},
        {"buttons",
         {{"widgetType", "buttons"}, {"widgetConfig", QVariantMap{{"options", options}}}},
         {"yes", "no"},
         {"Yes", "No"},
         false},
        {"buttons without usable options",
         {{"widgetType", "buttons"}, {"widgetConfig", QVariantMap{{"options", badOptions}}}},
         {},
         {},
         true},
        {"interaction like",
         {{"widgetType", "interaction_approval"}, {"widgetConfig", QVariantMap{{"interaction_type", "like"}}}},
         {"approve", "reject"},
         {"Like", "Not now"},
         false},
        {"interaction dm",
         {{"widgetType", "interaction_approval"}, {"widgetConfig", QVariantMap{{"interaction_type", "dm"}}}},
         {"approve", "reject"},
         {"Send", "Don't send"},
         false},
        {"approval with once and no",
         {{"reviewId", "gate-1"},
          {"title", "Raise the budget?"},
          {"widgetConfig",
           QVariantMap{{"approval_kind", "ads_change"},
                       {"options", QVariantList{QVariantMap{{"label", "Skip"}, {"value", "run"}},
                                                QVariantMap{{"label", "No"}, {"value", "no"}},
                                                QVariantMap{{"label", "Approve"}, {"value", "once"}}}}}}},
         {"once", "no", "run"},
         {"Change it", "Not now", "Skip"},
         false},
        {"approval without once",
         {{"reviewId", "gate-1"},
          {"widgetConfig", QVariantMap{{"approval_kind", "ads_change"},
                                       {"options", QVariantList{QVariantMap{{"label", "Run"}, {"value", "run"}},
                                                                QVariantMap{{"label", "Skip"}, {"value", "no"}}}}}}},
         {"once", "no"},
         {"Do it", "Not now"},
         false},
        {"message to send",
         {{"reviewId", "gate-1"}, {"widgetConfig", QVariantMap{{"approval_kind", "whatsapp_send"}}}},
         {"once", "no"},
         {"Send", "Don't send"},
         false},
    };
    for (const Case &c : cases) {
        const RequestModel model = RequestFrom::event(requestEvent(c.fields));
        EXPECT_EQ(valuesOf(model.buttons), c.values) << c.name;
        EXPECT_EQ(labelsOf(model.buttons), c.labels) << c.name;
        EXPECT_EQ(model.typed.has_value(), c.typed) << c.name;
        EXPECT_EQ(model.source, RequestSource::event) << c.name;
        EXPECT_EQ(model.targetId, QStringLiteral("ev_1")) << c.name;
    }
    const RequestModel rating25 =
        RequestFrom::event(requestEvent({{"widgetType", "rating"}, {"widgetConfig", QVariantMap{{"max_rating", 25}}}}));
    EXPECT_EQ(rating25.buttons.size(), 10);
    const RequestModel text = RequestFrom::event(
        requestEvent({{"widgetType", "text_input"},
                      {"widgetConfig", QVariantMap{{"placeholder", " Your name "}, {"max_length", 40}}}}));
    ASSERT_TRUE(text.typed);
    EXPECT_EQ(text.typed->hint, QStringLiteral("Your name"));
    EXPECT_EQ(text.typed->maxLength, 40);
}

TEST(RequestEvents, AMultipleChoiceSendsOnceSomethingIsChosen) {
    const ActionRequiredItem event =
        requestEvent({{"widgetType", "mcq"}, {"widgetConfig", QVariantMap{{"allow_multiple", true}}}});
    const RequestModel none = RequestFrom::event(event);
    ASSERT_EQ(none.buttons.size(), 1);
    EXPECT_EQ(none.buttons.first().value, QStringLiteral("selected"));
    EXPECT_EQ(none.buttons.first().label, QStringLiteral("Send answer"));
    EXPECT_TRUE(none.buttons.first().disabled);
    RequestEventInput chosen;
    chosen.selected = {QStringLiteral("a")};
    EXPECT_FALSE(RequestFrom::event(event, chosen).buttons.first().disabled);
}

TEST(RequestEvents, StateAndErrorFollowTheStatusAndTheLastAnswer) {
    struct Case {
        QString status;
        QString given;
        RequestState state;
        QString error;
    };
    const QList<Case> cases{
        {"pending", "", RequestState::waiting, ""},
        {"generating", "", RequestState::waiting, ""},
        {"done", "Network down", RequestState::undelivered, "Network down"},
        {"done", "", RequestState::elsewhere, "Stored failure"},
        {"pending", "Network down", RequestState::undelivered, "Network down"},
    };
    for (const Case &c : cases) {
        RequestEventInput input;
        input.error = c.given;
        const RequestModel model = RequestFrom::event(
            requestEvent({{"widgetType", "info"}, {"status", c.status}, {"lastError", "Stored failure"}}), input);
        EXPECT_EQ(model.state, c.state) << c.status.toStdString();
        EXPECT_EQ(model.error, c.error) << c.status.toStdString();
    }
}

TEST(RequestEvents, TheEditorAddressIsCarriedOnAQuietButton) {
    const ActionRequiredItem event = requestEvent(
        {{"widgetType", "info"}, {"widgetConfig", QVariantMap{{"editorUrl", " https://example.com/board/9 "}}}});
    const RequestModel model = RequestFrom::event(event);
    ASSERT_EQ(model.buttons.size(), 2);
    EXPECT_EQ(model.buttons.last().value, QStringLiteral("open-work"));
    EXPECT_EQ(model.buttons.last().role, RequestButtonRole::quiet);
    EXPECT_EQ(model.buttons.last().label, QStringLiteral("Open the board"));
    EXPECT_EQ(model.buttons.last().link, QStringLiteral("https://example.com/board/9"));
    RequestEventInput input;
    input.openLabel = QStringLiteral("Open the studio");
    EXPECT_EQ(RequestFrom::event(event, input).buttons.last().label, QStringLiteral("Open the studio"));
}

TEST(RequestEvents, TheModelCarriesTheEventsWordsAndIds) {
    const QDateTime created = kNow.addSeconds(-3600).toUtc();
    const ActionRequiredItem event = requestEvent({{"widgetType", "buttons"},
                                                   {"title", "which cover?"},
                                                   {"description", "For the spring post"},
                                                   {"body", "Both are ready"},
                                                   {"avatarName", " Ava "},
                                                   {"createdAt", created},
                                                   {"widgetConfig", QVariantMap{{"conversationId", " c_9 "}}}});
    const RequestModel model = RequestFrom::event(event);
    EXPECT_EQ(model.id, QStringLiteral("ev_1"));
    EXPECT_EQ(model.eventId, QStringLiteral("ev_1"));
    EXPECT_EQ(model.title, QStringLiteral("Which cover?"));
    EXPECT_EQ(model.asker, QStringLiteral("Ava"));
    EXPECT_EQ(model.askedAt, LoopTime::fromDateTime(created));
    EXPECT_EQ(model.conversationId, QStringLiteral("c_9"));
    EXPECT_EQ(requestThingTexts(model), (QStringList{"For the spring post", "Both are ready"}));
    EXPECT_FALSE(model.holdNote.has_value());
    // A standing permission's card shows no line under its controls.
    EXPECT_EQ(
        RequestFrom::event(requestEvent({{"eventId", "sp_0123abcd"},
                                         {"widgetConfig", QVariantMap{{"approval_kind", "standing_permission"}}}}))
            .holdNote,
        QString());

    const RequestModel interaction = RequestFrom::event(requestEvent(
        {{"widgetType", "interaction_approval"},
         {"description", "Reply to Sam"},
         {"widgetConfig", QVariantMap{{"interaction_type", "reply"}, {"post_content_preview", " Nice! "}}}}));
    ASSERT_EQ(interaction.things.size(), 2);
    EXPECT_TRUE(std::holds_alternative<RequestText>(interaction.things.at(0)));
    EXPECT_EQ(std::get<RequestNote>(interaction.things.at(1)).text, QStringLiteral("Nice!"));
}

TEST(RequestEvents, AMessageToSendIsEditableWords) {
    const ActionRequiredItem event = requestEvent(
        {{"reviewId", "gate-1"},
         {"description", "Send to Mum\n\"See you at 6\"\nAttachment: photo.jpg\nIt goes only if you tap Send."},
         {"body", "Other words"},
         {"widgetConfig", QVariantMap{{"approval_kind", "whatsapp_send"}}}});
    struct Case {
        std::optional<QString> typed;
        QString text;
    };
    for (const Case &c :
         QList<Case>{{std::nullopt, WhatsAppSendWords::text(event)}, {"See you at 7", "See you at 7"}}) {
        RequestEventInput input;
        input.words = c.typed;
        const RequestModel model = RequestFrom::event(event, input);
        ASSERT_EQ(model.things.size(), 1);
        const auto *words = std::get_if<RequestWords>(&model.things.first());
        ASSERT_TRUE(words);
        EXPECT_EQ(words->text, c.text);
        EXPECT_FALSE(words->text.isEmpty());
        EXPECT_EQ(words->label, QStringLiteral("Message"));
        EXPECT_EQ(words->lead, QStringLiteral("Send to Mum"));
        EXPECT_EQ(
            words->note,
            QStringLiteral("Attachment: photo.jpg · Edit the message if you like. It goes only when you tap Send."));
        EXPECT_EQ(words->maxLength, 1500);
        EXPECT_EQ(words->minLines, 3);
        EXPECT_FALSE(words->readOnly);
        EXPECT_EQ(labelsOf(model.buttons), (QStringList{"Send", "Don't send"}));
    }
}

TEST(RequestEvents, APublishApprovalShowsWhatWouldBePosted) {
    const RequestModel model = RequestFrom::event(requestEvent(
        {{"reviewId", "gate-1"},
         {"title", "Publish this?"},
         {"widgetConfig",
          QVariantMap{{"approval_kind", "publish"}, {"tool", " publish "}, {"draft_text", " Spring is here "}}}}));
    QStringList captions;
    for (const RequestThing &thing : model.things) {
        if (const auto *words = std::get_if<RequestWords>(&thing); words && words->readOnly)
            captions << words->label + QStringLiteral(": ") + words->text;
    }
    EXPECT_EQ(captions, QStringList{"Caption: Spring is here"});
    // Another tool shows no preview.
    const RequestModel other = RequestFrom::event(requestEvent(
        {{"reviewId", "gate-1"}, {"widgetConfig", QVariantMap{{"tool", "send"}, {"draft_text", "Spring is here"}}}}));
    EXPECT_TRUE(other.things.isEmpty());
}

TEST(RequestAsks, OutcomeFollowsTheStatusTheClosingAndTheLapse) {
    struct Case {
        const char *name;
        QVariantMap fields;
        std::optional<ApprovalCardAnswer> outcome;
        RequestState state;
        QString answer;
    };
    const QList<Case> cases{
        {"open", {}, std::nullopt, RequestState::waiting, ""},
        {"299 s old", {{"createdAt", kNow.addSeconds(-299).toUtc()}}, std::nullopt, RequestState::waiting, ""},
        {"300 s old",
         {{"createdAt", kNow.addSeconds(-300).toUtc()}},
         ApprovalCardAnswer::lapsed,
         RequestState::lapsed,
         ""},
        {"300 s old in milliseconds",
         {{"createdAt", kNow.addSeconds(-300).milliseconds()}},
         ApprovalCardAnswer::lapsed,
         RequestState::lapsed,
         ""},
        {"299 s old as text", {{"createdAt", kNow.addSeconds(-299).text()}}, std::nullopt, RequestState::waiting, ""},
        {"no creation time", {{"createdAt", QVariant()}}, std::nullopt, RequestState::waiting, ""},
        {"approved", {{"status", "approved"}}, ApprovalCardAnswer::allowed, RequestState::answered, "Allow"},
        {"denied", {{"status", "denied"}}, ApprovalCardAnswer::denied, RequestState::answered, "Don't allow"},
        {"denied, closed as stopped",
         {{"status", "denied"}, {"closedReason", "stopped"}},
         ApprovalCardAnswer::denied,
         RequestState::answered,
         "Don't allow"},
        {"expired", {{"status", "expired"}}, ApprovalCardAnswer::lapsed, RequestState::lapsed, ""},
        {"expired, closed as stopped",
         {{"status", "expired"}, {"closed_reason", "stopped"}},
         ApprovalCardAnswer::stopped,
         RequestState::stopped,
         ""},
        {"withdrawn, closed as stopped",
         {{"status", "withdrawn"}, {"closedReason", "stopped"}},
         ApprovalCardAnswer::stopped,
         RequestState::stopped,
         ""},
        {"stopped", {{"status", " stopped "}}, ApprovalCardAnswer::stopped, RequestState::stopped, ""},
    };
    for (const Case &c : cases) {
        const QVariantMap ask = requestAsk(c.fields);
        EXPECT_EQ(RequestFrom::deviceOutcome(ask, kNow), c.outcome) << c.name;
        const RequestModel model = RequestFrom::deviceAsk(ask, kNow);
        EXPECT_EQ(model.state, c.state) << c.name;
        EXPECT_EQ(model.answer, c.answer) << c.name;
        EXPECT_EQ(model.source, RequestSource::device) << c.name;
        EXPECT_EQ(model.kind, RequestKind::approval) << c.name;
    }
}

TEST(RequestAsks, AnOpenAskLapsesAfterFiveMinutes) {
    const QVariantMap ask =
        requestAsk({{"createdAt", kNow.addSeconds(-299).toUtc()}, {"decidedAt", kNow.addSeconds(-1).toUtc()}});
    const RequestModel open = RequestFrom::deviceAsk(ask, kNow);
    EXPECT_EQ(open.lapsesAt, kNow.addSeconds(1));
    EXPECT_EQ(open.metaLine(kNow), QStringLiteral("4m ago · Lapses in 1 min"));
    EXPECT_EQ(open.answeredAt, kNow.addSeconds(-1));
    const RequestModel lapsed = RequestFrom::deviceAsk(ask, kNow.addSeconds(1));
    EXPECT_EQ(lapsed.state, RequestState::lapsed);
    EXPECT_FALSE(lapsed.answeredAt.has_value());
    EXPECT_EQ(RequestFrom::deviceAskLapse(), std::chrono::seconds(300));
}

TEST(RequestAsks, RequesterLabels) {
    struct Case {
        QVariant requester;
        std::optional<QString> label;
    };
    const QList<Case> cases{
        {QVariantMap{{"label", " "}, {"kind", ""}}, QStringLiteral("another device")},
        {QVariantMap{{"kind", "phone"}}, QStringLiteral("your phone")},
        {QVariantMap{{"label", "laptop"}, {"kind", "phone"}}, QStringLiteral("your laptop")},
        {QVariantMap{}, std::nullopt},
        {QVariant(QStringLiteral("phone")), std::nullopt},
        {QVariant(), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RequestFrom::requesterLabel(c.requester), c.label);
}

TEST(RequestAsks, ThePlaceAndTheHoldNoteFollowTheAddress) {
    struct Case {
        QString url;
        QStringList places;
        std::optional<QString> holdNote;
    };
    const QString paused = QStringLiteral("The browser is paused until you answer.");
    const QList<Case> cases{
        {"https://shop.example.com/cart", {"shop.example.com"}, paused},
        {"shell://bash", {}, std::nullopt},
        {"code://project", {}, std::nullopt},
        {"app://finder", {"in finder, on this computer"}, std::nullopt},
        {"app:///Photos/", {"in Photos, on this computer"}, std::nullopt},
        {"", {}, paused},
        // Network cards: the agent's browser's waits paused; a command's, fetch_page's or a
        // tool server's holds no browser.
        {"browser://127.0.0.1:8080", {"127.0.0.1"}, paused},
        {"network://127.0.0.1:8080", {"127.0.0.1"}, std::nullopt},
        {"network://pypi.org", {"pypi.org"}, std::nullopt},
    };
    for (const Case &c : cases) {
        const RequestModel model = RequestFrom::deviceAsk(requestAsk({{"url", c.url}}), kNow);
        QStringList places;
        for (const RequestThing &thing : model.things) {
            if (const auto *place = std::get_if<RequestPlace>(&thing)) {
                places << place->text;
                EXPECT_EQ(place->onThisComputer, c.url.startsWith(QLatin1String("app://")));
            }
        }
        EXPECT_EQ(places, c.places) << c.url.toStdString();
        EXPECT_EQ(model.holdNote, c.holdNote) << c.url.toStdString();
    }
}

TEST(RequestAsks, BodyButtonsAndWordsOfAnAsk) {
    const QVariantMap ask = requestAsk({{"what", "Run a command"},
                                        {"target", " npm test "},
                                        {"rememberLabel", "Always in this folder"},
                                        {"rememberNote", " ~/work "},
                                        {"agentName", " Ava "},
                                        {"conversationId", "c_1"}});
    const RequestModel model = RequestFrom::deviceAsk(ask, kNow);
    EXPECT_EQ(valuesOf(model.buttons), (QStringList{"allow", "deny", "always"}));
    EXPECT_EQ(model.buttons.last().label, QStringLiteral("Always in this folder"));
    EXPECT_EQ(model.buttons.last().role, RequestButtonRole::quiet);
    ASSERT_FALSE(model.things.isEmpty());
    EXPECT_EQ(std::get<RequestCommand>(model.things.first()).text, QStringLiteral("npm test"));
    EXPECT_EQ(std::get<RequestNote>(model.things.last()).text,
              QStringLiteral("\"Always\" covers ~/work and what is in it. You can take it back in settings."));
    EXPECT_EQ(model.asker, QStringLiteral("Ava"));
    EXPECT_EQ(model.id, QStringLiteral("ask_1"));
    EXPECT_EQ(model.targetId, QStringLiteral("ask_1"));
    EXPECT_EQ(model.conversationId, QStringLiteral("c_1"));
    EXPECT_FALSE(model.title.isEmpty());

    const RequestModel plain = RequestFrom::deviceAsk(requestAsk({{"detail", " Opens the report "}}), kNow);
    EXPECT_EQ(requestThingTexts(plain).last(), QStringLiteral("Opens the report"));
    EXPECT_EQ(plain.buttons.size(), 2);
    const RequestModel noNote = RequestFrom::deviceAsk(requestAsk({{"rememberLabel", "Always"}}), kNow);
    EXPECT_EQ(requestThingTexts(noNote).last(), QStringLiteral("You can take \"always\" back in settings."));
}

TEST(RequestAsks, RunCardIdOfTheAsksConversation) {
    struct Case {
        QString conversation;
        std::optional<QString> card;
    };
    const QList<Case> cases{
        {"c_legacy_chat_run_lp_abc_20260501T1200", QStringLiteral("lp_abc")},
        {"chat_run_lp_abc", QStringLiteral("lp_abc")},
        {"  chat_run_lp_a-b_c  ", QStringLiteral("lp_a-b_c")},
        {"chat_run_lp_abc_2026051T1200", QStringLiteral("lp_abc_2026051T1200")},
        {"chat_lp_abc", std::nullopt},
        {"chat_run_xy_abc", std::nullopt},
        {"x_chat_run_lp_abc", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ComputerAsks::runCardId({{"conversationId", c.conversation}}), c.card)
            << c.conversation.toStdString();
}
