// A chat between two people's avatars in the real program: a second person ("Bo", an
// account of their own) writes to the new user's avatar through the embedded backend;
// the message arrives as a toast on the desktop's notification server, a click on the
// toast opens the chat, the user's answer shows at once and once only, Messages lists
// the chat with its last words and time beside the user's story with a character (one
// turn told by the scripted model), and the chat deleted there stays gone, the story
// listed, when the program starts again on the same home (the fixture:
// main_road_fixture.h).
#include "main_road_fixture.h"

#include "support/fake_notification_daemon.h"
#include "support/private_bus.h"

namespace {

using qm::test::Script;
using qm::test::signUpAndFirstRun;

class MessagesScenario : public qm::test::scenario::ScenarioTest {};

const QString kBoWords = QStringLiteral("Are you free for a walk by the river later?");
const QString kCharacter = QStringLiteral("Captain Reed");
const QString kStoryMove = QStringLiteral("I step onto the deck.");
const QString kStoryBeat = QStringLiteral("The deck sways under your boots as the harbour lights fall behind.");

// The storyteller's two calls of a story turn: the beat (streamed) and the next moves
// (one JSON answer). Every other call is unscripted.
qm::test::Response storyteller(const qm::test::RecordedRequest &request) {
    const QVariantMap body = request.jsonMap();
    const QVariantList messages = body.value("messages").toList();
    const QString system = messages.isEmpty() ? QString() : messages.first().toMap().value("content").toString();
    if (system.contains("Write the next beat of an interactive story"))
        return qm::test::scenario::streamedAnswer(
            {"The deck sways under your boots ", "as the harbour lights fall behind."});
    if (system.contains("You offer the next moves of an interactive story")) {
        const QString moves = R"({"score": 0.5, "choices": [{"energy": "heart", "text": "Greet the crew"},)"
                              R"( {"energy": "mind", "text": "Study the chart"}]})";
        return qm::test::Response::json(
            200,
            QVariantMap{{"choices",
                         QVariantList{QVariantMap{{"index", 0},
                                                  {"message", QVariantMap{{"role", "assistant"}, {"content", moves}}},
                                                  {"finish_reason", "stop"}}}}});
    }
    return qm::test::scenario::unscripted();
}

TEST_F(MessagesScenario, AMessageFromAnotherAvatarToastsOpensItsChatIsAnsweredListedAndDeletedForGood) {
    if (!qm::test::PrivateBus::available())
        GTEST_SKIP() << "dbus-daemon is not installed";
    qm::test::PrivateBus bus;
    ASSERT_TRUE(bus.isUp());
    qm::test::FakeNotificationDaemon daemon(bus.connect(QStringLiteral("notifications")));
    ASSERT_TRUE(daemon.published());
    m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());

    m_answer = storyteller;

    const QString opened = QDir(m_home.path()).filePath("toast-opened");
    Script s = signUpAndFirstRun();
    s.see("#composer_field").shot("05-workspace");
    // A story played before Bo writes, so Bo's chat is the newer one.
    s.story(kCharacter, kStoryMove);
    s.peer(kBoWords);
    // The test clicks the toast (below): the chat with Bo opens on the message.
    s.exists(opened, 60000).see(kBoWords, 30000).see("#chatInputField").within("#chatAppBar", "Bo");
    s.idle(800).shot("06-toast-opened");
    s.click("#chatInputField").type("hi").click("#chatSendButton");
    s.see("hi", 1500).count("hi", 1, 4000).shot("07-hi-sent");
    s.click("#railItem_messages").see("#logViewCard_0", 30000).within("#logViewCard_0", "Bo");
    s.within("#logViewCard_0", "hi").see("#logViewCardTime");
    s.see("#logViewCard_1", 30000).within("#logViewCard_1", kCharacter).idle(800).shot("08-messages");
    // The workspace under the closed chat is back in full, not left part faded.
    s.opaque("#logViewTitle");
    // Deleted through its actions and the confirmation.
    s.hold("#logViewCard_0").see("#logViewDeleteAction").shot("09-actions").click("#logViewDeleteAction");
    s.see("Delete chat?").shot("10-confirm").click("#logViewDeleteYes");
    s.gone("#logViewCard_1", 10000).within("#logViewCard_0", kCharacter).shot("11-deleted");
    std::unique_ptr<QProcess> program = launch(QStringLiteral("message-from-bo"), s);

    // The toast carries Bo's words; a click on its body opens the chat.
    const auto toastWithWords = [&]() -> std::optional<qm::test::NotifyCall> {
        for (const qm::test::NotifyCall &call : daemon.calls)
            if (call.body.contains(kBoWords) || call.summary.contains(kBoWords))
                return call;
        return std::nullopt;
    };
    const QString out = QDir(m_artefacts).filePath("message-from-bo");
    const bool toasted =
        qm::test::waitUntil([&] { return toastWithWords() || program->state() == QProcess::NotRunning; }, 300000);
    if (!toasted || !toastWithWords()) {
        program->kill();
        program->waitForFinished(5000);
    }
    ASSERT_TRUE(toasted && toastWithWords()) << "no toast\n"
                                             << qPrintable(readText(QDir(out).filePath("steps.log")))
                                             << qPrintable(readText(QDir(out).filePath("failure.txt")));
    const qm::test::NotifyCall toast = *toastWithWords();
    EXPECT_TRUE(toast.summary.contains("Bo")) << qPrintable(toast.summary);
    ASSERT_TRUE(toast.actions.contains("default")) << qPrintable(toast.actions.join(", "));
    daemon.invoke(toast.answeredId, QStringLiteral("default"));
    QFile(opened).open(QIODevice::WriteOnly);
    const Outcome first = finish(QStringLiteral("message-from-bo"), *program, 0, 240000);
    EXPECT_PLAYED(first);

    // Started again on the same home: the chat is still gone from Messages.
    Script again;
    again.see("#railItem_messages", 30000).click("#railItem_messages").see("#logViewCard_0", 30000);
    again.within("#logViewCard_0", kCharacter).idle(2000).gone("#logViewCard_1", 0).opaque("#logViewTitle");
    again.shot("01-after-restart");
    const Outcome restarted = play(QStringLiteral("restart"), again, true);
    EXPECT_PLAYED(restarted);
}

} // namespace
