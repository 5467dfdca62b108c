// A task card whose run waits on the person is a request row: its key, its meta line,
// and what each answer does (an approval's option through the controller, a question's
// words, a retry) against a scripted backend on 127.0.0.1, with a refused answer told
// in a snack bar and reported to the request card as not gone through.
#include "features/loops/view/card/activity_task_card.h"

#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "app/services/loops/loops_repository_test_support.h"
#include "core/api_client.h"
#include "core/qml_module.h"
#include "features/loops/controller/loops_controller.h"
#include "platform/kv/settings_box.h"
#include "services/theme/bundled_fonts.h"
#include "support/fake_http_server.h"
#include "support/qml_harness.h"

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>

using namespace qm;

namespace {

class ActivityTaskCardRequestTest : public test::LoopsStoreTest {
protected:
    void SetUp() override {
        LoopsStoreTest::SetUp();
        awaitOptions.idleRealMs = 200;
        run(platform::Platform::instance().settings().open());
        qputenv(ApiClient::kBaseUrlEnvVar, server.baseUrl().toUtf8());
        qputenv(ServerAddresses::kSecondEnvVar, server.baseUrl().toUtf8());
    }
    void TearDown() override {
        controller.reset();
        qunsetenv(ApiClient::kBaseUrlEnvVar);
        qunsetenv(ServerAddresses::kSecondEnvVar);
        LoopsStoreTest::TearDown();
    }
    LoopsController &open() {
        LoopsController::Sources sources;
        sources.approvals = []() -> std::optional<QList<ActionRequiredItem>> { return QList<ActionRequiredItem>(); };
        sources.watchApprovals = [](QObject *, std::function<void()>) { return QMetaObject::Connection(); };
        sources.startRuns = [] {};
        sources.liveRuns = [] { return QList<AgentRunInfo>(); };
        sources.watchRuns = [](QObject *, std::function<void()>) { return QMetaObject::Connection(); };
        sources.installCan = []() -> QCoro::Task<QStringList> { co_return QStringList(); };
        controller = std::make_unique<LoopsController>(LoopsRepository(), sources);
        controller->onInit();
        controller->drainHook = [](Loop) {};
        controller->runsHere = [](const QString &) { return false; };
        controller->retainBoard();
        EXPECT_TRUE(waitNow([&] { return !controller->loading(); }));
        return *controller;
    }
    // A card model over the card, once the controller shows it as a request.
    std::unique_ptr<ActivityTaskCardModel> modelOf(const QString &id) {
        auto model = std::make_unique<ActivityTaskCardModel>();
        model->setController(controller.get());
        model->setCardId(id);
        EXPECT_TRUE(waitNow([&] { return model->isRequest(); })) << id.toStdString();
        return model;
    }
    static RequestButton button(const QString &value, const QString &label = {}) {
        RequestButton out;
        out.value = value;
        out.label = label.isEmpty() ? value : label;
        return out;
    }

    test::FakeHttpServer server;
    std::unique_ptr<LoopsController> controller;
};

TEST_F(ActivityTaskCardRequestTest, AnApprovalRowAnswersWithTheOptionOfTheButtonsValue) {
    server.route("POST", "/api/v1/notifications/action-required/respond").json(200, QVariantMap{{"success", true}});
    put("lp_ok", {{"text", "Send the newsletter"},
                  {"state", "committed"},
                  {"created_at", nowText()},
                  {"updated_at", nowText()},
                  {"run", QVariantMap{{"status", "needs_input"},
                                      {"needs_kind", "approval"},
                                      {"needs", "Send it to 2,000 people?"},
                                      {"needs_event_id", "ev_9"},
                                      {"asked_at", now().addSeconds(-7200).text()},
                                      {"asked_options", QVariantList{"Yes", "Always", "No"}}}}});
    open();
    auto model = modelOf("lp_ok");
    ASSERT_TRUE(model->request().has_value());
    EXPECT_EQ(model->requestKey(), "request_row_run_lp_ok");
    EXPECT_TRUE(model->requestCard()->hasRequest());
    EXPECT_TRUE(model->requestMeta().startsWith("2 h")) << model->requestMeta().toStdString();
    // The request frame: 10 below, rounded, bordered all round.
    EXPECT_EQ(model->marginBottom(), 10);
    EXPECT_EQ(model->radiusTop(), 16);
    EXPECT_TRUE(model->borderTop() && model->borderBottom());
    QSignalSpy toasts(model.get(), &ActivityTaskCardModel::toasted);

    struct Case {
        const char *value;
        const char *sent; // the option's approval value, "" for nothing sent
    };
    const Case cases[] = {{"once", "once"}, {"run", "run"}, {"no", "no"}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.value);
        server.clearRequests();
        EXPECT_TRUE(run(model->answerRequest(button(k.value), std::nullopt)));
        const auto requests = server.requestsTo("/api/v1/notifications/action-required/respond");
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests[0].jsonMap().value("event_id"), "ev_9");
        EXPECT_EQ(requests[0].jsonMap().value("widget_response").toMap().value("value"), k.sent);
    }
    EXPECT_EQ(toasts.count(), 0);

    // A refusal is told and the request card hears the answer did not go through.
    server.route("POST", "/api/v1/notifications/action-required/respond").json(500, QVariantMap{{"detail", "Gone"}});
    EXPECT_FALSE(run(model->answerRequest(button("once"), std::nullopt)));
    ASSERT_EQ(toasts.count(), 1);
    EXPECT_EQ(toasts.at(0).at(0).toString(), "Gone");
    EXPECT_EQ(toasts.at(0).at(1).toInt(), 2000);
}

TEST_F(ActivityTaskCardRequestTest, AQuestionIsAnsweredWithTheButtonsLabelAndARetryContinuesTheWork) {
    server.route("POST", "/api/v1/loops/lp_q/answer").json(503, QVariantMap{{"error", "Busy"}});
    server.route("POST", "/api/v1/loops/lp_f/continue")
        .json(200, QVariantMap{{"continued", false}, {"detail", "Not now"}});
    put("lp_q", {{"text", "Write the intro"},
                 {"state", "committed"},
                 {"created_at", nowText()},
                 {"updated_at", nowText()},
                 {"run", QVariantMap{{"status", "needs_input"},
                                     {"phase", "waiting_for_user"},
                                     {"needs", "Which tone?"},
                                     {"question_id", "q1"},
                                     {"asked_options", QVariantList{"Warm", "Dry"}},
                                     {"asked_at", nowText()}}}});
    put("lp_f", {{"text", "Render the cut"},
                 {"state", "committed"},
                 {"created_at", nowText()},
                 {"updated_at", nowText()},
                 {"run", QVariantMap{{"status", "needs_input"},
                                     {"needs_kind", "interrupted"},
                                     {"needs", "Interrupted: the computer restarted"},
                                     {"asked_at", nowText()},
                                     {"prompt", "Render the cut"}}}});
    open();
    auto question = modelOf("lp_q");
    QSignalSpy toasts(question.get(), &ActivityTaskCardModel::toasted);
    EXPECT_FALSE(run(question->answerRequest(button("opt_1", "Warm"), std::nullopt)));
    const auto answers = server.requestsTo("/api/v1/loops/lp_q/answer");
    ASSERT_EQ(answers.size(), 1);
    EXPECT_TRUE(answers[0].body.contains("Warm")) << answers[0].body.toStdString();
    ASSERT_EQ(toasts.count(), 1);
    EXPECT_FALSE(toasts.at(0).at(0).toString().isEmpty());

    auto failed = modelOf("lp_f");
    QSignalSpy failedToasts(failed.get(), &ActivityTaskCardModel::toasted);
    EXPECT_FALSE(run(failed->answerRequest(button("retry"), std::nullopt)));
    EXPECT_EQ(server.requestsTo("/api/v1/loops/lp_f/continue").size(), 1);
    ASSERT_EQ(failedToasts.count(), 1);
    EXPECT_EQ(failedToasts.at(0).at(0).toString(), "Not now");

    // Accepted: nothing to tell, and the answer went through.
    server.route("POST", "/api/v1/loops/lp_f/continue").json(200, QVariantMap{{"continued", true}});
    EXPECT_TRUE(run(failed->answerRequest(button("retry"), std::nullopt)));
    EXPECT_EQ(failedToasts.count(), 1);
}

TEST_F(ActivityTaskCardRequestTest, TheRequestRowIsDrawnInTheCardsPlace) {
    loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
    put("lp_ok", {{"text", "Send the newsletter"},
                  {"state", "committed"},
                  {"created_at", nowText()},
                  {"updated_at", nowText()},
                  {"run", QVariantMap{{"status", "needs_input"},
                                      {"needs_kind", "approval"},
                                      {"needs", "Send it to 2,000 people?"},
                                      {"needs_event_id", "ev_9"},
                                      {"asked_at", now().addSeconds(-600).text()},
                                      {"asked_options", QVariantList{"Yes", "Always", "No"}}}}});
    put("lp_a",
        {{"text", "Call the plumber"}, {"state", "committed"}, {"created_at", nowText()}, {"updated_at", nowText()}});
    LoopsController &c = open();
    ASSERT_TRUE(modelOf("lp_ok"));
    ASSERT_TRUE(waitNow([&] {
        return std::any_of(c.cards().cbegin(), c.cards().cend(), [](const Loop &card) { return card.id == "lp_a"; });
    }));
    test::QmlHarness harness;
    harness.addImportPath(kQmlImportPath);
    harness.setContextProperty("board", &c);
    harness.loadInline(R"(
import QtQuick
import Quillmere

Rectangle {
    width: 460; height: 400
    color: AppTheme.scaffoldBackground
    Column {
        x: 16; y: 16; width: 428
        ActivityTaskCard { objectName: "row_lp_ok"; width: parent.width; controller: board; cardId: "lp_ok"; wide: true }
        ActivityTaskCard { objectName: "row_lp_a"; width: parent.width; controller: board; cardId: "lp_a"; wide: true }
    }
}
)");
    ASSERT_TRUE(harness.waitForRendering());
    QQuickItem *row = harness.find("request_row_run_lp_ok");
    EXPECT_TRUE(test::QmlHarness::isEffectivelyVisible(row));
    EXPECT_GT(row->height(), 40);
    QQuickItem *card = harness.find("row_lp_ok");
    EXPECT_GE(card->height(), row->height() + 10);
    EXPECT_TRUE(test::QmlHarness::isEffectivelyVisible(harness.find("row_lp_a")));
    test::shootLightAndDark(harness, "activity-task-card-request", &clock);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

} // namespace
