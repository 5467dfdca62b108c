#include "core/screen_requests.h"
#include "desktop/notifications/desktop_notification_service.h"

#include "desktop/notifications/desktop_notification_navigation.h"
#include "support/qml_harness.h"
#include "support/recording_link_navigator.h"

#include "core/api_client.h"
#include "desktop/notifications/quick_reply_requests.h"
#include "features/main/controller/search_agent_controller.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/documents/document_store.h"
#include "platform/kv/preferences_store.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "services/agent/conversations/agent_chat_list_service.h"
#include "services/app_links/app_link_service.h"
#include "services/app_links/link_navigator.h"
#include "services/notification/desktop_toasts.h"
#include "services/notification/local_notifications.h"
#include "services/notification/notification_service.h"
#include "support/fake_http_server.h"
#include "support/fake_notification_daemon.h"
#include "support/private_bus.h"
#include "support/store_test.h"
#include "widgets/toast/qm_toast.h"

#include <QQuickItem>
#include <QQuickWindow>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include "app/services/notification/recording_navigation.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

QVariantMap frame(const QString &id, const QString &title, const QVariantMap &data = {}) {
    QVariantMap f{{"title", title}, {"body", " The body "}};
    if (!id.isEmpty())
        f.insert("id", id);
    if (!data.isEmpty())
        f.insert("data", data);
    return f;
}

QVariantMap actionsEnvelope(const QVariantList &actions) { return {{"actions", actions}}; }

// The service against a notification server on a private bus, with pictures served
// from a local server in place of their https addresses.
class DesktopNotificationTest : public test::StoreTest {
protected:
    void SetUp() override {
        if (!test::PrivateBus::available())
            GTEST_SKIP() << "dbus-daemon is not installed";
        bus = std::make_unique<test::PrivateBus>();
        ASSERT_TRUE(bus->isUp());
        daemon = std::make_unique<test::FakeNotificationDaemon>(bus->connect("daemon"));
        ASSERT_TRUE(daemon->published());
        DesktopToasts::instance().resetForTests();
        DesktopToasts::instance().setBus(bus->connect("client"));
        service().resetForTests();
        LocalNotifications::instance().resetForTests();
        const QString base = server.baseUrl();
        DesktopNotificationService::setIconFetcher([base](QUrl url, qint64 timeoutMs, QIODevice *sink) {
            return httpGet(QUrl(base + url.path()), timeoutMs, sink);
        });
        awaitOptions.idleRealMs = 50;
    }
    void TearDown() override {
        qunsetenv(ApiClient::kBaseUrlEnvVar);
        NotificationService::resetForTests();
        DesktopNotificationService::setIconFetcher({});
        DesktopNotificationService::setSurfaceHandler({});
        DesktopToasts::instance().resetForTests();
        service().resetForTests();
        daemon.reset();
        bus.reset();
        StoreTest::TearDown();
    }
    DesktopNotificationService &service() { return DesktopNotificationService::instance(); }
    void handle(const QVariantMap &f) { run(service().handleChannelFrame(f)); }

    test::FakeHttpServer server;
    std::unique_ptr<test::PrivateBus> bus;
    std::unique_ptr<test::FakeNotificationDaemon> daemon;
};

} // namespace

TEST_F(DesktopNotificationTest, AChannelFrameBecomesOneToastWithItsButtonsAndSender) {
    const QVariantMap data{{"senderName", " Ava "},
                           {"agentName", "Agent"},
                           {"interactive", actionsEnvelope({QVariantMap{{"id", "qr_yes"}, {"label", "Yes please"}},
                                                            QVariantMap{{"id", "reply_input"}, {"label", "Reply"}},
                                                            QVariantMap{{"id", "qr_no"}, {"label", "No"}}})}};
    handle(frame("f1", "  Hello  ", data));
    ASSERT_EQ(daemon->calls.size(), 1);
    const test::NotifyCall &call = daemon->calls.first();
    EXPECT_EQ(call.appName, "Quillmere");
    EXPECT_EQ(call.summary, "Hello");
    EXPECT_EQ(call.body, "The body\nAva");
    EXPECT_EQ(call.actions,
              (QStringList{"default", "", "qr_yes:f1", "Yes please", "qr_no:f1", "No", "reply_input:f1", "Reply"}));
    // No picture address: the mascot, from the person's own icon folder.
    const QString icon = QUrl(call.hints.value("image-path").toString()).toLocalFile();
    EXPECT_EQ(QFileInfo(icon).fileName(), "qm_assistant_icon.png");
    EXPECT_EQ(QFileInfo(icon).absolutePath(), QDir(DesktopNotificationService::iconFolder()).absolutePath());
    EXPECT_EQ(service().dataForToast("f1"), data);

    // The same id again (even with other text) is not shown; a blank title shows nothing
    // but its id is remembered.
    handle(frame("f1", "Changed"));
    handle(frame("f2", "   "));
    handle(frame("f2", "Now with a title"));
    EXPECT_EQ(daemon->calls.size(), 1);
    // A frame without an id is never de-duplicated and keeps no data and no buttons.
    handle(frame("", "No id", data));
    handle(frame("", "No id", data));
    ASSERT_EQ(daemon->calls.size(), 3);
    EXPECT_EQ(daemon->calls.last().actions, (QStringList{"default", ""}));
}

TEST_F(DesktopNotificationTest, SeenIdsAndKeptDataAreBounded) {
    for (int i = 0; i < 201; ++i)
        handle(frame(QString("id%1").arg(i), "T", {{"n", i}}));
    ASSERT_EQ(daemon->calls.size(), 201);
    EXPECT_FALSE(service().dataForToast("id150").has_value());
    EXPECT_TRUE(service().dataForToast("id151").has_value());
    EXPECT_TRUE(service().dataForToast("id200").has_value());
    // id0 was forgotten after 200 newer ids and shows again; id1 does not.
    handle(frame("id1", "T"));
    handle(frame("id0", "T"));
    EXPECT_EQ(daemon->calls.size(), 202);
}

TEST_F(DesktopNotificationTest, QuickReplyButtonsFollowTheEnvelope) {
    struct Case {
        const char *name;
        QString frameId;
        QVariant interactive;
        QStringList arguments;
    };
    const QString thirty(30, 'x');
    const Case cases[] = {
        {"no frame id", "", actionsEnvelope({QVariantMap{{"id", "a"}, {"label", "A"}}}), {}},
        {"three actions give two",
         "f",
         actionsEnvelope({QVariantMap{{"id", "a"}, {"label", "A"}}, QVariantMap{{"id", "b"}, {"label", "B"}},
                          QVariantMap{{"id", "c"}, {"label", "C"}},
                          QVariantMap{{"id", "reply_input"}, {"label", "R"}}}),
         {"a:f", "b:f", "reply_input:f"}},
        {"envelope as JSON text",
         "f",
         QString(R"({"actions":[{"id":"a","label":" A "},"junk",{"id":"","label":"x"}]})"),
         {"a:f"}},
        {"blank text", "f", QString("   "), {}},
        {"unreadable text", "f", QString("{not json"), {}},
    };
    for (const Case &c : cases) {
        const QList<ToastButton> buttons =
            DesktopNotificationService::quickReplyActions(c.frameId, QVariantMap{{"interactive", c.interactive}});
        QStringList arguments;
        for (const ToastButton &b : buttons)
            arguments << b.argument;
        EXPECT_EQ(arguments, c.arguments) << c.name;
    }
    const QList<ToastButton> cut = DesktopNotificationService::quickReplyActions(
        "f", QVariantMap{{"interactive", actionsEnvelope({QVariantMap{{"id", "a"}, {"label", thirty}}})}});
    ASSERT_EQ(cut.size(), 1);
    EXPECT_EQ(cut.first().label, QString(24, 'x'));
}

TEST_F(DesktopNotificationTest, LinkActionsAreTheFirstEntryOfTheirId) {
    const QVariantMap data{
        {"interactive",
         actionsEnvelope({QVariantMap{{"id", "open"}, {"route", "open_card"}},
                          QVariantMap{{"id", "site"}, {"type", "deeplink"}, {"url", "https://example.com/x"}},
                          QVariantMap{{"id", "late"}, {"label", "nothing"}},
                          QVariantMap{{"id", "late"}, {"type", "deeplink"}, {"url", "https://example.com/y"}}})}};
    EXPECT_EQ(DesktopNotificationService::linkActionFor("open:f", data)->value("route"), "open_card");
    EXPECT_EQ(DesktopNotificationService::linkActionFor("site:f", data)->value("url"), "https://example.com/x");
    EXPECT_FALSE(DesktopNotificationService::linkActionFor("late:f", data));
    EXPECT_FALSE(DesktopNotificationService::linkActionFor(":open", data));
    EXPECT_FALSE(DesktopNotificationService::linkActionFor("open", data));
    EXPECT_FALSE(DesktopNotificationService::linkActionFor("open:f", std::nullopt));
}

TEST_F(DesktopNotificationTest, ThinkingToastsAreShortSilentAndReplaceEachOther) {
    run(service().showThinking("", QString(120, 'a'), "  "));
    run(service().showThinking("", QString(121, 'b'), "Nova"));
    run(service().showThinking("", "   ", "Nova"));
    ASSERT_EQ(daemon->calls.size(), 2);
    EXPECT_EQ(daemon->calls.at(0).summary, "Companion");
    EXPECT_EQ(daemon->calls.at(0).body, QString(120, 'a'));
    EXPECT_EQ(daemon->calls.at(0).hints.value("suppress-sound"), true);
    EXPECT_EQ(daemon->calls.at(0).timeout, DesktopToasts::kShortMs);
    EXPECT_EQ(daemon->calls.at(1).summary, "Nova");
    EXPECT_EQ(daemon->calls.at(1).body, QString(117, 'b') + "…\nNova");
    EXPECT_EQ(daemon->calls.at(1).replacesId, daemon->calls.at(0).answeredId);
    EXPECT_EQ(service().nextToastId(), DesktopNotificationService::kFirstToastId);
}

TEST_F(DesktopNotificationTest, ADueCardHasDoneAndSnoozeAndItsPayload) {
    run(service().showLoopDue("You asked me to remind you.", "L7", "Water the plants"));
    ASSERT_EQ(daemon->calls.size(), 1);
    EXPECT_EQ(daemon->calls.first().summary, "⏰ Water the plants");
    EXPECT_EQ(daemon->calls.first().actions,
              (QStringList{"default", "", "loop_done:L7", "Done", "loop_snooze:L7", "In 1 hour"}));
    const std::optional<Toast> shown = DesktopToasts::instance().toastForServerId(daemon->calls.first().answeredId);
    ASSERT_TRUE(shown);
    const auto payload = json::decodeMap(shown->payload.value_or(QString()).toUtf8());
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->value("loop_id"), "L7");
    EXPECT_EQ(payload->value("route"), "today");
}

// A server that shows toasts without buttons (no "actions" capability) gets them
// without actions; it is asked once, and the window offers a reminder's buttons.
TEST_F(DesktopNotificationTest, AServerWithoutActionsGetsTheToastWithoutButtons) {
    QQuickItem overlay;
    QmToast::instance().attachOverlay(&overlay);
    QList<QVariantMap> inWindow;
    QObject::connect(&QmToast::instance(), &QmToast::shown, &overlay,
                     [&](QQuickItem *, const QVariantMap &entry) { inWindow << entry; });
    daemon->capabilities = {QStringLiteral("body")};
    run(service().showLoopDue("You asked me to remind you.", "L7", "Water the plants"));
    ASSERT_EQ(inWindow.size(), 1);
    // The window's fonts draw no alarm clock: its title is the reminder's words alone.
    EXPECT_EQ(inWindow.first().value("title"), "Water the plants");
    EXPECT_EQ(inWindow.first().value("actionLabel"), "Done");
    EXPECT_EQ(inWindow.first().value("secondActionLabel"), "In 1 hour");
    run(service().showLoopDue("You asked me to remind you.", "L8", "Stretch"));
    ASSERT_EQ(daemon->calls.size(), 2);
    EXPECT_TRUE(daemon->calls[0].actions.isEmpty());
    EXPECT_TRUE(daemon->calls[1].actions.isEmpty());
    EXPECT_EQ(DesktopToasts::instance().serverHasActions(), std::optional<bool>(false));
    EXPECT_EQ(daemon->capabilityQuestions, 1);
}

// A reminder that cannot be shown is not counted as shown: the scheduler hears of it
// (through the screens' reminder seam, too) and gives the occurrence back.
TEST_F(DesktopNotificationTest, AReminderThatCannotBeShownFails) {
    run(service().initialize());
    run(screens::showReminderToast("Stretch", "L8", "Stand up"));
    ASSERT_EQ(daemon->calls.size(), 1);
    EXPECT_EQ(daemon->calls.first().summary, "⏰ Stand up");

    daemon->refuse = true;
    EXPECT_ANY_THROW(run(service().showLoopDue("Stretch", "L8", "Stand up")));
    EXPECT_ANY_THROW(run(screens::showReminderToast("Stretch", "L8", "Stand up")));
    daemon.reset(); // nobody serves toasts at all
    EXPECT_ANY_THROW(run(screens::showReminderToast("Stretch", "L8", "Stand up")));
    // Other toasts are still only logged.
    EXPECT_NO_THROW(run(service().show("Hello", "there", std::nullopt, {})));
}

TEST_F(DesktopNotificationTest, ClicksComeBackAndReplyOpensTheInAppPrompt) {
    int surfaced = 0;
    DesktopNotificationService::setSurfaceHandler([&surfaced]() -> QCoro::Task<void> {
        ++surfaced;
        co_return;
    });
    QList<std::pair<QString, QVariantMap>> activations;
    QObject::connect(&DesktopToasts::instance(), &DesktopToasts::activated, &server,
                     [&](const QString &argument, const std::optional<QString> &, const QVariantMap &inputs) {
                         activations << std::make_pair(argument, inputs);
                     });
    run(service().initialize());
    const QVariantMap data{{"interactive", actionsEnvelope({QVariantMap{{"id", "qr_ok"}, {"label", "OK"}},
                                                            QVariantMap{{"id", "reply_input"}, {"label", "R"}}})}};
    handle(frame("f9", "Question", data));
    ASSERT_EQ(daemon->calls.size(), 1);
    const uint id = daemon->calls.first().answeredId;

    daemon->invoke(id, "qr_ok:f9");
    ASSERT_TRUE(test::waitUntil([&] { return activations.size() == 1; }));
    EXPECT_EQ(activations.first().first, "qr_ok:f9");
    // A pressed button takes its toast down, whether or not the server does so itself.
    ASSERT_TRUE(test::waitUntil([&] { return daemon->closed.size() == 1; }));
    EXPECT_EQ(daemon->closed.first(), id);

    // "Reply" asks for the prompt and brings the window forward; an empty reply sends nothing.
    daemon->invoke(id, "reply_input:f9");
    ASSERT_TRUE(test::waitUntil([] { return QuickReplyRequests::instance().isOpen(); }));
    EXPECT_EQ(QuickReplyRequests::instance().title(), "Question");
    EXPECT_EQ(QuickReplyRequests::instance().placeholder(), "Reply…");
    ASSERT_TRUE(test::waitUntil([&] { return surfaced == 1; }));
    EXPECT_FALSE(QuickReplyRequests::instance().send("   "));
    EXPECT_TRUE(QuickReplyRequests::instance().send("  on my way "));
    ASSERT_EQ(activations.size(), 2);
    EXPECT_EQ(activations.last().first, "reply_input:f9");
    EXPECT_EQ(activations.last().second, (QVariantMap{{"reply_input", "on my way"}}));
    EXPECT_FALSE(QuickReplyRequests::instance().isOpen());
    EXPECT_EQ(daemon->closed.size(), 1); // "Reply" leaves the toast for the answer

    // A click on the body brings the window forward and takes the toast down.
    daemon->invoke(id, "default");
    ASSERT_TRUE(test::waitUntil([&] { return surfaced == 2; }));
    ASSERT_TRUE(test::waitUntil([&] { return daemon->closed.size() == 2; }));
}

// A busy program can handle the server's ActionInvoked before the server's answer to
// Notify: the click is kept until the toast's id is known, then counts once. A click
// on another program's toast, with nothing of ours on its way, is not ours to keep.
TEST_F(DesktopNotificationTest, AClickHandledAheadOfTheToastsIdStillCounts) {
    QStringList activations;
    QObject::connect(
        &DesktopToasts::instance(), &DesktopToasts::activated, &server,
        [&](const QString &argument, const std::optional<QString> &, const QVariantMap &) { activations << argument; });
    daemon->pressBeforeAnswering = "loop_done:L9";
    run(service().showLoopDue("Stretch", "L9", "Stand up"));
    ASSERT_EQ(daemon->calls.size(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return !activations.isEmpty(); }));
    EXPECT_EQ(activations, QStringList{"loop_done:L9"});
    ASSERT_TRUE(test::waitUntil([&] { return daemon->closed.size() == 1; }));
    EXPECT_EQ(daemon->closed.first(), daemon->calls.first().answeredId);

    // Someone else's toast: dropped, and not played for a later toast of the same id.
    daemon->invoke(77, "loop_done:L9");
    EXPECT_FALSE(test::waitUntil([&] { return activations.size() > 1; }, 300));
    run(service().showLoopDue("Stretch", "L10", "Drink water"));
    EXPECT_FALSE(test::waitUntil([&] { return activations.size() > 1; }, 300));
    EXPECT_EQ(activations.size(), 1);
}

TEST_F(DesktopNotificationTest, AToastsButtonsReachTheNotificationServiceWithTheKeptData) {
    qputenv(ApiClient::kBaseUrlEnvVar, server.baseUrl().toUtf8());
    const QString uid = signIn("toast_buttons@example.com");
    server.route("POST", NotificationService::kActionPath).json(200, QVariantMap{}).json(200, QVariantMap{});
    run(service().initialize());
    const QVariantMap data{{"question_id", "q1"},
                           {"interactive", actionsEnvelope({QVariantMap{{"id", "ans_yes"}, {"label", "Yes"}},
                                                            QVariantMap{{"id", "reply_input"}, {"label", "R"}}})}};
    handle(frame("f10", "Question", data));
    ASSERT_EQ(daemon->calls.size(), 1);
    const uint id = daemon->calls.first().answeredId;

    daemon->invoke(id, "ans_yes:f10");
    ASSERT_TRUE(test::waitUntil([&] { return server.requestsTo(NotificationService::kActionPath).size() == 1; }));
    EXPECT_EQ(server.requestsTo(NotificationService::kActionPath).first().jsonMap(),
              (QVariantMap{{"notification_id", "f10"},
                           {"action_id", "ans_yes"},
                           {"user_id", uid},
                           {"question_id", "q1"},
                           {"action_label", "Yes"}}));
    // The quick reply's text goes with its report.
    daemon->invoke(id, "reply_input:f10");
    ASSERT_TRUE(test::waitUntil([] { return QuickReplyRequests::instance().isOpen(); }));
    EXPECT_TRUE(QuickReplyRequests::instance().send(" see you soon "));
    ASSERT_TRUE(test::waitUntil([&] { return server.requestsTo(NotificationService::kActionPath).size() == 2; }));
    EXPECT_EQ(server.requestsTo(NotificationService::kActionPath).last().jsonMap().value("input_text"), "see you soon");
}

TEST_F(DesktopNotificationTest, ALocalNoticeShowsAsAToastWhoseClickRoutesItsPayload) {
    run(service().initialize());
    auto nav = std::make_shared<test::RecordingNavigation>();
    NotificationService::setNavigation(nav);
    NotificationService::markStartupNavigationComplete();
    NotificationService::showTurnCompletedLocally("Tap to open it and answer again.", "c_41",
                                                  "Couldn't send your answer");
    ASSERT_TRUE(test::waitUntil([&] { return daemon->calls.size() == 1; }));
    EXPECT_EQ(daemon->calls.first().summary, "Couldn't send your answer");
    EXPECT_TRUE(daemon->calls.first().body.startsWith("Tap to open it and answer again."));
    daemon->invoke(daemon->calls.first().answeredId, "default");
    ASSERT_TRUE(test::waitUntil([&] { return nav->calls.contains("page:agent"); }));
    clock.advance(200);
    EXPECT_TRUE(nav->calls.contains("load:c_41")) << nav->calls.join(", ").toStdString();
}

TEST_F(DesktopNotificationTest, NoServerOrNoBusIsLoggedAndNeverThrown) {
    daemon->refuse = true;
    handle(frame("a", "Refused"));
    EXPECT_TRUE(daemon->calls.isEmpty());
    // The application's own list keeps what it put up, shown or not.
    ASSERT_FALSE(LocalNotifications::instance().active().isEmpty());
    EXPECT_EQ(LocalNotifications::instance().active().last().title, "Refused");
    daemon.reset(); // the server leaves the bus
    handle(frame("b", "Nobody listens"));
    DesktopToasts::instance().setBus(
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("nowhere")));
    handle(frame("c", "No bus"));
    run(service().showThinking("", "thinking", "Nova"));
    EXPECT_EQ(service().nextToastId(), DesktopNotificationService::kFirstToastId + 3);
}

TEST_F(DesktopNotificationTest, SenderPicturesArePrivateCappedAndNeverFollowAPlantedLink) {
    QByteArray png(1000, 'p');
    server.route("GET", "/a.png").respond(200, png, {{"Content-Type", "image/png"}});
    server.route("GET", "/huge.png").respond(200, QByteArray(DesktopNotificationService::kIconMaxBytes + 1, 'h'));
    server.route("GET", "/gone.png").respond(404, "no");

    // A link planted at the picture's name is replaced, and what it points at is untouched.
    const QString url = "https://pics.example/a.png";
    const QString name =
        "qm_assistant_" +
        QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex().left(16)) +
        ".png";
    ASSERT_TRUE(platform::makePrivateFolder(DesktopNotificationService::iconFolder()));
    const QString victim = QDir(dir.path()).filePath("victim.txt");
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    const QString target = QDir(DesktopNotificationService::iconFolder()).filePath(name);
    ASSERT_TRUE(QFile::link(victim, target));

    const QString file = run(service().assistantIconFile(url));
    EXPECT_EQ(file, target);
    EXPECT_FALSE(QFileInfo(file).isSymLink());
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), png);
    EXPECT_EQ(QFileInfo(file).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    EXPECT_EQ(QFileInfo(DesktopNotificationService::iconFolder()).permissions() &
                  (QFileDevice::ExeGroup | QFileDevice::ExeOther | QFileDevice::ReadOther),
              0);
    QFile kept(victim);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "keep me");
    // Known and still there: not fetched again.
    EXPECT_EQ(run(service().assistantIconFile(url)), file);
    EXPECT_EQ(server.requestsTo("/a.png").size(), 1);

    // Too large, not found, or not https: the mascot, and nothing else is written.
    const QString mascot = service().mascotFile();
    ASSERT_FALSE(mascot.isEmpty());
    EXPECT_EQ(run(service().assistantIconFile("https://pics.example/huge.png")), mascot);
    EXPECT_EQ(run(service().assistantIconFile("https://pics.example/gone.png")), mascot);
    EXPECT_EQ(run(service().assistantIconFile(server.baseUrl() + "/a.png")), mascot);
    EXPECT_EQ(server.requestsTo("/a.png").size(), 1);
    const QStringList files = QDir(DesktopNotificationService::iconFolder()).entryList(QDir::Files);
    EXPECT_EQ(files, (QStringList{name, "qm_assistant_icon.png"}));
}

TEST(DesktopNotificationNavigationTest, AfterNextFrameRunsOnceTheWindowHasDrawnItsNextFrame) {
    test::QmlHarness harness;
    harness.loadInline("import QtQuick\nRectangle { width: 120; height: 80; color: 'white' }");
    ASSERT_TRUE(harness.waitForRendering());
    int swaps = 0;
    QObject::connect(harness.window(), &QQuickWindow::frameSwapped, harness.window(), [&swaps] { ++swaps; });
    DesktopNotificationNavigation navigation;
    int ran = 0;
    int swapsSeen = -1;
    navigation.afterNextFrame([&] {
        ++ran;
        swapsSeen = swaps;
    });
    EXPECT_EQ(ran, 0) << "not before the frame";
    ASSERT_TRUE(harness.waitUntil([&] { return ran == 1; }, 10000));
    EXPECT_GE(swapsSeen, 1) << "a frame was swapped in first";
    harness.window()->update();
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_EQ(ran, 1) << "once only";
}

// Without the agent chat controller the history is still refreshed: the stored
// conversation list is read again, forced, into the person's local copy.
class DesktopNotificationNavigationStoreTest : public test::StoreTest {
protected:
    // Stores of the case's own: the list a round before stored is not there to find.
    test::FreshPlatform fresh;
};

TEST_F(DesktopNotificationNavigationStoreTest, WithoutTheChatControllerTheStoredListIsRefreshed) {
    const QString uid = signIn("history_refresh@example.com");
    const QDateTime at = clock.now();
    run(platform::Platform::instance().documents().set(
        platform::DocumentStore::doc(QStringLiteral("users/%1/conversations/chat_h1").arg(uid)),
        QVariantMap{{"id", "chat_h1"},
                    {"title", "A thread"},
                    {"createdAt", at.addSecs(-60)},
                    {"updatedAt", at},
                    {"messageCount", 1},
                    {"visible", true}}));
    // None registered for the case (one an earlier case left is put back after).
    ScopedService<SearchAgentController> noChat;
    ASSERT_FALSE(Services::instance().tryFind<SearchAgentController>());
    auto &prefs = platform::Platform::instance().preferences();
    ASSERT_FALSE(prefs.containsKey(AgentChatListService::cacheKey(uid)));
    DesktopNotificationNavigation navigation;
    run(navigation.refreshChatHistory());
    EXPECT_TRUE(prefs.containsKey(AgentChatListService::cacheKey(uid)));
    AgentChatListService::resetForTests();
}

namespace desktop_notification_navigation_test {

using test::RecordingLinkNavigator;

TEST(DesktopNotificationNavigationTest, AStoryNotificationOpensItsChatOnTheStoryScreen) {
    RecordingLinkNavigator navigator;
    AppLinkService::instance().setNavigator(&navigator);
    DesktopNotificationNavigation navigation;
    EXPECT_TRUE(navigation.openStory("character", "c1", "conv9"));
    EXPECT_TRUE(navigation.openStory("scenario", "s2", ""));
    AppLinkService::instance().setNavigator(nullptr);
    ASSERT_EQ(navigator.requests.size(), 2);
    EXPECT_EQ(navigator.requests[0].target, "StoryScreen");
    EXPECT_EQ(navigator.requests[0].arguments, (QVariantMap{{"characterId", "c1"}, {"conversationId", "conv9"}}));
    EXPECT_EQ(navigator.requests[1].arguments, (QVariantMap{{"scenarioId", "s2"}}));
    // Without a navigator nothing opens, and the routing falls back to the journal.
    EXPECT_FALSE(navigation.openStory("character", "c1", ""));
}

} // namespace desktop_notification_navigation_test
