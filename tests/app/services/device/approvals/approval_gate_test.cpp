#include "services/device/approvals/approval_gate.h"

#include "app/services/device/approvals/approval_test_support.h"
#include "services/device/approvals/user_folders.h"
#include "services/device/tool_cancel.h"
#include "support/fake_http_server.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace qm;
using qm::test::ApprovalStoreTest;

namespace {

ApprovalFacts factsOf(ApprovalClass cls, const QString &what, const QString &target = {},
                      std::optional<QString> rememberNote = std::nullopt) {
    ApprovalFacts facts;
    facts.approvalClass = cls;
    facts.what = what;
    facts.target = target;
    facts.rememberNote = rememberNote;
    return facts;
}

ApprovalRun attendedRun() {
    ApprovalRun run;
    run.attended = true;
    run.personsMessages = {"tidy my notes"};
    run.conversationId = QString("conv-1");
    return run;
}

class GateTest : public ApprovalStoreTest {
protected:
    void SetUp() override {
        ApprovalStoreTest::SetUp();
        setMode(ApprovalMode::ask);
    }

    void setMode(ApprovalMode mode) { run(DevicePolicy::instance().setApprovalMode(mode)); }

    GateOutcome check(const ApprovalFacts &facts, const ApprovalRun &run, GateOptions options = {},
                      const QString &kind = "shell", RunContext ctx = {}, int idleRealMs = 0) {
        auto asked = options.onAsked;
        options.onAsked = [this, asked](const ApprovalRequest &request) {
            requests.append(request);
            askedAtMs = clock.elapsedMs();
            if (asked)
                asked(request);
        };
        return this->run(ApprovalGate::check(facts, run, kind, ctx, options), idleRealMs);
    }

    // Answers each card from the other device `afterMs` after it is raised.
    GateOptions answeredBy(qint64 afterMs, bool approved, bool always = false) {
        GateOptions options;
        options.onAsked = [this, afterMs, approved, always](const ApprovalRequest &request) {
            answerLater(request.id, afterMs, approved, always);
        };
        return options;
    }

    QList<ApprovalRequest> requests;
    qint64 askedAtMs = -1;
};

} // namespace

// ---------------------------------------------------------------------------------
// Deciding before anybody is asked

TEST_F(GateTest, AutomaticModeRunsSystemActionsUnlessForcedToAsk) {
    setMode(ApprovalMode::automatic);
    const ApprovalFacts facts = factsOf(ApprovalClass::system, "Restart a system service", "systemctl restart cups");

    const GateOutcome ran = check(facts, attendedRun());
    EXPECT_TRUE(ran.allowed);
    EXPECT_FALSE(ran.answer.has_value());
    EXPECT_TRUE(ran.reason.isEmpty());
    EXPECT_TRUE(requests.isEmpty());
    EXPECT_EQ(cardCount(), 0);

    GateOptions forced = answeredBy(1'000, true);
    forced.forceAsk = true;
    const GateOutcome asked = check(facts, attendedRun(), forced);
    EXPECT_TRUE(asked.allowed);
    EXPECT_EQ(asked.answer, ApprovalAnswer::allowed);
    EXPECT_EQ(requests.size(), 1);
}

TEST_F(GateTest, AlreadyAskedRunsAQuestionButNeverARefusal) {
    GateOptions options;
    options.alreadyAsked = true;
    const GateOutcome question =
        check(factsOf(ApprovalClass::removeOutside, "Delete a file", "rm ~/a.txt"), attendedRun(), options);
    EXPECT_TRUE(question.allowed);
    EXPECT_FALSE(question.answer.has_value());
    EXPECT_TRUE(requests.isEmpty());

    ApprovalFacts never = factsOf(ApprovalClass::forbidden, "Format a drive", "mkfs /dev/sda");
    never.reason = "Quillmere will not do that: it would erase a whole drive.";
    const GateOutcome refused = check(never, attendedRun(), options);
    EXPECT_FALSE(refused.allowed);
    EXPECT_TRUE(refused.refused);
    EXPECT_FALSE(refused.answer.has_value());
    EXPECT_EQ(refused.reason, never.reason);
    EXPECT_EQ(cardCount(), 0);
    const QVariantMap result = refused.toToolResult();
    EXPECT_EQ(result.value("ok"), false);
    EXPECT_EQ(result.value("refused"), true);
    EXPECT_EQ(result.value("error"), never.reason);
    EXPECT_EQ(result.value("note"), "Do not try to achieve this another way. Tell the user what you were asked to do "
                                    "and that Quillmere refused it.");
}

// ---------------------------------------------------------------------------------
// Cards on the store, answered on another device

TEST_F(GateTest, CardIsRaisedAnsweredElsewhereAndReleased) {
    ApprovalRun runInfo = attendedRun();
    runInfo.agentId = QString("agent-7");
    const ApprovalFacts facts =
        factsOf(ApprovalClass::editOutside, "Change a file", "/home/ann/notes/todo.txt", QString("/home/ann/notes"));
    QVariantMap seen;
    GateOptions options = answeredBy(20'000, true);
    auto answer = options.onAsked;
    options.onAsked = [&](const ApprovalRequest &request) {
        answer(request);
        // The card is on the store before anybody answers.
        Clock::instance().schedule(1'000, [this, &seen, id = request.id] { spawn(readCardInto(id, &seen)); });
    };
    const GateOutcome outcome = check(facts, runInfo, options);

    ASSERT_EQ(requests.size(), 1);
    const ApprovalRequest &request = requests.first();
    EXPECT_TRUE(QRegularExpression("^shell_\\d{16}$").match(request.id).hasMatch()) << request.id.toStdString();
    EXPECT_TRUE(outcome.allowed);
    EXPECT_EQ(outcome.answer, ApprovalAnswer::allowed);
    EXPECT_EQ(outcome.approvalId, request.id);
    EXPECT_EQ(outcome.reason, request.reason);
    EXPECT_FALSE(outcome.reason.isEmpty());
    EXPECT_GE(clock.elapsedMs() - askedAtMs, 20'000);
    EXPECT_LT(clock.elapsedMs() - askedAtMs, 30'000);

    EXPECT_EQ(seen.value("status"), "pending_approval");
    EXPECT_EQ(seen.value("action"), "Change a file");
    EXPECT_EQ(seen.value("detail"), "Change a file\n\n/home/ann/notes/todo.txt\n\n" + request.reason);
    EXPECT_EQ(seen.value("url"), "shell://local");
    EXPECT_EQ(seen.value("runId"), request.id);
    EXPECT_EQ(seen.value("agentId"), "agent-7");
    EXPECT_EQ(seen.value("conversationId"), "conv-1");
    EXPECT_EQ(seen.value("attended"), true);
    EXPECT_EQ(seen.value("what"), "Change a file");
    EXPECT_EQ(seen.value("target"), "/home/ann/notes/todo.txt");
    EXPECT_EQ(seen.value("reason"), request.reason);
    EXPECT_EQ(seen.value("rememberLabel"), "Always allow in this folder");
    EXPECT_EQ(seen.value("rememberNote"), "/home/ann/notes");

    const QVariantMap after = card(request.id);
    EXPECT_EQ(after.value("status"), "approved");
    EXPECT_TRUE(after.value("releasedAt").toDateTime().isValid());
    EXPECT_FALSE(BrowserApprovalService::instance().isWatching(request.id));
}

TEST_F(GateTest, DeniedElsewhereIsDenied) {
    const ApprovalFacts facts = factsOf(ApprovalClass::system, "Restart a system service", "systemctl restart cups");
    const GateOutcome outcome = check(facts, attendedRun(), answeredBy(5'000, false), "python");
    EXPECT_FALSE(outcome.allowed);
    EXPECT_EQ(outcome.answer, ApprovalAnswer::denied);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests.first().id.startsWith("python_"));
    EXPECT_EQ(card(requests.first().id).value("status"), "denied");
    const QVariantMap result = outcome.toToolResult();
    EXPECT_EQ(result, (QVariantMap{{"ok", false},
                                   {"approval", "denied"},
                                   {"error", "The user did not approve this (Restart a system service). Do not retry "
                                             "it or work around it \u2014 ask them what they want instead."}}));
}

TEST_F(GateTest, NoAnswerTimesOutAfterFiveMinutesAndClosesTheCard) {
    const ApprovalFacts facts = factsOf(ApprovalClass::install, "Install a program", "pip install numpy");
    const GateOutcome outcome = check(facts, attendedRun());
    EXPECT_FALSE(outcome.allowed);
    EXPECT_EQ(outcome.answer, ApprovalAnswer::timedOut);
    EXPECT_GE(clock.elapsedMs() - askedAtMs, 300'000);
    EXPECT_LT(clock.elapsedMs() - askedAtMs, 301'000);
    const QVariantMap closed = card(requests.first().id);
    EXPECT_EQ(closed.value("status"), "expired");
    EXPECT_TRUE(closed.value("expiredAt").toDateTime().isValid());
    EXPECT_FALSE(closed.contains("closedReason"));
    EXPECT_FALSE(closed.contains("closedAt"));
    EXPECT_EQ(outcome.toToolResult(),
              (QVariantMap{{"ok", false},
                           {"approval", "timed_out"},
                           {"error", "Nobody answered the approval for this (Install a program), so it did not run. "
                                     "Tell the user it is waiting on them; do not retry it or work around it."}}));
}

// The first of answer, stop and time-out ends the wait; what comes later is ignored.
TEST_F(GateTest, TheFirstOfAnswerStopAndTimeOutWins) {
    struct Case {
        const char *name;
        qint64 answerAtMs; // -1: never
        qint64 stopAtMs;   // -1: never
        qint64 timeoutMs;
        ApprovalAnswer expected;
        const char *status;
    };
    const Case cases[] = {
        {"answer before stop", 10'000, 20'000, 60'000, ApprovalAnswer::allowed, "approved"},
        {"stop before answer", 20'000, 10'000, 60'000, ApprovalAnswer::stopped, "expired"},
        {"time-out before answer", 61'000, -1, 60'000, ApprovalAnswer::timedOut, "expired"},
        {"time-out before stop", -1, 61'000, 60'000, ApprovalAnswer::timedOut, "expired"},
        {"answer just before time-out", 58'000, -1, 60'000, ApprovalAnswer::allowed, "approved"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        requests.clear();
        RunContext turn;
        auto step = StepCancelToken::create();
        const RunContext ctx = bindToolCancel(turn, step);
        GateOptions options = c.answerAtMs >= 0 ? answeredBy(c.answerAtMs, true) : GateOptions{};
        options.timeoutMs = c.timeoutMs;
        if (c.stopAtMs >= 0)
            clock.schedule(c.stopAtMs, [step] { step->cancel(); });
        const GateOutcome outcome = check(factsOf(ApprovalClass::system, "Change a system setting", "sysctl -w x=1"),
                                          attendedRun(), options, "shell", ctx);
        EXPECT_EQ(outcome.answer, c.expected);
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(card(requests.first().id).value("status"), c.status);
    }
}

TEST_F(GateTest, StoppingTheStepWhileTheCardWaitsWithdrawsIt) {
    RunContext turn;
    auto step = StepCancelToken::create();
    const RunContext ctx = bindToolCancel(turn, step);
    int honouredWhileWaiting = -1;
    clock.schedule(5'000, [&] {
        honouredWhileWaiting = step->honourCount();
        step->cancel();
    });
    const GateOutcome outcome = check(factsOf(ApprovalClass::secretRead, "Read a saved password", "~/.ssh/id_rsa"),
                                      attendedRun(), {}, "shell", ctx);
    EXPECT_EQ(honouredWhileWaiting, 1) << "the step offers a stop of its own while the card waits";
    EXPECT_EQ(step->honourCount(), 0) << "released afterwards";
    EXPECT_FALSE(outcome.allowed);
    EXPECT_EQ(outcome.answer, ApprovalAnswer::stopped);
    EXPECT_LT(clock.elapsedMs() - askedAtMs, 6'000);

    const QVariantMap withdrawn = card(requests.first().id);
    EXPECT_EQ(withdrawn.value("status"), "expired");
    EXPECT_EQ(withdrawn.value("closedReason"), "stopped");
    EXPECT_TRUE(QDateTime::fromString(withdrawn.value("closedAt").toString(), Qt::ISODateWithMs).isValid());

    QVariantMap expected = stoppedToolResult();
    expected.insert("approval", "stopped");
    EXPECT_EQ(outcome.toToolResult(), expected);
}

TEST_F(GateTest, AStepAlreadyStoppedIsNeverAsked) {
    RunContext turn;
    auto step = StepCancelToken::create();
    const RunContext ctx = bindToolCancel(turn, step);
    step->cancel();
    const GateOutcome outcome =
        check(factsOf(ApprovalClass::system, "Change a system setting"), attendedRun(), {}, "shell", ctx);
    EXPECT_EQ(outcome.answer, ApprovalAnswer::stopped);
    EXPECT_FALSE(outcome.reason.isEmpty());
    EXPECT_TRUE(requests.isEmpty());
    EXPECT_EQ(cardCount(), 0);
}

TEST_F(GateTest, NoCardCanBeStoredIsUnreachableAtOnce) {
    const ApprovalFacts facts = factsOf(ApprovalClass::system, "Change a system setting", "sysctl -w x=1");
    const QString unreachable = "This needs a person to approve it (Change a system setting), and no device could be "
                                "reached to ask. Tell the user to open Quillmere on their phone or computer and try "
                                "again \u2014 do NOT look for another way to do it.";

    // A write failure: the store is closed.
    const qint64 start = clock.elapsedMs();
    run(platform::Platform::instance().documents().terminate());
    const GateOutcome failed = check(facts, attendedRun());
    EXPECT_EQ(failed.answer, ApprovalAnswer::unreachable);
    EXPECT_LT(clock.elapsedMs() - start, 1'000) << "no waiting for the time-out";
    EXPECT_EQ(failed.toToolResult(), (QVariantMap{{"ok", false}, {"approval", "unreachable"}, {"error", unreachable}}));

    // Nobody is signed in.
    platform::Platform::instance().reset();
    signOut();
    const GateOutcome signedOut = check(facts, attendedRun());
    EXPECT_EQ(signedOut.answer, ApprovalAnswer::unreachable);
    EXPECT_LT(clock.elapsedMs() - start, 1'000);
}

TEST_F(GateTest, AnUnattendedAskNeedsAPushThatReachedADevice) {
    test::FakeHttpServer backend;
    qputenv("QUILLMERE_API_BASE_URL", backend.baseUrl().toUtf8());
    backend.route("POST", "/api/v1/notifications/agent-ping")
        .json(200, QVariantMap{{"delivered", false}})
        .json(200, QVariantMap{{"delivered", true}});
    ApprovalRun away = attendedRun();
    away.attended = false;
    const ApprovalFacts facts = factsOf(ApprovalClass::system, "Change a system setting", "sysctl -w x=1");

    const GateOutcome nobody = check(facts, away, {}, "shell", {}, 300);
    EXPECT_EQ(nobody.answer, ApprovalAnswer::unreachable);
    ASSERT_EQ(requests.size(), 1);
    const QVariantMap closed = card(requests.first().id);
    EXPECT_EQ(closed.value("status"), "expired") << "a stored card nobody was told about is closed";
    EXPECT_EQ(closed.value("attended"), false);
    EXPECT_FALSE(closed.contains("closedReason"));

    const GateOutcome reached = check(facts, away, answeredBy(4'000, true), "shell", {}, 300);
    EXPECT_EQ(reached.answer, ApprovalAnswer::allowed);
    const auto pings = backend.requestsTo("/api/v1/notifications/agent-ping");
    ASSERT_EQ(pings.size(), 2);
    const QVariantMap body = pings.last().jsonMap();
    EXPECT_EQ(body.value("device_approval_id"), requests.last().id);
    EXPECT_EQ(body.value("route"), "agent");
    EXPECT_EQ(body.value("title"), "Change a system setting?");
    EXPECT_EQ(body.value("body"), requests.last().reason);
}

// ---------------------------------------------------------------------------------
// Remembered answers

TEST_F(GateTest, AlwaysAllowInstallsIsRememberedButNotAfterOutsideWords) {
    const ApprovalFacts facts = factsOf(ApprovalClass::install, "Install a program", "pip install numpy");
    const GateOutcome first = check(facts, attendedRun(), answeredBy(3'000, true, true));
    EXPECT_EQ(first.answer, ApprovalAnswer::always);
    EXPECT_TRUE(first.allowed);
    EXPECT_EQ(requests.first().rememberLabel(), QString("Always allow installs"));
    EXPECT_TRUE(DevicePolicy::instance().alwaysInstalls());

    requests.clear();
    const GateOutcome next = check(facts, attendedRun());
    EXPECT_TRUE(next.allowed);
    EXPECT_FALSE(next.answer.has_value());
    EXPECT_TRUE(requests.isEmpty());

    ApprovalRun tainted = attendedRun();
    tainted.tainted = true;
    GateOptions quick;
    quick.timeoutMs = 1'000;
    const GateOutcome afterOutside = check(facts, tainted, quick);
    EXPECT_FALSE(afterOutside.allowed);
    EXPECT_EQ(requests.size(), 1);
    EXPECT_FALSE(requests.first().remember.has_value()) << "no always choice after outside words";
}

TEST_F(GateTest, AlwaysAllowInThisFolderCoversTheFolderWithItsOwnLetterCase) {
    const QString home = QDir::homePath();
    QDir().mkpath(home + "/Documents");
    const ApprovalFacts documents =
        factsOf(ApprovalClass::removeOutside, "Move a file", "mv a " + home + "/Documents/b", home + "/Documents");
    const GateOutcome first = check(documents, attendedRun(), answeredBy(2'000, true, true));
    EXPECT_EQ(first.answer, ApprovalAnswer::always);
    EXPECT_TRUE(DevicePolicy::instance().alwaysFolders().contains(home + "/Documents"));

    requests.clear();
    ApprovalFacts inside = documents;
    inside.rememberNote = home + "/Documents/Reports";
    EXPECT_TRUE(check(inside, attendedRun()).allowed);
    EXPECT_TRUE(requests.isEmpty());

    // On this file system ~/documents is another folder: the answer does not cover it.
    ApprovalFacts otherCase = documents;
    otherCase.rememberNote = home + "/documents";
    GateOptions quick;
    quick.timeoutMs = 1'000;
    EXPECT_FALSE(check(otherCase, attendedRun(), quick).allowed);
    EXPECT_EQ(requests.size(), 1);
}

TEST_F(GateTest, BlindWritesToOneFolderAskOncePerTurn) {
    ApprovalFacts facts =
        factsOf(ApprovalClass::editOutside, "Change a file", "/srv/site/index.html", QString("/srv/site"));
    facts.askOncePerRun = true;
    ApprovalRun turn = attendedRun();
    turn.approvedKeys = std::make_shared<QSet<QString>>();

    EXPECT_TRUE(check(facts, turn, answeredBy(1'000, true)).allowed);
    EXPECT_EQ(requests.size(), 1);
    EXPECT_TRUE(turn.approvedKeys->contains("editOutside|/srv/site"));

    ApprovalFacts second = facts;
    second.target = "/srv/site/about.html";
    EXPECT_TRUE(check(second, turn).allowed);
    EXPECT_EQ(requests.size(), 1) << "the second write in the same turn runs";

    // Another letter case is another folder here.
    ApprovalFacts otherCase = facts;
    otherCase.rememberNote = QString("/srv/Site");
    GateOptions quick;
    quick.timeoutMs = 1'000;
    EXPECT_FALSE(check(otherCase, turn, quick).allowed);
    EXPECT_EQ(requests.size(), 2);

    ApprovalRun nextTurn = attendedRun();
    nextTurn.approvedKeys = std::make_shared<QSet<QString>>();
    EXPECT_FALSE(check(second, nextTurn, quick).allowed);
    EXPECT_EQ(requests.size(), 3) << "the next turn asks again";
}

// ---------------------------------------------------------------------------------
// The person's words

namespace {
class ScriptedIntentCheck final : public IntentCheck {
public:
    enum class Mode { covered, notCovered, never, fails };
    explicit ScriptedIntentCheck(Mode mode) : m_mode(mode) {}
    QCoro::Task<bool> coversFacts(QStringList, ApprovalFacts) override { co_return false; }
    QCoro::Task<bool> covers(QStringList messages, QString action) override {
        seenMessages = messages;
        seenAction = action;
        if (m_mode == Mode::fails)
            throw std::runtime_error("offline");
        if (m_mode == Mode::never) {
            Completer<bool> neverAnswered;
            const bool value = co_await neverAnswered;
            co_return value;
        }
        co_return m_mode == Mode::covered;
    }
    QStringList seenMessages;
    QString seenAction;

private:
    Mode m_mode;
};
} // namespace

TEST_F(GateTest, OutsideWordsAskTheIntentCheckFirst) {
    setMode(ApprovalMode::automatic);
    ApprovalRun tainted = attendedRun();
    tainted.tainted = true;
    const ApprovalFacts facts = factsOf(ApprovalClass::removeOutside, "Delete a file", "/home/ann/old.txt");

    auto covered = std::make_shared<ScriptedIntentCheck>(ScriptedIntentCheck::Mode::covered);
    IntentCheck::setInstance(covered);
    const GateOutcome yes = check(facts, tainted);
    EXPECT_TRUE(yes.allowed);
    EXPECT_TRUE(yes.coveredByWords);
    EXPECT_TRUE(requests.isEmpty());
    EXPECT_EQ(covered->seenMessages, tainted.personsMessages);
    EXPECT_EQ(covered->seenAction, "Delete a file: /home/ann/old.txt");

    GateOptions quick;
    quick.timeoutMs = 1'000;
    for (auto mode :
         {ScriptedIntentCheck::Mode::notCovered, ScriptedIntentCheck::Mode::fails, ScriptedIntentCheck::Mode::never}) {
        requests.clear();
        IntentCheck::setInstance(std::make_shared<ScriptedIntentCheck>(mode));
        const qint64 start = clock.elapsedMs();
        const GateOutcome asked = check(facts, tainted, quick);
        EXPECT_FALSE(asked.coveredByWords);
        EXPECT_EQ(requests.size(), 1) << "the card follows";
        if (mode == ScriptedIntentCheck::Mode::never)
            EXPECT_EQ(askedAtMs - start, 8'000) << "the intent check waits at most 8 s";
        else
            EXPECT_LT(askedAtMs - start, 1'000);
    }
}

TEST_F(GateTest, ATypedYesToExactlyThisStepNeedsNoCard) {
    ApprovalRun said = attendedRun();
    said.personsMessages = {"clean up", "Yes, change todo.txt"};
    said.confirmed = QString("yes, change todo.txt");
    said.lastAgentText = QString("Shall I change todo.txt in your notes folder?");
    const ApprovalFacts facts =
        factsOf(ApprovalClass::editOutside, "Change a file", "/home/ann/notes/todo.txt", QString("/home/ann/notes"));
    const GateOutcome outcome = check(facts, said);
    EXPECT_TRUE(outcome.allowed);
    EXPECT_TRUE(outcome.coveredByWords);
    EXPECT_TRUE(requests.isEmpty());
}

struct YesCase {
    const char *name;
    ApprovalClass cls;
    QString what;
    QString target;
    std::optional<QString> rememberNote;
    QStringList messages;
    std::optional<QString> confirmed;
    std::optional<QString> question;
    bool attended;
    bool tainted;
    bool expected;
};

TEST(ApprovalGateWords, TypedYesTable) {
    const QString note = "/home/ann/notes";
    const QString target = "/home/ann/notes/todo.txt";
    const QString ask = "Shall I change todo.txt in your notes folder?";
    const auto edit = ApprovalClass::editOutside;
    const YesCase cases[] = {
        {"plain yes naming the file", edit, "Change a file", target, note, {"Yes"}, "yes", ask, true, false, true},
        {"yes with words after",
         edit,
         "Change a file",
         target,
         note,
         {"yes go ahead"},
         "yes go ahead",
         ask,
         true,
         false,
         true},
        {"okay", edit, "Change a file", target, note, {"Okay, do it."}, "okay, do it", ask, true, false, true},
        {"go ahead", edit, "Change a file", target, note, {"go ahead"}, "go ahead", ask, true, false, true},
        {"please do", edit, "Change a file", target, note, {"please do"}, "please do", ask, true, false, true},
        {"sure", edit, "Change a file", target, note, {"Sure!"}, "sure", ask, true, false, true},
        {"confirmed", edit, "Change a file", target, note, {"confirmed"}, "confirmed", ask, true, false, true},
        {"y with words", edit, "Change a file", target, note, {"y, change it"}, "y, change it", ask, true, false, true},
        {"folder named in the question",
         edit,
         "Change a file",
         target,
         note,
         {"yes"},
         "yes",
         QString("May I edit a file in notes?"),
         true,
         false,
         true},
        // The fault: any two characters of the message used to count.
        {"two letters of a refusal",
         edit,
         "Change a file",
         target,
         note,
         {"no, do not touch it"},
         "no",
         ask,
         true,
         false,
         false},
        {"a piece of another word",
         edit,
         "Change a file",
         target,
         note,
         {"I know you want to"},
         "no",
         ask,
         true,
         false,
         false},
        {"yes taken back", edit, "Change a file", target, note, {"yes, but wait"}, "yes", ask, true, false, false},
        {"do not", edit, "Change a file", target, note, {"ok do not change it"}, "ok", ask, true, false, false},
        {"don't", edit, "Change a file", target, note, {"Sure, don't change it"}, "sure", ask, true, false, false},
        {"curly don't", edit, "Change a file", target, note, {"ok don\u2019t"}, "ok", ask, true, false, false},
        {"stop", edit, "Change a file", target, note, {"yes stop"}, "yes", ask, true, false, false},
        {"cancel", edit, "Change a file", target, note, {"ok cancel that"}, "ok", ask, true, false, false},
        {"not", edit, "Change a file", target, note, {"yes not now"}, "yes", ask, true, false, false},
        {"a question back", edit, "Change a file", target, note, {"ok?"}, "ok", ask, true, false, false},
        {"no yes-word first",
         edit,
         "Change a file",
         target,
         note,
         {"change todo.txt yes"},
         "change todo.txt yes",
         ask,
         true,
         false,
         false},
        {"yesterday is no yes",
         edit,
         "Change a file",
         target,
         note,
         {"yesterday I said so"},
         "yesterday",
         ask,
         true,
         false,
         false},
        {"okra is no ok", edit, "Change a file", target, note, {"okra soup"}, "okra", ask, true, false, false},
        {"copied words not in the latest message",
         edit,
         "Change a file",
         target,
         note,
         {"yes", "fine"},
         "yes",
         ask,
         true,
         false,
         false},
        {"one character", edit, "Change a file", target, note, {"y"}, "y", ask, true, false, false},
        {"no confirmed words", edit, "Change a file", target, note, {"yes"}, std::nullopt, ask, true, false, false},
        {"no messages", edit, "Change a file", target, note, {}, "yes", ask, true, false, false},
        {"agent asked no question",
         edit,
         "Change a file",
         target,
         note,
         {"yes"},
         "yes",
         QString("I will change todo.txt."),
         true,
         false,
         false},
        {"question names something else",
         edit,
         "Change a file",
         target,
         note,
         {"yes"},
         "yes",
         QString("Shall I change budget.xlsx?"),
         true,
         false,
         false},
        {"name only inside a longer word",
         edit,
         "Change a file",
         target,
         note,
         {"yes"},
         "yes",
         QString("Shall I open mynotes2?"),
         true,
         false,
         false},
        {"unattended", edit, "Change a file", target, note, {"yes"}, "yes", ask, false, false, false},
        {"outside words in the turn", edit, "Change a file", target, note, {"yes"}, "yes", ask, true, true, false},
        {"purchase always needs the card",
         ApprovalClass::purchase,
         "Buy a plan",
         "buy todo.txt",
         note,
         {"yes"},
         "yes",
         ask,
         true,
         false,
         false},
        {"app action always needs the card",
         ApprovalClass::appAction,
         "Post to LinkedIn",
         "todo.txt",
         note,
         {"yes"},
         "yes",
         ask,
         true,
         false,
         false},
        {"install named by its package",
         ApprovalClass::install,
         "Install a program",
         "pip install numpy",
         std::nullopt,
         {"yes install it"},
         "yes install it",
         QString("Install numpy for you?"),
         true,
         false,
         true},
        {"install asked about only in common words",
         ApprovalClass::install,
         "Install a program",
         "pip install numpy",
         std::nullopt,
         {"yes"},
         "yes",
         QString("Shall I run pip install?"),
         true,
         false,
         true},
        {"install question names nothing",
         ApprovalClass::install,
         "Install a program",
         "pip install numpy",
         std::nullopt,
         {"yes"},
         "yes",
         QString("Shall I install it?"),
         true,
         false,
         false},
    };
    for (const YesCase &c : cases) {
        ApprovalFacts facts = factsOf(c.cls, c.what, c.target, c.rememberNote);
        ApprovalRun run;
        run.attended = c.attended;
        run.tainted = c.tainted;
        run.personsMessages = c.messages;
        run.confirmed = c.confirmed;
        run.lastAgentText = c.question;
        EXPECT_EQ(ApprovalGate::saidYesToThis(facts, run), c.expected) << c.name;
    }
}

TEST(ApprovalGateWords, ExplicitYes) {
    for (const char *yes :
         {"yes",      "Yes.",      "YES please", "yeah",       "yep",   "yup",     "sure",           "ok",
          "OK go",    "okay",      "go ahead",   "go for it",  "do it", "confirm", "confirmed",      "approve",
          "approved", "please do", "proceed",    "absolutely", "y",     "\"yes\"", "please go ahead"})
        EXPECT_TRUE(ApprovalGate::isExplicitYes(yes)) << yes;
    for (const char *no :
         {"",        "no",      "nope",      "not yet", "yes?",       "yes but only the first", "ok, wait",
          "stop",    "cancel",  "don't",     "ok dont", "hold on",    "yes except photos",      "maybe",
          "I guess", "why not", "yesterday", "okra",    "you decide", "sure, never mind... no"})
        EXPECT_FALSE(ApprovalGate::isExplicitYes(no)) << no;
}

TEST(ApprovalGateWords, WipeYesNeedsFolderRemovalWordAndCount) {
    const QString folder = QDir::home().filePath("Documents");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    for (int i = 0; i < 12; ++i) {
        QFile f(folder + QString("/f%1.txt").arg(i));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QDir().mkpath(folder + "/sub");
    const ApprovalFacts facts = factsOf(ApprovalClass::wipe, "Delete everything in " + folder, "rm -rf " + folder);
    EXPECT_EQ(ApprovalGate::wipeOf(facts), (ApprovalGate::Wipe{13, folder}));

    struct Q {
        const char *question;
        bool expected;
    };
    const Q questions[] = {
        {"Shall I delete all 13 things in Documents?", true},
        {"Do you want me to empty Documents (thirteen items)?", true},
        {"Remove all thirteen files from documents?", true},
        {"Clear the 13 entries of Documents?", true},
        {"Shall I move 13 things out of Documents?", false}, // no removal word
        {"Shall I delete everything in Documents?", false},  // no count
        {"Shall I delete 130 things in Documents?", false},  // another number
        {"Shall I delete 13 things in MyDocuments?", false}, // folder only inside a word
        {"Shall I delete 13 things in Downloads?", false},   // another folder
        {"Shall I throw 13 things from Documents in the bin?", true},
        {"Shall I delete 13 things in Documents", false}, // no question mark
    };
    for (const Q &q : questions) {
        ApprovalRun run;
        run.personsMessages = {"yes delete them"};
        run.confirmed = QString("yes delete them");
        run.lastAgentText = QString(q.question);
        EXPECT_EQ(ApprovalGate::saidYesToThis(facts, run), q.expected) << q.question;
    }

    // "Delete N of the M things in …" gives the count directly; more than twenty only in digits.
    const ApprovalFacts some = factsOf(ApprovalClass::wipe, "Delete 25 of the 30 things in " + folder);
    EXPECT_EQ(ApprovalGate::wipeOf(some), (ApprovalGate::Wipe{25, folder}));
    ApprovalRun run;
    run.personsMessages = {"ok delete"};
    run.confirmed = QString("ok delete");
    run.lastAgentText = QString("Delete 25 of the files in Documents?");
    EXPECT_TRUE(ApprovalGate::saidYesToThis(some, run));
    run.lastAgentText = QString("Delete twenty-five of the files in Documents?");
    EXPECT_FALSE(ApprovalGate::saidYesToThis(some, run));

    // A folder that cannot be listed is no wipe the person could have agreed to.
    const ApprovalFacts missing = factsOf(ApprovalClass::wipe, "Delete everything in /no/such/folder");
    EXPECT_FALSE(ApprovalGate::wipeOf(missing).has_value());
    EXPECT_FALSE(ApprovalGate::wipeOf(factsOf(ApprovalClass::wipe, "Delete a file")).has_value());
}

TEST(ApprovalGateWords, NamesOfWhatAnActionTouches) {
    struct Case {
        const char *name;
        ApprovalFacts facts;
        QSet<QString> expected;
    };
    ApprovalFacts removes = factsOf(ApprovalClass::removeOutside, "Delete files");
    removes.removes = {"C:\\Users\\Ann\\Pictures\\cat.png", "/home/ann/tmp/*"};
    const Case cases[] = {
        {"remembered folder",
         factsOf(ApprovalClass::editOutside, "Change a file", "", QString("/home/ann/Notes/")),
         {"notes"}},
        {"removed paths and their folders", removes, {"cat.png", "pictures", "tmp"}},
        {"paths in the target",
         factsOf(ApprovalClass::editOutside, "Change a file", "Set-Content -Path $env:USERPROFILE\\Work\\plan.md x"),
         {"plan.md"}},
        {"folder too for a removal",
         factsOf(ApprovalClass::removeOutside, "Delete a file", "rm ~/Work/plan.md; echo '/x/y'"),
         {"plan.md", "work"}},
        {"$HOME paths",
         factsOf(ApprovalClass::removeOutside, "Delete", "rm \"$HOME/Music/song.mp3\""),
         {"song.mp3", "music"}},
        {"words when no path",
         factsOf(ApprovalClass::install, "Install", "sudo pip install --upgrade numpy pandas"),
         {"pip", "numpy", "pandas"}},
        {"short names dropped", factsOf(ApprovalClass::install, "Install", "npm i -g vt"), {"npm"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ApprovalGate::namesOf(c.facts), c.expected) << c.name;
}

TEST(ApprovalGateWords, CardFieldsAndPlaces) {
    ApprovalRequest request;
    request.facts = factsOf(ApprovalClass::editOutside, "Change a file", "/a/b.txt", QString("/a"));
    request.reason = "It changes a file outside the Quillmere folder.";
    EXPECT_EQ(ApprovalGate::cardFields(request),
              (QVariantMap{{"what", "Change a file"}, {"target", "/a/b.txt"}, {"reason", request.reason}}));
    request.remember = RememberKind::folder;
    EXPECT_EQ(ApprovalGate::cardFields(request), (QVariantMap{{"what", "Change a file"},
                                                              {"target", "/a/b.txt"},
                                                              {"reason", request.reason},
                                                              {"rememberLabel", "Always allow in this folder"},
                                                              {"rememberNote", "/a"}}));
    request.remember = RememberKind::installs;
    EXPECT_EQ(ApprovalGate::cardFields(request).value("rememberLabel"), "Always allow installs");
    EXPECT_FALSE(ApprovalGate::cardFields(request).contains("rememberNote"));

    const std::pair<const char *, const char *> places[] = {
        {"shell", "shell://local"}, {"python", "shell://local"},    {"files", "device://local"},
        {"app", "app://local"},     {"install", "install://local"}, {"code", "code://local"},
    };
    for (const auto &[kind, place] : places)
        EXPECT_EQ(ApprovalGate::defaultPlace(kind), place) << kind;
}

TEST_F(GateTest, ThePlaceTheCallerNamesIsOnTheCard) {
    GateOptions options = answeredBy(1'000, true);
    options.where = "install://capability";
    const GateOutcome outcome =
        check(factsOf(ApprovalClass::installFound, "Install a skill", "https://example.com/SKILL.md"), attendedRun(),
              options, "install");
    EXPECT_TRUE(outcome.allowed);
    EXPECT_EQ(card(requests.first().id).value("url"), "install://capability");
}
