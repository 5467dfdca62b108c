// The notification services against the embedded backend and store: a reported reply
// lands in its thread and marks the history entry, the preferences are read and saved
// (and fall back to their defaults), click tracking, context events with the device id
// and the once-a-minute opening, and an undelivered answer announced.
#include "services/context_signals/context_events.h"
#include "services/notification/notification_preferences.h"
#include "services/notification/notification_service.h"

#include "core/api_client.h"
#include "features/notifications/history_rules.h"
#include "foundation/values.h"
#include "platform/backend/server/embedded_backend.h"
#include "platform/documents/document_store.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"
#include "services/notification/local_notifications.h"
#include "support/fake_http_server.h"
#include "support/scoped_home.h"
#include "support/store_test.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;

namespace {

class NotificationServicesBackendTest : public test::StoreTest {
protected:
    NotificationServicesBackendTest() { awaitOptions = test::AwaitOptions{20000, 3600LL * 1000, 50}; }
    void SetUp() override {
        platform::EmbeddedBackendOptions options;
        options.modelFile = files.filePath(QStringLiteral("model.json"));
        options.contextFile = files.filePath(QStringLiteral("context.md"));
        options.readStoredKey = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        backend = std::make_unique<platform::EmbeddedBackend>(options);
        qputenv(ApiClient::kBaseUrlEnvVar, backend->baseUrl().toUtf8());
        NotificationService::resetForTests();
        ContextEvents::resetForTests();
        LocalNotifications::instance().resetForTests();
        uid = signIn(QStringLiteral("notify.%1@example.com").arg(test::currentTestName().toLower()));
    }
    void TearDown() override {
        backend.reset();
        signOutIfSignedIn();
        NotificationService::resetForTests();
        ContextEvents::resetForTests();
        LocalNotifications::instance().resetForTests();
        StoreTest::TearDown();
        qunsetenv(ApiClient::kBaseUrlEnvVar);
    }
    QVariantMap doc(const QString &path) {
        return run(platform::Platform::instance().documents().get(platform::DocumentStore::doc(path))).data;
    }
    void put(const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(platform::DocumentStore::doc(path), data));
    }
    QList<QVariantMap> events() {
        QList<QVariantMap> out;
        for (const auto &d : run(platform::Platform::instance().documents().query(
                                     platform::DocumentStore::collection("users/" + uid + "/context_events")))
                                 .documents)
            out.append(d.data);
        return out;
    }

    // The case's own home: the day's first opening is kept in the preferences, which a
    // case run again would otherwise find from its first round.
    test::ScopedHome caseHome;
    QTemporaryDir files;
    std::unique_ptr<platform::EmbeddedBackend> backend;
    QString uid;
};

} // namespace

TEST_F(NotificationServicesBackendTest, ACompanionReplyFromTheToastIsThreadedByTheBackend) {
    put("users/" + uid + "/notification_history/cmp_1",
        {{"title", "Companion"}, {"conversationId", "c_legacy_chat_companion"}, {"created_at_ms", qint64(1)}});
    NotificationActionReport report;
    report.actionId = "reply_input";
    report.notificationId = "cmp_1";
    report.inputText = "All good";
    EXPECT_TRUE(run(NotificationService::reportActionToServer(report)));
    const QVariantMap entry = doc("users/" + uid + "/notification_history/cmp_1");
    // The history screen names the entry by what the person did with it.
    EXPECT_EQ(
        NotificationHistory::statusMeta(entry.value("status").toString(), entry.value("action_id").toString()).label,
        "Replied");
    EXPECT_EQ(doc("users/" + uid + "/conversations/c_legacy_chat_companion/messages/m000000").value("text"),
              "All good");
    EXPECT_TRUE(LocalNotifications::instance().active().isEmpty());

    // The tap log has the report line.
    QFile log(NotificationService::tapLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains("report action=reply_input notification=cmp_1 -> HTTP 200"));
}

TEST_F(NotificationServicesBackendTest, AnAnswerTheBackendRefusesIsAnnounced) {
    NotificationActionReport report;
    report.actionId = "approve";
    report.notificationId = "approval_1/x"; // an id the backend refuses
    EXPECT_FALSE(run(NotificationService::reportActionToServer(report)));
    ASSERT_EQ(LocalNotifications::instance().active().size(), 1);
    EXPECT_EQ(LocalNotifications::instance().active().first().title, "Couldn't send your answer");
    EXPECT_EQ(LocalNotifications::instance().active().first().text, "Tap to open it and answer again.");
    const QVariantMap payload =
        json::decodeMap(LocalNotifications::instance().active().first().payload.toUtf8()).value_or(QVariantMap());
    EXPECT_EQ(payload.value("route"), "approvals");
}

TEST_F(NotificationServicesBackendTest, PreferencesAreReadSavedAndFallBackToTheDefaults) {
    const NotificationPreferences first = run(NotificationPreferencesService::getPreferences());
    EXPECT_EQ(first, NotificationPreferences::defaults());
    EXPECT_TRUE(run(NotificationPreferencesService::savePreferences("often", "Short please", 2)));
    const NotificationPreferences saved = run(NotificationPreferencesService::getPreferences());
    EXPECT_EQ(saved.dailyLimit, 2);
    EXPECT_EQ(saved.customPrompt, "Short please");
    EXPECT_EQ(saved.checkInPreference, "often");
    EXPECT_TRUE(saved.updatedAt);
    EXPECT_FALSE(run(NotificationPreferencesService::savePreferences("always", "", 2))) << "refused by the backend";

    signOutIfSignedIn();
    EXPECT_FALSE(run(NotificationPreferencesService::savePreferences("often", "", 1)));
    EXPECT_EQ(run(NotificationPreferencesService::getPreferences()), NotificationPreferences::defaults());
}

TEST_F(NotificationServicesBackendTest, PreferenceRecordsReadLeniently) {
    const NotificationPreferences often = NotificationPreferences::fromJson({{"check_in_preference", "OFTEN"}});
    EXPECT_EQ(often.checkInPreference, "often");
    EXPECT_EQ(often.dailyLimit, 1);
    EXPECT_TRUE(often.customPrompt.isEmpty());
    EXPECT_EQ(NotificationPreferences::fromJson({{"check_in_preference", "hourly"}}).checkInPreference, "sometimes");
    EXPECT_THROW(NotificationPreferences::fromJson({{"daily_limit", "2"}}), NotificationRecordError);
    EXPECT_EQ(often.toJson().value("updated_at"), QVariant::fromValue(nullptr));
}

TEST_F(NotificationServicesBackendTest, ClickTrackingIsAcceptedForTheSignedInPerson) {
    put("users/" + uid + "/notification_history/n_1", {{"title", "Hi"}, {"created_at_ms", qint64(1)}});
    EXPECT_TRUE(run(NotificationService::trackClick("n_1", "chat")));
    EXPECT_FALSE(doc("users/" + uid + "/notification_history/n_1").value("clicked_at").toString().isEmpty());
}

TEST_F(NotificationServicesBackendTest, TheOpeningIsSentOnceAMinuteWithTheDayAndTheLocation) {
    auto &prefs = platform::Platform::instance().preferences();
    prefs.setString("user_current_location", "52.52, 13.40");
    run(ContextEvents::onAppResumed());
    clock.advance(30'000);
    run(ContextEvents::onAppResumed());
    QList<QVariantMap> sent = events();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().value("type"), "app_open");
    EXPECT_EQ(sent.first().value("first_of_day"), QVariant(true));
    EXPECT_DOUBLE_EQ(sent.first().value("latitude").toDouble(), 52.52);
    EXPECT_EQ(sent.first().value("features").toList(), QVariantList{"music_play"});
    const QString device = sent.first().value("device_id").toString();
    EXPECT_TRUE(device.startsWith("linux-")) << device.toStdString();

    clock.advance(31'000);
    prefs.setString("user_current_location", "north,13.4");
    run(ContextEvents::onAppResumed());
    EXPECT_EQ(events().size(), 1) << "an unreadable location sends nothing";
    clock.advance(61'000);
    prefs.setString("user_current_location", "");
    run(ContextEvents::onAppResumed());
    run(ContextEvents::onAppBackgrounded());
    sent = events();
    ASSERT_EQ(sent.size(), 3);
    bool sawLater = false;
    for (const QVariantMap &e : sent) {
        if (e.value("type") == "app_open" && e.value("first_of_day") == QVariant(false)) {
            sawLater = true;
            EXPECT_FALSE(e.contains("latitude"));
        }
        EXPECT_EQ(e.value("device_id"), device) << "the device id is kept";
    }
    EXPECT_TRUE(sawLater);
}

TEST_F(NotificationServicesBackendTest, APushMessageOutsideTheWindowAnswersAProbeAndRoutesOnlyWhatShows) {
    platform::Platform::instance().preferences().setString("user_current_location", "48.1,11.5");
    run(NotificationService::firebaseMessagingBackgroundHandler({{"type", "context_probe"}}, std::nullopt,
                                                                std::nullopt));
    const QList<QVariantMap> sent = events();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().value("type"), "probe_response");
    EXPECT_DOUBLE_EQ(sent.first().value("longitude").toDouble(), 11.5);

    NotificationService::markStartupNavigationComplete();
    run(NotificationService::firebaseMessagingBackgroundHandler({{"type", "journal"}, {"notification_id", "bg_1"}},
                                                                QString("  "), std::nullopt));
    EXPECT_FALSE(NotificationService::isDuplicateTap({{"notification_id", "bg_1"}}))
        << "a silent message is not routed";
    run(NotificationService::firebaseMessagingBackgroundHandler({{"type", "journal"}, {"notification_id", "bg_2"}},
                                                                QString("Hello"), QString("Body")));
    EXPECT_TRUE(NotificationService::isDuplicateTap({{"notification_id", "bg_2"}})) << "a visible message is routed";
    EXPECT_FALSE(run(NotificationService::checkIOSPendingColdStartTap()));
}

TEST_F(NotificationServicesBackendTest, TheOpeningIsSentBeforeWhatElseAResumeStarts) {
    test::FakeHttpServer server;
    server.route("POST", ContextEvents::kPath).json(200, QVariantMap{{"ok", true}});
    qputenv(ApiClient::kBaseUrlEnvVar, server.baseUrl().toUtf8());
    int followUps = 0;
    // What the resume starts besides the opening reaches the same backend here, so the
    // order of the two on the wire shows which began first.
    ContextEvents::setResumeFollowUp([&followUps] {
        ++followUps;
        spawn(ContextEvents::post(QVariantMap{{"type", "probe_response"}, {"latitude", 1.0}, {"longitude", 2.0}}));
    });
    run(ContextEvents::onAppResumed());
    ASSERT_TRUE(server.waitForRequests(2, 20000));
    EXPECT_EQ(followUps, 1);
    QStringList types;
    for (const test::RecordedRequest &request : server.requestsTo(ContextEvents::kPath))
        types << request.jsonMap().value("type").toString();
    EXPECT_EQ(types, (QStringList{"app_open", "probe_response"}));

    // A resume within the minute starts neither.
    clock.advance(30'000);
    run(ContextEvents::onAppResumed());
    test::settle(500);
    EXPECT_EQ(followUps, 1);
    EXPECT_EQ(server.requests().size(), 2);
}
