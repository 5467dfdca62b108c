// The companion and the night shift in the real program: this computer takes the
// companion lease, the first look delivers the scripted model's words as a toast on
// the desktop's notification server, a click on the toast opens the companion
// conversation with the message, a forced night shows "While you slept" above it, the
// person's reply from the toast lands in that conversation, the reply wakes the next
// look, which finds the day's budget spent, and the Notifications page lists the
// message as replied to (the fixture: main_road_fixture.h).
#include "main_road_fixture.h"

#include "support/fake_idle_monitor.h"
#include "support/fake_notification_daemon.h"
#include "support/private_bus.h"

namespace {

using qm::test::RecordedRequest;
using qm::test::Response;
using qm::test::Script;
using qm::test::signUpAndFirstRun;
using qm::test::scenario::streamedAnswer;

class CompanionScenario : public qm::test::scenario::ScenarioTest {
protected:
    // The names of the tools a model call offers.
    static QStringList toolsOf(const RecordedRequest &request) {
        QStringList names;
        for (const QVariant &tool : request.jsonMap().value("tools").toList())
            names << tool.toMap().value("function").toMap().value("name").toString();
        return names;
    }
    // The words of every message of a model call.
    static QString allText(const RecordedRequest &request) {
        QStringList texts;
        for (const QVariant &message : request.jsonMap().value("messages").toList())
            texts << message.toMap().value("content").toString();
        return texts.join('\n');
    }
    // companion.log in the log folder: the program gets this home as HOME and no
    // XDG_STATE_HOME, so the log folder is .local/state/quillmere in it.
    QString companionLog() const {
        return readText(QDir(m_home.path()).filePath(QStringLiteral(".local/state/quillmere/companion.log")));
    }
};

const QString kWords = QStringLiteral("You have been at it for a while. A short walk before the next call?");

// The toast's reply button ("reply_input:<id>") opens the in-app prompt, where the
// person types the answer.
TEST_F(CompanionScenario, TheFirstLookArrivesAsAToastItsReplyGoesOutAndTheNightShowsAboveTheConversation) {
    if (!qm::test::PrivateBus::available())
        GTEST_SKIP() << "dbus-daemon is not installed";
    qm::test::PrivateBus bus;
    ASSERT_TRUE(bus.isUp());
    qm::test::FakeNotificationDaemon daemon(bus.connect(QStringLiteral("notifications")));
    ASSERT_TRUE(daemon.published());
    qm::test::FakeIdleMonitor idle(bus.connect(QStringLiteral("idle")), QStringLiteral("org.gnome.Mutter.IdleMonitor"),
                                   QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"),
                                   QStringLiteral("org.gnome.Mutter.IdleMonitor"), QStringLiteral("GetIdletime"), 0);
    ASSERT_TRUE(idle.publish());
    m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    m_env.insert(QStringLiteral("QM_NIGHT_SHIFT_NOW"), QStringLiteral("1"));
    // The companion's own intervals (a look a minute after the lease, five minutes
    // between looks) run five times faster here.
    m_env.insert(QStringLiteral("QM_SCENARIO_PACE"), QStringLiteral("5"));

    int companionTurns = 0;
    int nightTurns = 0;
    m_answer = [&](const RecordedRequest &request) {
        // The night is offered web_search; every other call here is the companion's look.
        const QStringList tools = toolsOf(request);
        if (tools.contains("web_search") || allText(request).contains("web_search")) {
            ++nightTurns;
            const QVariantMap night{
                {"items", QVariantList{QVariantMap{{"title", "The river path reopens on Monday"},
                                                   {"line", "The council finished the repairs early."}}}},
                {"skipped", ""}};
            return streamedAnswer({QString::fromUtf8(qm::json::encode(night))});
        }
        ++companionTurns;
        const QVariantMap decision{{"should_send", true},
                                   {"title", "A short walk?"},
                                   {"body", kWords},
                                   {"reason", "a long stretch at the desk"}};
        return streamedAnswer({QString::fromUtf8(qm::json::encode(decision))});
    };

    const QString opened = QDir(m_home.path()).filePath("toast-opened");
    const QString replied = QDir(m_home.path()).filePath("reply-pressed");
    const QString budget = QDir(m_home.path()).filePath("budget-spent");
    Script s = signUpAndFirstRun();
    s.see("#composer_field").shot("05-workspace");
    // The test clicks the toast (below): the companion conversation opens with the message.
    s.exists(opened, 400000).see(kWords, 30000).shot("06-toast-opened");
    // The night ran 30 s after the sign-in: its report sits above the companion conversation.
    s.see("While you slept", 90000).shot("07-while-you-slept");
    // Then the test presses the toast's Reply: the program asks for the words.
    s.exists(replied, 60000).see("#quickReplyField").shot("08-quick-reply");
    s.click("#quickReplyField").type("Good idea, I will go now").click("#quickReplySend");
    s.gone("#quickReplyField").see("Good idea, I will go now", 30000).see(kWords).shot("09-reply-in-thread");
    s.exists(budget, 480000);
    // The Notifications page lists the message, answered.
    s.click("Notifications").see("A short walk", 30000).see(kWords).see("Replied").shot("10-notifications");
    std::unique_ptr<QProcess> program = launch(QStringLiteral("companion"), s);
    const QString out = QDir(m_artefacts).filePath("companion");
    const auto stepsSay = [&](const QString &words) {
        return readText(QDir(out).filePath("steps.log")).contains(words);
    };

    const auto toastWithWords = [&]() -> std::optional<qm::test::NotifyCall> {
        for (const qm::test::NotifyCall &call : daemon.calls)
            if (call.body.contains("A short walk before the next call"))
                return call;
        return std::nullopt;
    };
    const bool toasted =
        qm::test::waitUntil([&] { return toastWithWords() || program->state() == QProcess::NotRunning; }, 400000);
    ASSERT_TRUE(toasted && toastWithWords())
        << "no toast\n"
        << qPrintable(companionLog()) << qPrintable(readText(QDir(out).filePath("steps.log")));
    // This computer is the companion: the log names its host and the lease it holds.
    const QString firstLog = companionLog();
    EXPECT_TRUE(firstLog.contains("host linux-")) << qPrintable(firstLog);
    EXPECT_TRUE(firstLog.contains("lease HELD")) << qPrintable(firstLog);
    EXPECT_LT(firstLog.indexOf("lease HELD"), firstLog.indexOf("thinking")) << qPrintable(firstLog);
    const qm::test::NotifyCall toast = *toastWithWords();
    QString replyKey;
    for (qsizetype i = 0; i + 1 < toast.actions.size(); i += 2)
        if (toast.actions[i].startsWith("reply_input:"))
            replyKey = toast.actions[i];
    ASSERT_FALSE(replyKey.isEmpty()) << qPrintable(toast.actions.join(", "));
    ASSERT_TRUE(toast.actions.contains("default")) << qPrintable(toast.actions.join(", "));

    // A click on the toast's body opens the conversation, once the person is on the
    // workspace: the look can come while the first run's questions are still on screen,
    // and a click then would take them away from under the script.
    ASSERT_TRUE(qm::test::waitUntil(
        [&] { return stepsSay("05-workspace") || program->state() == QProcess::NotRunning; }, 200000))
        << qPrintable(readText(QDir(out).filePath("steps.log")));
    daemon.invoke(toast.answeredId, QStringLiteral("default"));
    QFile(opened).open(QIODevice::WriteOnly);
    const bool shown = qm::test::waitUntil(
        [&] { return stepsSay("07-while-you-slept") || program->state() == QProcess::NotRunning; }, 200000);
    ASSERT_TRUE(shown && program->state() == QProcess::Running)
        << qPrintable(readText(QDir(out).filePath("steps.log"))) << "\n--- on the screen ---\n"
        << qPrintable(readText(QDir(out).filePath("failure.txt"))) << qPrintable(companionLog());
    daemon.invoke(toast.answeredId, replyKey);
    QFile(replied).open(QIODevice::WriteOnly);

    // The reply wakes the next look once five minutes (of the program's clock) have
    // passed since the first.
    const bool spent = qm::test::waitUntil(
        [&] { return companionLog().contains("budget spent (1/1)") || program->state() == QProcess::NotRunning; },
        480000);
    EXPECT_TRUE(spent && companionLog().contains("budget spent (1/1)")) << qPrintable(companionLog());
    QFile(budget).open(QIODevice::WriteOnly);

    const bool ended = qm::test::waitUntil([&] { return program->state() == QProcess::NotRunning; }, 120000);
    if (!ended)
        program->kill();
    EXPECT_TRUE(ended && program->exitCode() == 0)
        << qPrintable(readText(QDir(out).filePath("steps.log"))) << "\n--- on the screen ---\n"
        << qPrintable(readText(QDir(out).filePath("failure.txt")));
    EXPECT_EQ(companionTurns, 1) << "the second look found the budget spent";
    // The scripted night answers at once, without searching: one model call, and one
    // more for a night begun in the sign-up's first session whose record was refused
    // when that session signed out before the address was verified, unless the sign-out
    // came first and refused its model call too (its line then says how it ended).
    const QString log = companionLog();
    int refused = 0;
    int refusedAfterItsTurn = 0;
    for (const QString &line : log.split(u'\n')) {
        if (!line.contains(QStringLiteral("night: stored HTTP 401")))
            continue;
        ++refused;
        if (!line.contains(QStringLiteral("; ended: ")))
            ++refusedAfterItsTurn;
    }
    EXPECT_LE(refused, 1) << qPrintable(log);
    EXPECT_EQ(nightTurns, 1 + refusedAfterItsTurn) << qPrintable(log);
    EXPECT_EQ(log.count(QStringLiteral("night: stored HTTP 200")), 1) << qPrintable(log);
}

} // namespace
