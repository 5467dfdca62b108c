// Requests built from the agent's work: gates of a chat turn, gates recorded in a
// card's run, and a card's run as a whole (read from run maps as the backend and the
// runner write them).

#include "features/requests/request_sources.h"
#include "services/requests/review_media.h"

#include "../loops/model/run_cards.h"
#include "request_buttons.h"

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test::run_cards;
using namespace qm::test::request_buttons;

namespace {

QDateTime requestGateTime(qint64 secondsFromNow) { return kNow.addSeconds(secondsFromNow).toUtc(); }

FlowGateEvent requestGate(const QString &status = QStringLiteral("pending")) {
    FlowGateEvent gate;
    gate.status = status;
    gate.flow = QStringLiteral("editor-review");
    gate.eventId = QStringLiteral("ev_1");
    return gate;
}

FlowGateEvent requestApprovalGate(const QStringList &options = {}) {
    FlowGateEvent gate = requestGate();
    gate.approvalId = QStringLiteral("ap_1");
    gate.options = options;
    return gate;
}

QString requestFirstText(const RequestModel &model) {
    return model.things.isEmpty() ? QString() : requestThingText(model.things.first());
}

// 140 characters that take two UTF-16 units each.
QString requestWideText(qsizetype characters) {
    QString text;
    for (qsizetype i = 0; i < characters; ++i)
        text += QStringLiteral("😀");
    return text;
}

} // namespace

TEST(RequestGates, StateFollowsTheStatusAndTheLapseTime) {
    struct Case {
        QString status;
        std::optional<qint64> expiresIn;
        RequestState state;
    };
    const QList<Case> cases{
        {"pending", std::nullopt, RequestState::waiting},
        {"pending", 60, RequestState::waiting},
        {"pending", -1, RequestState::lapsed},
        {"pending", 0, RequestState::lapsed},
        {"resolved", std::nullopt, RequestState::elsewhere},
        {"resolved", -60, RequestState::lapsed},
        {"loading", -60, RequestState::sending},
        {"approved", std::nullopt, RequestState::answered},
        {"error", std::nullopt, RequestState::undelivered},
        {"cancelled", -60, RequestState::elsewhere},
        {"stopped", std::nullopt, RequestState::stopped},
    };
    for (const Case &c : cases) {
        FlowGateEvent gate = requestGate(c.status);
        if (c.expiresIn)
            gate.expiresAt = requestGateTime(*c.expiresIn);
        EXPECT_EQ(RequestFrom::gateState(gate, kNow), c.state) << c.status.toStdString();
    }
}

TEST(RequestGates, AnswersFollowTheKindOfGate) {
    struct Case {
        const char *name;
        FlowGateEvent gate;
        QStringList values;
        QStringList labels;
        QList<RequestButtonRole> roles;
        RequestKind kind;
    };
    FlowGateEvent review = requestGate();
    review.reviewFlow = QStringLiteral("screenplay");
    FlowGateEvent editorReview = requestGate();
    editorReview.editor = QStringLiteral("music");
    FlowGateEvent twoOptions = requestGate();
    twoOptions.options = {"A", "B"};
    FlowGateEvent threeOptions = requestGate();
    threeOptions.options = {"A", "B", "C"};
    using R = RequestButtonRole;
    const QList<Case> cases{
        {"approval without options",
         requestApprovalGate(),
         {"Do it", "Not now"},
         {"Do it", "Not now"},
         {R::primary, R::decline},
         RequestKind::approval},
        {"approval with options",
         requestApprovalGate({"Send", "Skip", "Later"}),
         {"Send", "Skip", "Later"},
         {"Send", "Skip", "Later"},
         {R::primary, R::decline, R::decline},
         RequestKind::approval},
        {"review without options",
         review,
         {"Approve", "Request changes"},
         {"Approve", "Ask for changes"},
         {R::primary, R::decline},
         RequestKind::review},
        {"an editor's work is a review",
         editorReview,
         {"Approve", "Request changes"},
         {"Approve", "Ask for changes"},
         {R::primary, R::decline},
         RequestKind::review},
        {"question of two", twoOptions, {"A", "B"}, {"A", "B"}, {R::primary, R::decline}, RequestKind::question},
        {"question of three",
         threeOptions,
         {"A", "B", "C"},
         {"A", "B", "C"},
         {R::primary, R::option, R::option},
         RequestKind::question},
        {"question without options", requestGate(), {}, {}, {}, RequestKind::question},
    };
    for (const Case &c : cases) {
        const RequestModel model = RequestFrom::gate(c.gate, std::nullopt, kNow);
        EXPECT_EQ(model.kind, c.kind) << c.name;
        EXPECT_EQ(valuesOf(model.buttons), c.values) << c.name;
        EXPECT_EQ(labelsOf(model.buttons), c.labels) << c.name;
        EXPECT_EQ(rolesOf(model.buttons), c.roles) << c.name;
        EXPECT_EQ(model.source, RequestSource::gate) << c.name;
        EXPECT_EQ(model.typed.has_value(), c.kind == RequestKind::question) << c.name;
    }
}

TEST(RequestGates, OpenTheWorkComesLastAndOnlyWithALink) {
    const RequestModel withLink = RequestFrom::gate(requestApprovalGate(), std::nullopt, kNow,
                                                    RequestOpenWork{"https://example.com/board/1", "Open the board"});
    ASSERT_EQ(withLink.buttons.size(), 3);
    EXPECT_EQ(withLink.buttons.last().value, QStringLiteral("open-work"));
    EXPECT_EQ(withLink.buttons.last().role, RequestButtonRole::quiet);
    EXPECT_EQ(withLink.buttons.last().link, QStringLiteral("https://example.com/board/1"));
    EXPECT_EQ(withLink.buttons.last().label, QStringLiteral("Open the board"));
    const RequestModel empty =
        RequestFrom::gate(requestApprovalGate(), std::nullopt, kNow, RequestOpenWork{"", "Open the board"});
    EXPECT_EQ(empty.buttons.size(), 2);
}

TEST(RequestGates, OptionsWhereThePersonTypesTheirOwnWordsAreMarked) {
    struct Case {
        QString option;
        bool ownWords;
    };
    const QList<Case> cases{
        {"I'll paste it", true}, {"I’ll type the lyrics", true}, {"let me just write it", true}, {"I am typing", true},
        {"Pasting now", true},   {"Use yours", false},           {"I'll think about it", false}, {"typewriter", false}};
    for (const Case &c : cases) {
        FlowGateEvent gate = requestGate();
        gate.options = {QStringLiteral("Use yours"), c.option};
        const RequestModel model = RequestFrom::gate(gate, std::nullopt, kNow);
        ASSERT_EQ(model.buttons.size(), 2);
        EXPECT_EQ(model.buttons.at(1).ownWords, c.ownWords) << c.option.toStdString();
    }
    // Only a question's options say so.
    FlowGateEvent approval = requestApprovalGate({"Do it", "I'll paste it"});
    EXPECT_FALSE(RequestFrom::gate(approval, std::nullopt, kNow).buttons.at(1).ownWords);
}

TEST(RequestGates, AQuestionTakesItsBriefAsTitleWhenItFitsOnOneLine) {
    struct Case {
        const char *name;
        QString brief;
        QString headline;
        bool briefInBody;
    };
    const QString fits(140, QLatin1Char('a'));
    const QString tooLong(141, QLatin1Char('a'));
    const QList<Case> cases{
        {"140 characters", fits, fits, false},
        {"141 characters", tooLong, "Has a question", true},
        {"two lines", "First\nSecond", "Has a question", true},
        {"140 wide characters", requestWideText(140), requestWideText(140), false},
        {"141 wide characters", requestWideText(141), "Has a question", true},
    };
    for (const Case &c : cases) {
        FlowGateEvent gate = requestGate();
        gate.brief = c.brief;
        const RequestModel model = RequestFrom::gate(gate, std::nullopt, kNow);
        EXPECT_EQ(model.title, c.headline) << c.name;
        EXPECT_EQ(requestFirstText(model) == c.brief, c.briefInBody) << c.name;
        EXPECT_EQ(model.things.size(), c.briefInBody ? 1 : 0) << c.name;
    }
}

TEST(RequestGates, ALongChosenAnswerIsQuotedUnderTheSettledLine) {
    struct Case {
        QString chosen;
        QString answer;
        QString quote;
    };
    const QString of32(32, QLatin1Char('x'));
    const QString of33(33, QLatin1Char('y'));
    const QList<Case> cases{
        {of32, of32, ""},
        {of33, QString(32, QLatin1Char('y')) + QStringLiteral("…"), QStringLiteral("“") + of33 + QStringLiteral("”")},
        {"B", "B", ""},
    };
    for (const Case &c : cases) {
        FlowGateEvent gate = requestGate(QStringLiteral("approved"));
        gate.options = {"A", "B"};
        gate.selectedOption = c.chosen;
        gate.answeredAt = requestGateTime(-30);
        const RequestModel model = RequestFrom::gate(gate, std::nullopt, kNow);
        EXPECT_EQ(model.state, RequestState::answered);
        EXPECT_EQ(model.answer, c.answer) << c.chosen.toStdString();
        EXPECT_EQ(model.answerQuote, c.quote) << c.chosen.toStdString();
        EXPECT_EQ(model.answeredAt, LoopTime::fromDateTime(requestGateTime(-30)));
    }
}

TEST(RequestGates, AGateNobodyCanAnswerHereShowsTheNotice) {
    FlowGateEvent approval = requestApprovalGate();
    approval.eventId.reset();
    EXPECT_EQ(RequestFrom::gate(approval, std::nullopt, kNow).notice,
              QStringLiteral("Answer on your computer or phone."));
    FlowGateEvent question = requestGate();
    question.eventId.reset();
    EXPECT_EQ(RequestFrom::gate(question, std::nullopt, kNow).notice, QStringLiteral("Closed before it was answered."));
    FlowGateEvent start;
    start.status = QStringLiteral("pending");
    start.flow = QStringLiteral("video");
    start.brief = QStringLiteral("A short clip");
    const RequestModel model = RequestFrom::gate(start, std::nullopt, kNow, RequestOpenWork{"https://x.test", "Open"});
    EXPECT_EQ(model.notice, QStringLiteral("Answer on your computer or phone."));
    EXPECT_TRUE(model.buttons.isEmpty());
    ASSERT_EQ(model.things.size(), 1);
    EXPECT_TRUE(std::holds_alternative<RequestText>(model.things.first()));
    // Once answered, the notice goes.
    approval.status = QStringLiteral("approved");
    EXPECT_TRUE(RequestFrom::gate(approval, std::nullopt, kNow).notice.isEmpty());
}

TEST(RequestGates, AnApprovalCarriesItsLapseTimeBriefAndIds) {
    FlowGateEvent gate = requestApprovalGate();
    gate.title = QStringLiteral("  Send the invoice?  ");
    gate.brief = QStringLiteral(" For March ");
    gate.askedAt = requestGateTime(-120);
    gate.expiresAt = requestGateTime(600);
    gate.questionId = QStringLiteral("q_7");
    gate.activityId = QStringLiteral("lp_1");
    const RequestModel model = RequestFrom::gate(gate, std::nullopt, kNow);
    EXPECT_EQ(model.id, QStringLiteral("ap_1"));
    EXPECT_EQ(model.targetId, QStringLiteral("ap_1"));
    EXPECT_EQ(model.eventId, QStringLiteral("ev_1"));
    EXPECT_EQ(model.questionId, QStringLiteral("q_7"));
    EXPECT_EQ(model.title, QStringLiteral("Send the invoice?"));
    EXPECT_EQ(model.reason, QStringLiteral("For March"));
    EXPECT_EQ(model.askedAt, LoopTime::fromDateTime(requestGateTime(-120)));
    EXPECT_EQ(model.lapsesAt, LoopTime::fromDateTime(requestGateTime(600)));
    EXPECT_FALSE(model.holdNote.has_value());
    gate.approvalId = QStringLiteral("sp_0123abcd");
    EXPECT_EQ(RequestFrom::gate(gate, std::nullopt, kNow).holdNote, QString());
    gate.status = QStringLiteral("approved");
    EXPECT_TRUE(RequestFrom::gate(gate, std::nullopt, kNow).reason.isEmpty());
}

TEST(RequestGates, AGateThatStartsWorkAsksInTheWordsOfItsFlow) {
    struct Case {
        QString flow;
        QString title;
        QString yes;
        QString no;
        QString label;
    };
    const QList<Case> cases{
        {"screenplay", "Approve the screenplay?", "Approve and create", "Not now", "Screenplay"},
        {"video", "Make this video?", "Start", "Not now", "Brief"},
        {"music", "Make this song?", "Start", "Not now", "Brief"},
        {"publish", "Publish this post?", "Publish", "Not now", "Brief"},
        {"plan", "Start this plan?", "Start", "Not now", "Brief"},
    };
    for (const Case &c : cases) {
        FlowGateEvent gate = requestGate();
        gate.flow = c.flow;
        gate.brief = QStringLiteral("stored brief");
        const RequestModel model = RequestFrom::gate(gate, QStringLiteral("typed brief"), kNow);
        EXPECT_EQ(model.kind, RequestKind::approval) << c.flow.toStdString();
        EXPECT_EQ(model.title, c.title) << c.flow.toStdString();
        EXPECT_EQ(valuesOf(model.buttons), (QStringList{"approve", "cancel"})) << c.flow.toStdString();
        EXPECT_EQ(labelsOf(model.buttons), (QStringList{c.yes, c.no})) << c.flow.toStdString();
        ASSERT_EQ(model.things.size(), 1);
        const auto *words = std::get_if<RequestWords>(&model.things.first());
        ASSERT_TRUE(words) << c.flow.toStdString();
        EXPECT_EQ(words->text, QStringLiteral("typed brief"));
        EXPECT_EQ(words->label, c.label);
        EXPECT_EQ(words->mono, c.flow == QLatin1String("screenplay"));
        EXPECT_EQ(words->minLines, c.flow == QLatin1String("screenplay") ? 8 : 2);
        EXPECT_EQ(model.holdNote, QString());
    }
    FlowGateEvent failed = requestGate(QStringLiteral("error"));
    failed.flow = QStringLiteral("video");
    failed.error = QStringLiteral("offline");
    const RequestModel retry = RequestFrom::gate(failed, std::nullopt, kNow);
    EXPECT_EQ(retry.state, RequestState::undelivered);
    EXPECT_EQ(valuesOf(retry.buttons), (QStringList{"retry", "cancel"}));
    EXPECT_EQ(retry.buttons.first().label, QStringLiteral("Try again"));
    EXPECT_EQ(retry.error, QStringLiteral("offline"));
    FlowGateEvent done = requestGate(QStringLiteral("approved"));
    done.flow = QStringLiteral("screenplay");
    EXPECT_EQ(RequestFrom::gate(done, std::nullopt, kNow).answer, QStringLiteral("Approve and create"));
}

TEST(RequestGates, ReviewQuestionComesFromTitleFlowOrEditor) {
    struct Case {
        std::optional<QString> title;
        std::optional<QString> flow;
        std::optional<QString> editor;
        QString question;
    };
    const QList<Case> cases{
        {"  Like it?  ", "screenplay", "music", "Like it?"},
        {std::nullopt, "screenplay", "music", "Approve the screenplay?"},
        {std::nullopt, "post", "studio", "Approve the video work?"},
        {std::nullopt, "unknown-flow", "board", "Approve the board work?"},
        {std::nullopt, std::nullopt, "image", "Approve the image work?"},
        {std::nullopt, std::nullopt, "primary", "Approve this work?"},
    };
    for (const Case &c : cases) {
        FlowGateEvent gate = requestGate();
        gate.title = c.title;
        gate.reviewFlow = c.flow;
        gate.editor = c.editor;
        EXPECT_EQ(RequestFrom::reviewQuestion(gate), c.question) << c.question.toStdString();
    }
}

TEST(RequestWordsOfCards, ButtonWordsAndCardKinds) {
    struct Case {
        QStringList options;
        QString kind;
        QString question;
        QStringList words;
    };
    const QList<Case> cases{
        {{"Approve", "Reject"}, "ads_change", "Raise the budget?", {"Change it", "Not now"}},
        {{"Approve", "Reject"}, "publish", "Publish it?", {"Approve", "Reject"}},
        {{"Yes"}, "ads_change", "Raise the budget?", {"Change it"}},
        {{"Yes", "Maybe", "Cancel"}, "delete", "Delete it?", {"Delete", "Maybe", "Keep it"}},
        {{"Go", "Reject"}, "delete", "Delete it?", {"Go", "Keep it"}},
        {{"Approve", "Reject"}, "", "Shall I?", {"Approve", "Reject"}},
        {{"Approve", "Reject"}, "", "Start a new ad campaign?", {"Create", "Not now"}},
        {{}, "delete", "Delete it?", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RequestFrom::buttonWords(c.options, c.kind, c.question), c.words) << c.question.toStdString();

    struct KindCase {
        QString kind;
        QString question;
        QString key;
    };
    const QList<KindCase> kinds{
        {"", "Create a new ad campaign?", "ads_create"},
        {"ads", "Pause the ad campaign?", "ads_change"},
        {"ads_create", "Pause it?", "ads_create"},
        {"", "Top up the ad account?", "ads_change"},
        {" Delete ", "Delete it?", "delete"},
        {"nothing_known", "Shall I?", ""},
    };
    for (const KindCase &c : kinds)
        EXPECT_EQ(RequestFrom::cardKindOf(c.kind, c.question), c.key) << c.question.toStdString();
}

TEST(RequestWordsOfCards, ContractTitleCutsOnCharacters) {
    struct Case {
        QString text;
        QString title;
    };
    const QString a300(300, QLatin1Char('a'));
    const QList<Case> cases{
        {"  send it  ", "Send it"},
        {"", ""},
        {a300, QStringLiteral("A") + QString(278, QLatin1Char('a')) + QStringLiteral("…")},
        {QString(278, QLatin1Char('b')) + QStringLiteral(" ") + QString(10, QLatin1Char('c')),
         QStringLiteral("B") + QString(277, QLatin1Char('b')) + QStringLiteral("…")},
        {requestWideText(300), requestWideText(279) + QStringLiteral("…")},
        {requestWideText(280), requestWideText(280)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RequestFrom::contractTitle(c.text), c.title) << c.text.left(20).toStdString();
}

TEST(RequestRuns, APendingGateOfARunBecomesAnApproval) {
    const QVariantMap gate{{"needs", "  publish the post to instagram  "},
                           {"asked_options", QVariantList{"No", "Publish", "Run it"}},
                           {"answer_values", QVariantList{"no", "once", "run"}},
                           {"approval_kind", "publish"},
                           {"question_id", "q_9"},
                           {"needs_event_id", "ev_9"},
                           {"asked_at", secondsAgo(600)}};
    const Loop card = cardWithRun({{"status", "needs_input"}, {"pending_questions", QVariantList{gate}}});
    const RequestModel model = RequestFrom::runGate(card, gate, kNow);
    EXPECT_EQ(model.id, card.id + QStringLiteral(":q_9"));
    EXPECT_EQ(model.kind, RequestKind::approval);
    EXPECT_EQ(model.state, RequestState::waiting);
    EXPECT_EQ(model.title, QStringLiteral("Publish the post to instagram"));
    EXPECT_EQ(valuesOf(model.buttons), (QStringList{"once", "run", "no"}));
    EXPECT_EQ(labelsOf(model.buttons), (QStringList{"Publish", "Run it", "No"}));
    EXPECT_EQ(rolesOf(model.buttons), (QList<RequestButtonRole>{RequestButtonRole::primary, RequestButtonRole::option,
                                                                RequestButtonRole::decline}));
    EXPECT_EQ(model.source, RequestSource::run);
    EXPECT_EQ(model.targetId, card.id);
    EXPECT_EQ(model.eventId, QStringLiteral("ev_9"));
    EXPECT_EQ(model.questionId, QStringLiteral("q_9"));
    EXPECT_EQ(model.askedAt, kNow.addSeconds(-600));

    struct Case {
        qint64 askedAgo;
        RequestState state;
    };
    for (const Case &c : QList<Case>{{86399, RequestState::waiting}, {86400, RequestState::lapsed}}) {
        QVariantMap old = gate;
        old.insert(QStringLiteral("asked_at"), secondsAgo(c.askedAgo));
        EXPECT_EQ(RequestFrom::runGate(card, old, kNow).state, c.state) << c.askedAgo;
    }
    QVariantMap untitled = gate;
    untitled.remove(QStringLiteral("needs"));
    EXPECT_EQ(RequestFrom::runGate(card, untitled, kNow).title, QStringLiteral("Allow this step?"));
}

TEST(RequestRuns, WhatARunWaitsOnBecomesOneRequest) {
    struct Case {
        const char *name;
        QVariantMap run;
        RequestKind kind;
        QString title;
        QStringList values;
        QStringList labels;
        QString body;
    };
    const QList<Case> cases{
        {"interrupted",
         {{"status", "needs_input"}, {"needs_kind", "interrupted"}, {"needs", "Stopped"}},
         RequestKind::problem,
         "'Write the post' stopped before it finished. Carry on?",
         {"resume", "stop"},
         {"Continue here", "Stop"},
         ""},
        {"continue here",
         {{"status", "needs_input"},
          {"needs_reason", "interrupted"},
          {"needs", "The computer running this went away."},
          {"asked_options", QVariantList{"Carry on", "Leave it"}}},
         RequestKind::question,
         "The computer running this went away.",
         {"resume", "Leave it"},
         {"Continue here", "Leave it"},
         ""},
        {"review flow",
         {{"status", "needs_input"}, {"needs", "Have a look"}, {"review_payload", QVariantMap{{"flow", "Screenplay"}}}},
         RequestKind::review,
         "Approve the screenplay?",
         {"open"},
         {"Review"},
         ""},
        {"approval",
         {{"status", "needs_input"},
          {"needs_kind", "approval"},
          {"needs", "Delete the old drafts"},
          {"approval_kind", "delete"},
          {"asked_options", QVariantList{"Approve", "Skip once", "Reject"}},
          {"answer_values", QVariantList{"once", "run", "no"}}},
         RequestKind::approval,
         "'Write the post' needs your OK. Go ahead?",
         {"once", "no", "run"},
         {"Delete", "Keep it", "Skip once"},
         ""},
        {"approval without a no",
         {{"status", "needs_input"},
          {"needs_kind", "approval"},
          {"needs", "Post it now?"},
          {"asked_options", QVariantList{"Go"}},
          {"answer_values", QVariantList{"once"}}},
         RequestKind::approval,
         "Post it now?",
         {"once", "no"},
         {"Do it", "Not now"},
         ""},
        {"question with options",
         {{"status", "needs_input"}, {"needs", "Which cover?"}, {"asked_options", QVariantList{"Blue", "Red", "Gold"}}},
         RequestKind::question,
         "Which cover?",
         {"Blue", "Red", "Gold"},
         {"Blue", "Red", "Gold"},
         ""},
        {"question without words",
         {{"status", "needs_input"}},
         RequestKind::question,
         "What should it do next?",
         {},
         {},
         ""},
        {"video question",
         {{"status", "needs_input"},
          {"needs", "Shall I make it?\r\n\r\nThe clip runs 30 seconds."},
          {"asked_options", QVariantList{"Make it", "Step by step"}}},
         RequestKind::question,
         "Shall I make it?",
         {"Make it", "Step by step"},
         {"Make it", "Step by step"},
         "The clip runs 30 seconds."},
        {"failed, question begins with the error",
         {{"status", "failed"}, {"error", "Upload failed"}, {"needs", "Upload failed — try again?"}},
         RequestKind::problem,
         "Upload failed",
         {"retry", "stop"},
         {"Try again", "Stop"},
         ""},
        {"failed, other question",
         {{"status", "failed"}, {"error", "Upload failed"}, {"needs", "Shall I retry?"}},
         RequestKind::problem,
         "Shall I retry?",
         {"retry", "stop"},
         {"Try again", "Stop"},
         "Upload failed"},
        {"abandoned without a question",
         {{"status", "abandoned"}, {"error", "Out of time"}},
         RequestKind::problem,
         "'Write the post' could not finish. Try again?",
         {"retry", "stop"},
         {"Try again", "Stop"},
         "Out of time"},
        {"waits for its editor",
         {{"status", "waiting_for_editor"},
          {"phase", "waiting_for_user"},
          {"editor_agent_id", "Music"},
          {"editor_url", "https://example.com/music/1"}},
         RequestKind::problem,
         "Open the music editor to carry on?",
         {"open-work"},
         {"Open the music editor"},
         ""},
    };
    for (const Case &c : cases) {
        const Loop card = cardWithRun(c.run, {{"text", "  Write the post "}});
        const std::optional<RequestModel> model = RequestFrom::runQuestion(card, QStringLiteral("Continue here"), kNow);
        ASSERT_TRUE(model) << c.name;
        EXPECT_EQ(model->kind, c.kind) << c.name;
        EXPECT_EQ(model->title, c.title) << c.name;
        EXPECT_EQ(valuesOf(model->buttons), c.values) << c.name;
        EXPECT_EQ(labelsOf(model->buttons), c.labels) << c.name;
        EXPECT_EQ(requestFirstText(*model), c.body) << c.name;
        EXPECT_EQ(model->id, card.id) << c.name;
        EXPECT_EQ(model->source, RequestSource::run) << c.name;
        EXPECT_EQ(model->targetId, card.id) << c.name;
    }
}

TEST(RequestRuns, RunsThatWaitOnNobodyGiveNoRequest) {
    const QList<QVariantMap> runs{
        {{"status", "queued"}},
        {{"status", "running"}},
        {{"status", "failed"}, {"retry_at", kNow.addSeconds(60).text()}},
        {{"status", "done"}},
    };
    for (const QVariantMap &run : runs)
        EXPECT_FALSE(RequestFrom::runQuestion(cardWithRun(run), QStringLiteral("Resume"), kNow))
            << run.value("status").toString().toStdString();
    EXPECT_FALSE(RequestFrom::runQuestion(Loop::fromFirestore(QStringLiteral("lp_x"), {}), "Resume", kNow));
    // A retry time already passed leaves the failure to the person.
    EXPECT_TRUE(RequestFrom::runQuestion(cardWithRun({{"status", "failed"}, {"retry_at", secondsAgo(1)}}),
                                         QStringLiteral("Resume"), kNow));
}

TEST(RequestRuns, RunRequestsCarryTheirIdsTimesAndLapse) {
    const QVariantMap run{{"status", "needs_input"},
                          {"needs", "Which cover?"},
                          {"question_id", "q_3"},
                          {"needs_event_id", "ev_3"},
                          {"conversation_id", "chat_run_lp_1"},
                          {"asked_at", secondsAgo(90)}};
    const std::optional<RequestModel> model = RequestFrom::runQuestion(cardWithRun(run), "Resume", kNow);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->askedAt, kNow.addSeconds(-90));
    EXPECT_EQ(model->eventId, QStringLiteral("ev_3"));
    EXPECT_EQ(model->questionId, QStringLiteral("q_3"));
    EXPECT_EQ(model->conversationId, QStringLiteral("chat_run_lp_1"));
    ASSERT_TRUE(model->typed);
    EXPECT_EQ(model->typed->hint, QStringLiteral("…or tell it what to do"));
    EXPECT_EQ(model->typed->sendLabel, QStringLiteral("Send answer"));

    QVariantMap approval{{"status", "needs_input"},
                         {"needs_kind", "approval"},
                         {"needs", "Post it?"},
                         {"needs_event_id", "ev_4"},
                         {"asked_options", QVariantList{"Yes", "No"}},
                         {"answer_values", QVariantList{"once", "no"}}};
    struct Case {
        qint64 askedAgo;
        RequestState state;
    };
    for (const Case &c : QList<Case>{{86399, RequestState::waiting}, {86400, RequestState::lapsed}}) {
        approval.insert(QStringLiteral("asked_at"), secondsAgo(c.askedAgo));
        EXPECT_EQ(RequestFrom::runQuestion(cardWithRun(approval), "Resume", kNow)->state, c.state) << c.askedAgo;
    }

    const QVariantMap failed{{"status", "failed"}, {"finished_at", secondsAgo(300)}, {"updated_at", secondsAgo(200)}};
    EXPECT_EQ(RequestFrom::runQuestion(cardWithRun(failed), "Resume", kNow)->askedAt, kNow.addSeconds(-300));
    const QVariantMap editor{{"status", "running"}, {"phase", "waiting_for_user"}, {"updated_at", secondsAgo(50)}};
    const std::optional<RequestModel> open = RequestFrom::runQuestion(cardWithRun(editor), "Resume", kNow);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->askedAt, kNow.addSeconds(-50));
    EXPECT_EQ(open->title, QStringLiteral("Open the video editor to carry on?"));
    ASSERT_EQ(open->buttons.size(), 1);
    EXPECT_FALSE(open->buttons.first().link.has_value());
}

TEST(RequestRuns, AVideoQuestionSplitsOnlyInItsOwnShape) {
    struct Case {
        const char *name;
        QString text;
        QStringList options;
        std::optional<RequestSplitQuestion> split;
    };
    const QStringList video{"Make it", "Step by step"};
    const QList<Case> cases{
        {"split", "Make this clip?\n\nIt is 30 s long.", video,
         RequestSplitQuestion{"Make this clip?", "It is 30 s long."}},
        {"options reversed", "Go?\r\n\r\nDetails", {"Step by step", "Make it"}, RequestSplitQuestion{"Go?", "Details"}},
        {"the same option twice", "Go?\n\nDetails", {"Make it", "Make it"}, std::nullopt},
        {"other options", "Go?\n\nDetails", {"Yes", "No"}, std::nullopt},
        {"three options", "Go?\n\nDetails", {"Make it", "Step by step", "No"}, std::nullopt},
        {"no blank line", "Go?\nDetails", video, std::nullopt},
        {"long first paragraph", QString(141, QLatin1Char('a')) + "\n\nDetails", video, std::nullopt},
        {"first paragraph of 140", QString(140, QLatin1Char('a')) + "\n\nDetails", video,
         RequestSplitQuestion{QString(140, QLatin1Char('a')), "Details"}},
        {"nothing after", "Go?\n\n  ", video, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RequestFrom::videoQuestion(c.text, c.options), c.split) << c.name;
}

TEST(RequestMediaOfSources, GatesAndRunQuestionsShowOnlyMediaInOwnStorage) {
    setOwnStorageBucket(QStringLiteral("quillmere-test"));
    const QString own = QStringLiteral("https://storage.googleapis.com/quillmere-test/review/a.png");
    const QVariantList offered{QVariantMap{{"type", "image"}, {"url", own}, {"label", "Cover"}},
                               QVariantMap{{"type", "image"}, {"url", "https://elsewhere.example/b.png"}}};

    FlowGateEvent gate = requestGate();
    gate.brief = QStringLiteral("Pick a cover");
    gate.media = offered;
    const RequestModel fromGate = RequestFrom::gate(gate, std::nullopt, kNow);
    ASSERT_FALSE(fromGate.things.isEmpty());
    const auto *gateMedia = std::get_if<RequestMedia>(&fromGate.things.last());
    ASSERT_TRUE(gateMedia);
    ASSERT_EQ(gateMedia->items.size(), 1);
    EXPECT_EQ(gateMedia->items.first().url, own);

    const std::optional<RequestModel> fromRun = RequestFrom::runQuestion(
        cardWithRun({{"status", "needs_input"}, {"needs", "Which cover?"}, {"needs_media", offered}}), "Resume", kNow);
    ASSERT_TRUE(fromRun);
    ASSERT_FALSE(fromRun->things.isEmpty());
    const auto *runMedia = std::get_if<RequestMedia>(&fromRun->things.first());
    ASSERT_TRUE(runMedia);
    EXPECT_EQ(runMedia->items.size(), 1);

    // Media elsewhere show nothing; the short brief is the title, so the body is empty.
    gate.media = QVariantList{offered.at(1)};
    EXPECT_TRUE(RequestFrom::gate(gate, std::nullopt, kNow).things.isEmpty());
    setOwnStorageBucket(QString());
}

TEST(RequestMediaOfSources, AnApprovalGateShowsItsStoredPublishingPreview) {
    setOwnStorageBucket(QStringLiteral("quillmere-test"));
    const QString clip = QStringLiteral("https://storage.googleapis.com/quillmere-test/review/c.mp4");
    struct Case {
        const char *name;
        QVariant preview;
        QStringList options;
        QStringList shown;
    };
    const QList<Case> cases{
        {"caption, where and when",
         QVariantMap{{"caption", "  Spring is here  "}, {"where", "TikTok"}, {"when", "tomorrow at 9"}},
         {},
         {"words:Spring is here", "note:Goes to TikTok tomorrow at 9."}},
        {"the tap word is the first option",
         QVariantMap{{"media", QVariantList{QVariantMap{{"type", "video"}, {"url", clip}}}}, {"where", "TikTok"}},
         {"Post it", "Wait"},
         {"media:1", "note:Goes to TikTok as soon as you tap Post it."}},
        {"a caption that is no text", QVariantMap{{"caption", 5}}, {}, {}},
        {"media elsewhere only",
         QVariantMap{{"media", QVariantList{QVariantMap{{"type", "video"}, {"url", "https://x.example/c.mp4"}}}}},
         {},
         {}},
        {"no map", QVariant(QStringLiteral("caption")), {}, {}},
    };
    for (const Case &c : cases) {
        FlowGateEvent gate = requestApprovalGate(c.options);
        if (c.preview.typeId() == QMetaType::QVariantMap)
            gate.preview = c.preview.toMap();
        QStringList shown;
        for (const RequestThing &thing : RequestFrom::gate(gate, std::nullopt, kNow).things) {
            if (const auto *words = std::get_if<RequestWords>(&thing))
                shown << QStringLiteral("words:") + words->text;
            else if (const auto *note = std::get_if<RequestNote>(&thing))
                shown << QStringLiteral("note:") + note->text;
            else if (const auto *media = std::get_if<RequestMedia>(&thing))
                shown << QStringLiteral("media:") + QString::number(media->items.size());
        }
        EXPECT_EQ(shown, c.shown) << c.name;
    }
    setOwnStorageBucket(QString());
}
