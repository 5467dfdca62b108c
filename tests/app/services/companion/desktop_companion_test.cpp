// The companion against the embedded backend with a scripted model provider: the
// lease by HTTP and by the device channel's frame, a look that delivers a message
// (stored in the companion thread, shown as a toast), a spent budget, the back-offs,
// a dry run, three failed deliveries, and a forced night that searches and reads.

#include "services/companion/desktop_companion.h"

#include "core/api_client.h"
#include "desktop/notifications/desktop_notification_service.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/backend/server/embedded_backend.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/agent/tools/local_tools.h"
#include "services/companion/companion_turn.h"
#include "services/companion/night_shift.h"
#include "services/notification/desktop_toasts.h"
#include "support/fake_http_server.h"
#include "support/fake_model_provider.h"
#include "support/fake_notification_daemon.h"
#include "support/private_bus.h"
#include "support/scoped_time_zone.h"
#include "support/store_test.h"

#include <QFile>
#include <QWebSocket>

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace qm;
using test::ScriptedStream;
namespace provider = test::provider;

namespace {

const QString kProviderPath = QStringLiteral("/v1/chat/completions");

// The local tools a turn may be offered, answered from a table.
class ScriptedTools : public LocalToolDispatcher {
public:
    QStringList calls;
    QList<LocalTool> catalogue() const override {
        QList<LocalTool> out;
        for (const char *name : {"sense_now", "life_day", "journal", "web_search", "fetch_page", "run_command"})
            out.append(LocalTool{QString::fromLatin1(name), "A tool", QVariantMap{{"type", "object"}}, true, false});
        return out;
    }
    QCoro::Task<QVariantMap> runLocalTool(DeviceTools &, RunContext, LocalToolCall call) override {
        calls << call.name;
        if (call.name == QLatin1String("web_search"))
            co_return QVariantMap{
                {"success", true},
                {"results", QVariantList{QVariantMap{{"url", "https://cello.example/bowing"}, {"title", "Bowing"}}}}};
        if (call.name == QLatin1String("fetch_page"))
            co_return QVariantMap{{"success", true},
                                  {"url", "https://cello.example/bowing"},
                                  {"text", "Hold the bow loosely. See also https://cello.example/grip."}};
        co_return QVariantMap{{"success", true}, {"now", "at the desk"}};
    }
};

ScriptedStream words(const QString &text) {
    return ScriptedStream().raw(provider::text(text)).raw(provider::finish("stop")).raw(provider::done());
}

ScriptedStream toolCall(const QString &id, const QString &name, const QString &arguments) {
    return ScriptedStream()
        .raw(provider::toolCall(0, id, name, arguments))
        .raw(provider::finish("tool_calls"))
        .raw(provider::done());
}

class CompanionTest : public test::StoreTest {
protected:
    CompanionTest() : StoreTest(QDateTime(QDate(2026, 3, 10), QTime(9, 0), Qt::UTC)) {
        // Virtual time moves only after a second and a half of real quiet: the embedded
        // backend answering on a busy machine is not taken for a wait on time.
        awaitOptions = test::AwaitOptions{60000, 24LL * 3600 * 1000, 1500};
    }
    void SetUp() override {
        uid = signIn(test::currentTestName().toLower() + "@example.com");
        QFile model(dir.filePath("model.json"));
        ASSERT_TRUE(model.open(QIODevice::WriteOnly));
        model.write(json::encode(
            QVariantMap{{"base_url", server.baseUrl() + "/v1"}, {"model", "fake-model"}, {"api_key", "sk-test"}}));
        model.close();
        ASSERT_TRUE(model.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        platform::EmbeddedBackendOptions options;
        options.modelFile = dir.filePath("model.json");
        options.contextFile = dir.filePath("context.md");
        options.readStoredKey = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        backend = std::make_unique<platform::EmbeddedBackend>(options);
        ApiClient::setEmbeddedBaseUrl(backend->baseUrl());
        tools = std::make_shared<ScriptedTools>();
        CompanionTurn::setDispatcher(tools);
        DesktopCompanion::resetForTests();
        NightShift::resetForTests();
        DesktopCompanion::Hooks hooks;
        hooks.writeLog = [this](const QString &line) { lines << line; };
        hooks.showThinking = [this](QString, QString text, QString) -> QCoro::Task<void> {
            toasts << text;
            co_return;
        };
        hooks.sendFrame = [](const QVariantMap &) { return false; };
        DesktopCompanion::setHooks(hooks);
    }
    void TearDown() override {
        // A tick the test set going (a timer that fell due) ends here, not in the next
        // test, where it would speak through that test's hooks.
        EXPECT_TRUE(test::waitUntil([this] { return !companion().isTicking(); }, 30000)) << "a tick never ended";
        for (const char *name : {"QM_COMPANION_DRY", "QM_COMPANION_SEND", "QM_COMPANION", "QM_NIGHT_SHIFT_NOW"})
            qunsetenv(name);
        DesktopCompanion::setHooks({});
        DesktopCompanion::resetForTests();
        NightShift::resetForTests();
        CompanionTurn::setDispatcher(nullptr);
        ApiClient::setEmbeddedBaseUrl(QString());
        backend.reset();
        signOutIfSignedIn();
        StoreTest::TearDown();
    }
    DesktopCompanion &companion() { return DesktopCompanion::instance(); }
    bool logged(const QString &part) const {
        for (const QString &line : lines)
            if (line.contains(part))
                return true;
        return false;
    }
    QList<QVariantMap> query(const QString &collection) {
        const auto found = run(platform::Platform::instance().documents().query(
            platform::DocumentStore::collection("users/" + uid + "/" + collection)));
        QList<QVariantMap> out;
        for (const auto &doc : found.documents)
            out.append(doc.data);
        return out;
    }
    QList<QVariantMap> threadMessages() { return query("conversations/c_legacy_chat_companion/messages"); }
    void holdLease() {
        run(companion().ensureHostId());
        run(companion().renewLease());
        ASSERT_TRUE(companion().holdsLease());
    }
    static QString decision(const QVariantMap &value) { return QString::fromUtf8(json::encode(value)); }

    QString uid;
    test::ScopedTimeZone zone{"UTC"};
    test::FakeHttpServer server;
    std::unique_ptr<platform::EmbeddedBackend> backend;
    std::shared_ptr<ScriptedTools> tools;
    QStringList lines;
    QStringList toasts;
};

TEST_F(CompanionTest, StartClaimsTheLeaseAndStopReleasesIt) {
    run(companion().start());
    EXPECT_TRUE(companion().isStarted());
    EXPECT_FALSE(companion().isDryRun()) << "with no switch set the companion sends";
    EXPECT_TRUE(companion().companionHostId().startsWith("linux-"));
    EXPECT_TRUE(lines.contains("host " + companion().companionHostId())) << lines.join('\n').toStdString();
    EXPECT_FALSE(logged("dry run"));
    EXPECT_TRUE(logged("lease HELD \u2014 this machine is the companion"));
    run(companion().stop());
    EXPECT_FALSE(companion().holdsLease());
    EXPECT_FALSE(companion().isStarted());
    const auto other = run(ApiClient::post("/api/agent/companion/lease", {{"host_id", "linux-other"}}));
    EXPECT_EQ(other.jsonMap().value("held"), QVariant(true)) << "the lease was released";
}

TEST_F(CompanionTest, AStartBeforeTheSignInClaimsTheLeaseAtTheNextRenewalAndTicksWaitForIt) {
    run(platform::Platform::instance().auth().signOut());
    run(companion().start());
    EXPECT_FALSE(companion().holdsLease());
    clock.advance(DesktopCompanion::kTickEveryMs);
    EXPECT_FALSE(companion().holdsLease()) << "nobody signed in yet";
    signIn(test::currentTestName().toLower() + "@example.com");
    // A tick without the lease does nothing, not even claim it.
    clock.advance(DesktopCompanion::kTickEveryMs);
    ASSERT_TRUE(test::waitUntil([&] { return !companion().isTicking(); }, 30000));
    test::settle(200);
    EXPECT_FALSE(companion().holdsLease()) << "a tick claimed the lease";
    EXPECT_FALSE(logged("lease HELD"));
    clock.advance(DesktopCompanion::kLeaseEveryMs - 2 * DesktopCompanion::kTickEveryMs);
    ASSERT_TRUE(test::waitUntil([&] { return companion().holdsLease(); }));
    EXPECT_TRUE(logged("lease HELD \u2014 this machine is the companion"));
    run(companion().stop());
}

TEST_F(CompanionTest, ADryRunStartNamesItsHostOnALineOfItsOwn) {
    qputenv("QM_COMPANION_DRY", "1");
    run(companion().start());
    EXPECT_TRUE(companion().isDryRun());
    const QString host = "host " + companion().companionHostId();
    EXPECT_TRUE(lines.contains(host)) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("dry run: nothing is sent")) << lines.join('\n').toStdString();
    EXPECT_LT(lines.indexOf(host), lines.indexOf("dry run: nothing is sent"));
    run(companion().stop());
}

TEST_F(CompanionTest, TheFirstLookOfTheDayDeliversAndTheNextOneFindsTheBudgetSpent) {
    server.route("POST", kProviderPath)
        .sse(words("```json\n" +
                   decision({{"should_send", true},
                             {"title", "Morning"},
                             {"body", "Good morning! Cello before work?"},
                             {"reason", "first look"},
                             {"replies", QVariantList{QVariantMap{{"id", "yes"}, {"label", "Yes"}}}}}) +
                   "\n```"));
    holdLease();
    run(companion().onTick());
    EXPECT_TRUE(logged("thinking \u2014 boundary:7h"));
    EXPECT_TRUE(logged("spoke after 0 tool call(s) -> sent"));
    EXPECT_EQ(toasts, (QStringList{"Looking in \u2014 morning", "Sent you: Morning"}));
    const QList<QVariantMap> thread = threadMessages();
    ASSERT_EQ(thread.size(), 1);
    EXPECT_EQ(thread.first().value("text"), "Good morning! Cello before work?");
    // The turn is never offered the tools outside its three.
    const QVariantList offered = server.requestsTo(kProviderPath).first().jsonMap().value("tools").toList();
    for (const QVariant &tool : offered) {
        const QString name = tool.toMap().value("function").toMap().value("name").toString();
        EXPECT_FALSE(name == "web_search" || name == "fetch_page" || name == "run_command") << name.toStdString();
    }

    // The person answers; the next look is due but the day's one message is spent.
    clock.advance(6 * 60'000);
    companion().onSenseEvent({{"kind", "reply"}, {"detail", "Yes"}});
    run(companion().onTick());
    EXPECT_TRUE(logged("budget spent (1/1) \u2014 not thinking"));
    EXPECT_EQ(companion().nextCheckAt(), clock.now().addSecs(3600));
    EXPECT_FALSE(companion().backoffBreaksOnEvent());
    EXPECT_EQ(server.requestsTo(kProviderPath).size(), 1) << "no turn ran";
}

TEST_F(CompanionTest, TheLeaseByTheDeviceChannelsFrame) {
    QWebSocket socket;
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [](const QString &text) {
        const QVariantMap frame = json::decodeMap(text.toUtf8()).value_or(QVariantMap());
        if (frame.value("type") == "companion_lease")
            DesktopCompanion::instance().onLeaseFrame(frame);
    });
    QNetworkRequest request{QUrl(QString(backend->baseUrl()).replace("http://", "ws://") + "/ws/device-channel")};
    request.setRawHeader("Authorization", "Bearer " + run(platform::Platform::instance().auth().idToken()).toUtf8());
    socket.open(request);
    ASSERT_TRUE(test::waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    socket.sendTextMessage(QString::fromUtf8(
        json::encode(QVariantMap{{"type", "register"}, {"uid", uid}, {"device", QVariantMap{{"id", "qmd_me"}}}})));
    int sent = 0;
    DesktopCompanion::Hooks hooks = DesktopCompanion::hooks();
    hooks.sendFrame = [&](const QVariantMap &frame) {
        ++sent;
        socket.sendTextMessage(QString::fromUtf8(json::encode(frame)));
        return true;
    };
    DesktopCompanion::setHooks(hooks);

    run(companion().ensureHostId());
    run(companion().renewLease());
    EXPECT_EQ(sent, 1);
    EXPECT_FALSE(companion().holdsLease()) << "only the answering frame changes the lease";
    ASSERT_TRUE(test::waitUntil([&] { return companion().holdsLease(); }));
    EXPECT_TRUE(logged("lease HELD \u2014 this machine is the companion"));

    // Another computer of the person's asks over HTTP and is turned away.
    const auto other = run(ApiClient::post("/api/agent/companion/lease", {{"host_id", "linux-other"}}));
    EXPECT_EQ(other.jsonMap(), (QVariantMap{{"held", false}, {"holder", companion().companionHostId()}}));
}

TEST_F(CompanionTest, BackOffsAfterAFailedBundleAndAnUnchangedOne) {
    holdLease();
    run(platform::Platform::instance().auth().signOut());
    run(companion().onTick());
    EXPECT_TRUE(logged("bundle refused HTTP 401"));
    EXPECT_EQ(companion().nextCheckAt(), clock.now().addSecs(600));
    EXPECT_TRUE(companion().backoffBreaksOnEvent());
    signIn(test::currentTestName().toLower() + "@example.com");

    // A breakable back-off gives way to an event.
    server.route("POST", kProviderPath)
        .sse(words(decision({{"should_send", false}, {"reason", "they are busy"}, {"noticed", "typing"}})))
        .sse(words(decision({{"should_send", false}, {"reason", "still busy"}})));
    clock.advance(60'000);
    run(companion().onTick());
    EXPECT_EQ(server.requestsTo(kProviderPath).size(), 0) << "waiting out the back-off";
    companion().onSenseEvent({{"kind", "message"}, {"detail", "a text came"}});
    run(companion().onTick());
    EXPECT_TRUE(logged("something happened \u2014 not waiting out the backoff"));
    EXPECT_TRUE(logged("chose silence after 0 tool call(s): they are busy"));
    EXPECT_TRUE(toasts.contains("Looked in, chose quiet \u2014 they are busy"));
    ASSERT_EQ(threadMessages().size(), 1) << "the quiet pulse is a line in the thread";
    EXPECT_EQ(threadMessages().first().value("text"), "Looked in, chose quiet \u2014 they are busy");

    // A second look is no longer the first of the day; the third finds nothing new.
    clock.advance(6 * 60'000);
    companion().onSenseEvent({{"kind", "message"}});
    run(companion().onTick());
    EXPECT_EQ(server.requestsTo(kProviderPath).size(), 2);
    clock.advance(6 * 60'000);
    companion().onSenseEvent({{"kind", "message"}});
    run(companion().onTick());
    EXPECT_EQ(server.requestsTo(kProviderPath).size(), 2) << "the bundle was not modified";
    EXPECT_EQ(companion().nextCheckAt(), clock.now().addSecs(120));
    EXPECT_FALSE(companion().backoffBreaksOnEvent());
    EXPECT_TRUE(companion().eventPending());
}

TEST_F(CompanionTest, ADryRunOnlyLogsAndSendsNoPulse) {
    qputenv("QM_COMPANION_SEND", "1");
    qputenv("QM_COMPANION_DRY", "1");
    companion().readSwitches();
    EXPECT_TRUE(companion().isDryRun()) << "DRY wins over SEND";
    holdLease();
    server.route("POST", kProviderPath)
        .sse(words(decision({{"should_send", false}, {"reason", "nothing to add"}})))
        .sse(words(decision({{"should_send", true},
                             {"title", "Hi"},
                             {"body", "Hello there, friend"},
                             {"music_prompt", " calm piano "},
                             {"place_name", QVariantMap{{"id", "p1"}, {"guess", "Gym"}}}})))
        .sse(words(decision({{"ask_agent", "Book the hall"}, {"should_send", true}})));
    run(companion().onTick());
    EXPECT_TRUE(logged("chose silence after 0 tool call(s): nothing to add"));
    EXPECT_TRUE(toasts.contains("Looked in, chose quiet \u2014 nothing to add"));
    EXPECT_TRUE(threadMessages().isEmpty()) << "no pulse reached the thread";

    clock.advance(6 * 60'000);
    companion().onSenseEvent({{"kind", "done"}});
    run(companion().onTick());
    EXPECT_TRUE(logged("DRY RUN \u2014 would have sent after 0 tool call(s):"));
    EXPECT_TRUE(logged("    body   : Hello there, friend"));
    EXPECT_TRUE(logged("    place  : "));
    // The log shows the decision's music prompt as the model wrote it.
    EXPECT_TRUE(logged("   music:  calm piano "));
    EXPECT_TRUE(logged("    workout: (none)"));

    // What the person wants known changed, so the bundle did too.
    QFile context(dir.filePath("context.md"));
    ASSERT_TRUE(context.open(QIODevice::WriteOnly));
    context.write("I am on holiday.");
    context.close();
    clock.advance(6 * 60'000);
    companion().onSenseEvent({{"kind", "needs_input"}});
    run(companion().onTick());
    EXPECT_TRUE(logged("DRY RUN \u2014 would have asked its agent: \"Book the hall\""));
    EXPECT_TRUE(threadMessages().isEmpty());
    EXPECT_TRUE(query("companion_deliveries").isEmpty()) << "nothing was delivered";
}

TEST_F(CompanionTest, ThreeFailedDeliveriesInARowReleaseTheLease) {
    // The main backend here refuses every delivery.
    server.route("POST", "/api/agent/companion/lease").json(200, QVariantMap{{"held", true}, {"holder", "linux-x"}});
    server.route("POST", "/api/agent/companion/deliver").json(500, QVariantMap{{"error", "down"}});
    server.route("POST", "/api/agent/companion/lease/release").json(200, QVariantMap{{"released", true}});
    ApiClient::setEmbeddedBaseUrl(server.baseUrl());
    holdLease();
    DesktopCompanion::Delivery delivery;
    delivery.body = "Hi";
    for (int i = 1; i <= 3; ++i) {
        const QString outcome = run(companion().deliver(delivery));
        EXPECT_EQ(outcome, "http_500");
        companion().noteDeliveryOutcome(outcome);
        EXPECT_EQ(companion().deliverFailures(), i);
    }
    ASSERT_TRUE(test::waitUntil([&] { return !server.requestsTo("/api/agent/companion/lease/release").isEmpty(); }));
    EXPECT_TRUE(logged("deliver failed 3 times \u2014 releasing the lease"));
    EXPECT_EQ(server.requestsTo("/api/agent/companion/lease/release").first().jsonMap().value("host_id"),
              companion().companionHostId());
    ASSERT_TRUE(test::waitUntil([&] { return !companion().holdsLease(); }));
    EXPECT_EQ(run(companion().deliver(delivery)), "not_lease_holder");

    // A "not_lease_holder" between failures resets the count.
    companion().noteDeliveryOutcome("error");
    companion().noteDeliveryOutcome("not_lease_holder");
    EXPECT_EQ(companion().deliverFailures(), 0);
}

TEST_F(CompanionTest, AForcedNightSearchesReadsAndIsStored) {
    QFile context(dir.filePath("context.md"));
    ASSERT_TRUE(context.open(QIODevice::WriteOnly));
    context.write("I play the cello.");
    context.close();
    const QVariantMap answer{
        {"items",
         QVariantList{QVariantMap{{"title", "Bow grip"},
                                  {"line", "Hold it loosely."},
                                  {"links", QVariantList{QVariantMap{{"url", "https://cello.example/bowing"}}}}}}},
        {"skipped", "concert listings"}};
    server.route("POST", kProviderPath)
        .sse(toolCall("s1", "web_search", "{\"query\": \"cello bowing\"}"))
        .sse(toolCall("f1", "fetch_page", "{\"url\": \"https://cello.example/bowing\"}"))
        .sse(words(decision(answer)))
        // The second night ends in words without an answer and is written up.
        .sse(toolCall("f2", "fetch_page", "{\"url\": \"https://www.cello.example/grip\"}"))
        .sse(words("I am done for tonight."))
        .sse(words(decision({{"items", QVariantList()}, {"skipped", "nothing new"}})));
    QStringList live;
    const QMetaObject::Connection following = QObject::connect(&NightShift::instance(), &NightShift::liveChanged,
                                                               [&] { live << NightShift::instance().live(); });
    const int before = NightShift::instance().revision();

    run(NightShift::run(true));
    QObject::disconnect(following);
    EXPECT_EQ(tools->calls, (QStringList{"web_search", "fetch_page"}));
    EXPECT_EQ(live, (QStringList{"Getting started", "Searching: cello bowing", "Reading: cello.example", ""}));
    EXPECT_EQ(NightShift::instance().revision(), before + 1);
    EXPECT_TRUE(logged("night: starting for 2026-03-10"));
    const QVariantMap stored = run(platform::Platform::instance().documents().get(
                                       platform::DocumentStore::doc("users/" + uid + "/companion_nights/2026-03-10")))
                                   .data;
    EXPECT_EQ(stored.value("items"), answer.value("items"));
    EXPECT_EQ(stored.value("skipped"), "concert listings");
    EXPECT_EQ(stored.value("host"), "linux");
    EXPECT_EQ(stored.value("searches"), QVariant(qint64(1)));
    EXPECT_EQ(stored.value("reads"), QVariant(qint64(1)));
    EXPECT_EQ(stored.value("tool_calls"), QVariant(qint64(2)));
    EXPECT_EQ(stored.value("error"), "");
    EXPECT_EQ(stored.value("sources").toStringList(),
              (QStringList{"https://cello.example/bowing", "https://cello.example/grip."}));
    const QString user = server.requestsTo(kProviderPath)
                             .first()
                             .jsonMap()
                             .value("messages")
                             .toList()
                             .last()
                             .toMap()
                             .value("content")
                             .toString();
    EXPECT_TRUE(user.contains("I play the cello.")) << user.toStdString();
    const QVariantList offered = server.requestsTo(kProviderPath).first().jsonMap().value("tools").toList();
    QStringList names;
    for (const QVariant &tool : offered)
        names << tool.toMap().value("function").toMap().value("name").toString();
    names.sort();
    EXPECT_EQ(names, (QStringList{"fetch_page", "web_search"}));

    // Done for the date; a forced run asks again and writes the words up.
    EXPECT_FALSE(run(NightShift::due(QDateTime(QDate(2026, 3, 10), QTime(5, 0), Qt::UTC))));
    run(NightShift::run(true));
    EXPECT_TRUE(logged("written up from 1 results"));
    const QVariantMap second = run(platform::Platform::instance().documents().get(
                                       platform::DocumentStore::doc("users/" + uid + "/companion_nights/2026-03-10")))
                                   .data;
    EXPECT_EQ(second.value("skipped"), "nothing new");
    EXPECT_EQ(second.value("error"), "");
    const QString writeUp = server.requestsTo(kProviderPath)
                                .last()
                                .jsonMap()
                                .value("messages")
                                .toList()
                                .last()
                                .toMap()
                                .value("content")
                                .toString();
    EXPECT_TRUE(writeUp.contains("You already did tonight's research.")) << writeUp.toStdString();
    EXPECT_TRUE(writeUp.contains("- fetch_page: {")) << writeUp.toStdString();
    EXPECT_EQ(NightShift::instance().live(), "");
}

// The delivered message reaches the desktop as a toast from the device channel's
// notification frame, on a notification server of a private bus.
TEST_F(CompanionTest, ADeliveredMessageBecomesAToast) {
    if (!test::PrivateBus::available())
        GTEST_SKIP() << "dbus-daemon is not installed";
    test::PrivateBus bus;
    ASSERT_TRUE(bus.isUp());
    test::FakeNotificationDaemon daemon(bus.connect("daemon"));
    ASSERT_TRUE(daemon.published());
    DesktopToasts::instance().resetForTests();
    DesktopToasts::instance().setBus(bus.connect("client"));
    DesktopNotificationService::instance().resetForTests();

    QWebSocket socket;
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [](const QString &text) {
        const QVariantMap frame = json::decodeMap(text.toUtf8()).value_or(QVariantMap());
        if (frame.value("type") == "notification")
            spawn(DesktopNotificationService::instance().handleChannelFrame(frame));
    });
    QNetworkRequest request{QUrl(QString(backend->baseUrl()).replace("http://", "ws://") + "/ws/device-channel")};
    request.setRawHeader("Authorization", "Bearer " + run(platform::Platform::instance().auth().idToken()).toUtf8());
    socket.open(request);
    ASSERT_TRUE(test::waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    socket.sendTextMessage(QString::fromUtf8(
        json::encode(QVariantMap{{"type", "register"}, {"uid", uid}, {"device", QVariantMap{{"id", "qmd_me"}}}})));

    server.route("POST", kProviderPath)
        .sse(words(decision({{"should_send", true}, {"title", "Tea?"}, {"body", "A cup of tea would be nice now."}})));
    holdLease();
    run(companion().onTick());
    ASSERT_TRUE(logged("spoke after 0 tool call(s) -> sent"));
    ASSERT_TRUE(test::waitUntil([&] { return !daemon.calls.isEmpty(); }));
    EXPECT_EQ(daemon.calls.last().summary, "Tea?");
    EXPECT_EQ(daemon.calls.last().body, "A cup of tea would be nice now.");
    DesktopToasts::instance().resetForTests();
    DesktopNotificationService::instance().resetForTests();
}

TEST_F(CompanionTest, TheGatesHoldAndTheRefusalsOnTheWords) {
    // A main backend that answers deliveries from a script.
    server.route("POST", "/api/agent/companion/lease").json(200, QVariantMap{{"held", true}, {"holder", "x"}});
    server.route("POST", "/api/agent/companion/pulse").json(200, QVariantMap{});
    server.route("POST", "/api/agent/companion/deliver")
        .json(200, QVariantMap{{"reason", "budget"}, {"retry_after_s", 90}})
        .json(200, QVariantMap{{"reason", "reuse"}, {"retry_after_s", 0.5}})
        .json(200, QVariantMap{{"reason", "reuse"}})
        .json(200, QVariantMap{{"reason", "sent"}})
        .json(200, QVariantMap{{"reason", "style"}})
        .json(200, QVariantMap{{"reason", "reuse"}})
        .json(200, QVariantMap{{"reason", "reuse"}});
    ApiClient::setEmbeddedBaseUrl(server.baseUrl());
    holdLease();
    const QVariantMap speak{{"should_send", true}, {"title", "Hi"}, {"body", "Hello there, friend"}};
    DesktopCompanion::ClockState state;
    companion().setClockState(state);

    run(companion().deliverMessage(speak, 0));
    EXPECT_TRUE(logged("deliver \u2192 budget (retry in 1m)"));
    EXPECT_EQ(companion().nextCheckAt(), clock.now().addSecs(90));
    EXPECT_EQ(companion().heldTrigger(), QString("held:quiet"));
    EXPECT_TRUE(logged("held by the gate for 90s \u2014 will think again then (held:quiet)"));
    EXPECT_EQ(companion().heldDue(clock.now().addSecs(90)), QString("held:quiet"));

    companion().setClockState(state);
    run(companion().deliverMessage(speak, 0));
    EXPECT_TRUE(logged("deliver \u2192 reuse"));
    EXPECT_FALSE(companion().nextCheckAt()) << "half a second is no hold";
    EXPECT_EQ(companion().wordRefusals(), 1);
    EXPECT_EQ(companion().retryPendingSince(), clock.now());
    EXPECT_TRUE(logged("refused on the words, not the person \u2014 trying again shortly (1/2)"));
    run(companion().deliverMessage(speak, 0));
    EXPECT_EQ(companion().wordRefusals(), 2);
    run(companion().deliverMessage(speak, 0));
    EXPECT_EQ(companion().wordRefusals(), 0) << "a sent message resets the count";
    run(companion().deliverMessage(speak, 0));
    run(companion().deliverMessage(speak, 0));
    companion().setClockState(state);
    run(companion().deliverMessage(speak, 0));
    EXPECT_EQ(companion().wordRefusals(), 3);
    EXPECT_FALSE(companion().retryPendingSince()) << "the third refusal in a row goes back to the ordinary clock";
    EXPECT_TRUE(logged("refused on the words 3 times"));
    EXPECT_EQ(companion().deliverFailures(), 0);
    const QVariantMap body = server.requestsTo("/api/agent/companion/deliver").first().jsonMap();
    // On the wire the keys go in the body's order.
    const std::optional<OrderedMap> wire =
        json::decodeOrdered(server.requestsTo("/api/agent/companion/deliver").first().body);
    ASSERT_TRUE(wire);
    EXPECT_EQ(wire->keys(), QStringList({"host_id", "title", "body", "subject", "trigger", "next_check_minutes",
                                         "next_check_reason"}));
    EXPECT_EQ(body.value("body"), "Hello there, friend");
    EXPECT_EQ(body.value("host_id"), companion().companionHostId());
    EXPECT_FALSE(body.contains("replies"));
}

TEST_F(CompanionTest, FiveTurnsWithoutADecisionReleaseTheLease) {
    holdLease();
    for (int i = 0; i < 5; ++i)
        server.route("POST", kProviderPath).sse(words("I would rather not say."));
    for (int i = 1; i <= 5; ++i) {
        run(companion().think({{"system", "s"}, {"user", "u"}}));
        EXPECT_EQ(companion().barrenThinks() % 5, i % 5);
    }
    EXPECT_TRUE(logged("no usable decision (23 chars). Raw reply:"));
    EXPECT_TRUE(logged("I would rather not say."));
    EXPECT_TRUE(logged("5 thinks in a row reached no decision"));
    ASSERT_TRUE(test::waitUntil([&] { return !companion().holdsLease(); }));
    run(companion().think({{"system", ""}, {"user", "u"}}));
    EXPECT_TRUE(logged("bundle carried no prompt \u2014 not thinking"));
}

TEST_F(CompanionTest, SwitchedOffTheCompanionClaimsNothingButTheForcedNightStillRuns) {
    qputenv("QM_COMPANION", "0");
    qputenv("QM_NIGHT_SHIFT_NOW", "1");
    server.route("POST", kProviderPath).sse(words(decision({{"items", QVariantList()}, {"skipped", "quiet night"}})));
    run(companion().start());
    qunsetenv("QM_NIGHT_SHIFT_NOW");
    EXPECT_FALSE(companion().isStarted());
    EXPECT_TRUE(logged("disabled \u2014 not claiming the lease; the server keeps this user"));
    const auto lease = run(ApiClient::post("/api/agent/companion/lease", {{"host_id", "linux-other"}}));
    EXPECT_EQ(lease.jsonMap().value("held"), QVariant(true)) << "nobody claimed it";

    const int before = NightShift::instance().revision();
    clock.advance(DesktopCompanion::kNightNowDelayMs - 1000);
    EXPECT_FALSE(logged("night: starting for"));
    clock.advance(1000);
    ASSERT_TRUE(test::waitUntil([&] { return NightShift::instance().revision() == before + 1; }, 20000));
    EXPECT_TRUE(logged("night: starting for 2026-03-10"));
    EXPECT_TRUE(logged("night: stored HTTP 200"));
}

TEST_F(CompanionTest, AForcedNightDueBeforeTheSignInRunsWithinFiveSecondsOfIt) {
    signOutIfSignedIn();
    qputenv("QM_NIGHT_SHIFT_NOW", "1");
    server.route("POST", kProviderPath).sse(words(decision({{"items", QVariantList()}, {"skipped", "quiet night"}})));
    run(companion().start());
    qunsetenv("QM_NIGHT_SHIFT_NOW");
    const int before = NightShift::instance().revision();
    // Nobody is signed in when it is due, nor for a minute after.
    clock.advance(DesktopCompanion::kNightNowDelayMs + 60'000);
    EXPECT_FALSE(logged("night:")) << lines.join('\n').toStdString();
    EXPECT_EQ(server.requests().size(), 0);

    uid = signIn("late-" + test::currentTestName().toLower() + "@example.com");
    clock.advance(DesktopCompanion::kNightSignInPollMs);
    ASSERT_TRUE(test::waitUntil([&] { return NightShift::instance().revision() == before + 1; }, 20000))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(logged("night: starting for 2026-03-10"));
    EXPECT_TRUE(logged("night: stored HTTP 200"));
    // It runs once: later looks for a sign-in stopped with it.
    clock.advance(2 * DesktopCompanion::kNightSignInPollMs);
    EXPECT_EQ(NightShift::instance().revision(), before + 1);
}

TEST_F(CompanionTest, ANightsLineSaysHowItsWorkEndedWhenItFoundNoAnswer) {
    qputenv("QM_COMPANION", "0");
    qputenv("QM_NIGHT_SHIFT_NOW", "1");
    server.route("POST", kProviderPath)
        .json(400, QVariantMap{{"error", QVariantMap{{"message", "The model is not available."}}}});
    run(companion().start());
    qunsetenv("QM_NIGHT_SHIFT_NOW");
    clock.advance(DesktopCompanion::kNightNowDelayMs);
    ASSERT_TRUE(test::waitUntil([&] { return logged("night: stored HTTP"); }, 20000)) << lines.join('\n').toStdString();
    const QStringList stored = lines.filter("night: stored HTTP");
    ASSERT_EQ(stored.size(), 1);
    EXPECT_TRUE(stored.first().contains("0 tool calls; ended: ")) << stored.first().toStdString();
}

TEST_F(CompanionTest, AForcedNightThatStoredNothingRunsAgainOnceSomeoneIsSignedIn) {
    qputenv("QM_COMPANION", "0");
    qputenv("QM_NIGHT_SHIFT_NOW", "1");
    const QString answer = decision({{"items", QVariantList()}, {"skipped", "quiet night"}});
    // The first answer takes a minute on the process clock; meanwhile the person signs
    // out, as a fresh sign-up does until its address is verified.
    int calls = 0;
    server.route("POST", kProviderPath).handle([&](const test::RecordedRequest &) {
        const ScriptedStream quick = words(answer);
        return ++calls == 1 ? test::Response::sse(ScriptedStream()
                                                      .clockPause(60'000)
                                                      .raw(provider::text(answer))
                                                      .raw(provider::finish("stop"))
                                                      .raw(provider::done()))
                            : test::Response::sse(quick);
    });
    run(companion().start());
    qunsetenv("QM_NIGHT_SHIFT_NOW");
    const int before = NightShift::instance().revision();
    clock.advance(DesktopCompanion::kNightNowDelayMs);
    ASSERT_TRUE(test::waitUntil([&] { return calls == 1; }, 20000)) << lines.join('\n').toStdString();
    const QString email = test::currentTestName().toLower() + "@example.com";
    signOutIfSignedIn();
    // Virtual time moves once the server holds the answer.
    run(delay(61'000));
    ASSERT_TRUE(test::waitUntil([&] { return logged("night: stored HTTP 401"); }, 20000))
        << lines.join('\n').toStdString();
    EXPECT_EQ(NightShift::instance().revision(), before);
    // Its work had its answer: only the record was refused.
    EXPECT_FALSE(lines.filter("night: stored HTTP 401").join('\n').contains("; ended: "));

    uid = signIn(email);
    clock.advance(DesktopCompanion::kNightSignInPollMs);
    ASSERT_TRUE(test::waitUntil([&] { return NightShift::instance().revision() == before + 1; }, 20000))
        << lines.join('\n').toStdString();
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(logged("night: stored HTTP 200"));
    // Stored, it runs no more.
    clock.advance(4 * DesktopCompanion::kNightSignInPollMs);
    EXPECT_EQ(NightShift::instance().revision(), before + 1);
    EXPECT_EQ(calls, 2);
}

TEST_F(CompanionTest, ATurnThatGoesQuietIsEndedByItsWatchdog) {
    server.route("POST", kProviderPath).sse(ScriptedStream().silence());
    CompanionTurnSpec spec;
    spec.system = "s";
    spec.user = "u";
    spec.allowedTools = {"sense_now"};
    spec.idleLimitMs = 60'000;
    QStringList events;
    auto running = [](CompanionTurnSpec s, QStringList *seen) -> QCoro::Task<QString> {
        try {
            auto turn = CompanionTurn::run(s, [seen](const AgentEvent &e) { seen->append(e.type); });
            co_await std::move(turn);
        } catch (const std::exception &error) {
            co_return QString::fromUtf8(error.what());
        }
        co_return QString();
    };
    const qint64 before = clock.nowMs();
    EXPECT_EQ(run(running(spec, &events)), "no event for 60 s");
    EXPECT_GE(clock.nowMs() - before, 60'000);
    EXPECT_TRUE(events.isEmpty()) << events.join(",").toStdString();
}

TEST_F(CompanionTest, StatusLinesAreCutAtOneHundredTenCharactersAndTheSwitchesRead) {
    const QString whole(110, QLatin1Char('a'));
    run(companion().status(whole, {}, false));
    run(companion().status(QString(111, QLatin1Char('b')), {}, false));
    run(companion().status("   ", {}, false));
    ASSERT_EQ(toasts.size(), 2) << "a blank status shows nothing";
    EXPECT_EQ(toasts[0], whole);
    EXPECT_EQ(toasts[1], QString(107, QLatin1Char('b')) + QStringLiteral("\u2026"));

    struct Row {
        const char *send;
        const char *dry;
        bool dryRun;
    };
    const QList<Row> rows{
        {nullptr, nullptr, false}, {"1", nullptr, false}, {nullptr, "1", true}, {"1", "1", true}, {"yes", "0", false}};
    for (const Row &row : rows) {
        DesktopCompanion::resetForTests();
        row.send ? qputenv("QM_COMPANION_SEND", row.send) : qunsetenv("QM_COMPANION_SEND");
        row.dry ? qputenv("QM_COMPANION_DRY", row.dry) : qunsetenv("QM_COMPANION_DRY");
        companion().readSwitches();
        EXPECT_EQ(companion().isDryRun(), row.dryRun)
            << (row.send ? row.send : "-") << " " << (row.dry ? row.dry : "-");
        EXPECT_TRUE(companion().isEnabled());
    }
}

} // namespace
