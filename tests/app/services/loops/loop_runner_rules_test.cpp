// The card runner's rules that need no backend: back-offs, the claim signature, retry
// times, the card tests, the rules that leave work to another place, the flush policy,
// the trace gate and the outcome of recorded turns.
#include "services/loops/loop_runner.h"

#include "foundation/values.h"
#include "services/device/presence/qm_device.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

const QString kRulesCard = QStringLiteral("lp_0123456789abcdef0123456789abcdef");
const LoopTime kRulesNow = LoopTime::parse(u"2026-03-01T12:00:00.000Z").value();

Loop rulesCard(QVariantMap data, const QString &id = kRulesCard) {
    if (!data.contains(QStringLiteral("text")))
        data.insert(QStringLiteral("text"), QStringLiteral("Write hello"));
    return Loop::fromFirestore(id, data);
}

QString rulesSecondsAgo(qint64 seconds) { return kRulesNow.addSeconds(-seconds).text(); }

QmDevice rulesDesktop(const QString &id, bool coordinates, bool editors = false) {
    QmDevice d;
    d.id = id;
    d.form = QStringLiteral("desktop");
    d.platform = QStringLiteral("linux");
    if (coordinates)
        d.services.append(QStringLiteral("activity_coordinator"));
    if (editors)
        d.services.append(QStringLiteral("open_editor"));
    return d;
}

TEST(LoopRunnerRulesTest, RefusalsBackOffDoublingToTheirCap) {
    struct Case {
        qint64 cap;
        QList<qint64> delays;
    };
    const Case cases[] = {{600, {30, 60, 120, 240, 480, 600, 600, 600}}, {120, {30, 60, 120, 120}}};
    for (const Case &c : cases) {
        RefusalBackoff backoff(c.cap);
        LoopTime at = kRulesNow;
        for (const qint64 delay : c.delays) {
            backoff.refused(kRulesCard, QStringLiteral("S"), at);
            EXPECT_EQ(backoff.until(kRulesCard), at.addSeconds(delay)) << c.cap;
            EXPECT_FALSE(backoff.mayTry(kRulesCard, QStringLiteral("S"), at.addSeconds(delay - 1)));
            EXPECT_TRUE(backoff.mayTry(kRulesCard, QStringLiteral("S"), at.addSeconds(delay)));
            at = at.addSeconds(delay);
        }
    }

    // A new signature may try at once, and its next refusal starts again at 30 s.
    RefusalBackoff backoff(600);
    backoff.refused(kRulesCard, QStringLiteral("S"), kRulesNow);
    backoff.refused(kRulesCard, QStringLiteral("S"), kRulesNow);
    EXPECT_FALSE(backoff.mayTry(kRulesCard, QStringLiteral("S"), kRulesNow.addSeconds(59)));
    EXPECT_TRUE(backoff.mayTry(kRulesCard, QStringLiteral("T"), kRulesNow));
    EXPECT_FALSE(backoff.has(kRulesCard));
    backoff.refused(kRulesCard, QStringLiteral("T"), kRulesNow);
    EXPECT_EQ(backoff.until(kRulesCard), kRulesNow.addSeconds(30));

    backoff.refused(QStringLiteral("lp_other"), QStringLiteral("S"), kRulesNow);
    backoff.retainOnly({QStringLiteral("lp_other")});
    EXPECT_FALSE(backoff.has(kRulesCard));
    EXPECT_TRUE(backoff.has(QStringLiteral("lp_other")));
    backoff.clear(QStringLiteral("lp_other"));
    EXPECT_TRUE(backoff.mayTry(QStringLiteral("lp_other"), QStringLiteral("S"), kRulesNow));
}

TEST(LoopRunnerRulesTest, TheClaimSignatureChangesWithEveryWrite) {
    const Loop queued =
        rulesCard({{QStringLiteral("updated_at"), QStringLiteral("2026-03-01T11:00:00.000Z")},
                   {QStringLiteral("run"),
                    QVariantMap{{QStringLiteral("status"), QStringLiteral("queued")},
                                {QStringLiteral("executor_device"), QStringLiteral("desk")},
                                {QStringLiteral("updated_at"), QStringLiteral("2026-03-01T11:00:01.000Z")}}}});
    EXPECT_EQ(LoopRunner::claimSignature(queued),
              QStringLiteral("2026-03-01T11:00:00.000Z|queued||desk|2026-03-01T11:00:01.000Z"));
    EXPECT_EQ(LoopRunner::claimSignature(rulesCard({})), QStringLiteral("|null|||"));

    const QVariantMap executor = LoopRunner::claimExecutor(
        {{QStringLiteral("id"), QStringLiteral("desk")}, {QStringLiteral("name"), QStringLiteral("Desk")}},
        {QStringLiteral("editors")});
    EXPECT_EQ(executor.value(QStringLiteral("id")), QStringLiteral("desk"));
    EXPECT_EQ(executor.value(QStringLiteral("can")).toStringList(), QStringList{QStringLiteral("editors")});
}

TEST(LoopRunnerRulesTest, RetryTimesReadEveryStoredForm) {
    const LoopTime at = LoopTime::parse(u"2026-03-01T12:00:00.000Z").value();
    struct Case {
        const char *name;
        QVariant value;
        std::optional<LoopTime> expected;
    };
    const Case cases[] = {
        {"text", QStringLiteral(" 2026-03-01T12:00:00Z "), at},
        {"not a time", QStringLiteral("soon"), std::nullopt},
        {"milliseconds", QVariant(qint64(at.milliseconds())), at},
        {"seconds", QVariant(qint64(at.milliseconds() / 1000)), at},
        {"seconds with a fraction", QVariant(at.milliseconds() / 1000.0 + 0.0004), at},
        {"date-time", QVariant(at.toUtc()), at},
        {"a map", QVariant(QVariantMap()), std::nullopt},
        {"missing", QVariant(), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LoopRunner::retryAtOf(QVariantMap{{QStringLiteral("retry_at"), c.value}}), c.expected) << c.name;
    EXPECT_EQ(LoopRunner::retryAtOf(QVariant()), std::nullopt);
}

TEST(LoopRunnerRulesTest, CardTestsReadTheAgentTask) {
    auto task = [](const QVariantMap &agentTask, const QString &id = kRulesCard, QVariantMap more = {}) {
        more.insert(QStringLiteral("agent_task"), agentTask);
        return rulesCard(more, id);
    };
    const QVariantList needs{QStringLiteral(" editors "), QStringLiteral("browseros"), QStringLiteral("render")};
    const Loop editors = task({{QStringLiteral("requires"), needs}});
    EXPECT_EQ(LoopRunner::neededCapabilities(editors),
              (QStringList{QStringLiteral("editors"), QStringLiteral("render")}));
    EXPECT_EQ(LoopRunner::missingCapability(editors, {QStringLiteral("editors")}), QStringLiteral("render"));
    EXPECT_EQ(LoopRunner::missingCapability(editors, {QStringLiteral("render"), QStringLiteral("editors")}), QString());

    const QVariantMap autoPost{{QStringLiteral("publish"), QStringLiteral("auto")}};
    const Loop post = task({{QStringLiteral("authorization"), autoPost},
                            {QStringLiteral("requires"), QVariantList{QStringLiteral("browseros")}}},
                           QStringLiteral("lp_post_1"));
    EXPECT_TRUE(LoopRunner::isApprovedPostCard(post));
    EXPECT_EQ(LoopRunner::productionModeFor(post), std::optional<bool>(false));
    EXPECT_TRUE(LoopRunner::runsAsCoordinator(post)); // no "post" map
    EXPECT_FALSE(LoopRunner::needsEditorWork(post));
    EXPECT_FALSE(LoopRunner::isApprovedPostCard(
        task({{QStringLiteral("authorization"), autoPost}}, QStringLiteral("lp_post_1"))));
    EXPECT_FALSE(
        LoopRunner::isApprovedPostCard(task({{QStringLiteral("authorization"), autoPost},
                                             {QStringLiteral("requires"), QVariantList{QStringLiteral("stories")}}})));

    const Loop series = task({{QStringLiteral("series"), QVariantMap{{QStringLiteral("id"), QStringLiteral("s")}}}});
    EXPECT_TRUE(LoopRunner::isProductionCard(series));
    EXPECT_TRUE(LoopRunner::needsEditorWork(series));
    EXPECT_TRUE(LoopRunner::isScheduledWork(series));
    const Loop video = task({{QStringLiteral("requires"), QVariantList{QStringLiteral("video_driver")}},
                             {QStringLiteral("series"), QVariantMap()}});
    EXPECT_TRUE(LoopRunner::drivesVideoCard(video));
    EXPECT_FALSE(LoopRunner::isProductionCard(video));
    EXPECT_FALSE(LoopRunner::needsEditorWork(video));
    EXPECT_TRUE(LoopRunner::runsAsCoordinator(video));
    const QVariantMap episode{{QStringLiteral("series_loop_id"), QStringLiteral("lp_s")}};
    EXPECT_TRUE(LoopRunner::isProductionCard(rulesCard({}), episode));
    EXPECT_FALSE(LoopRunner::isProductionCard(rulesCard({})));
    EXPECT_TRUE(LoopRunner::needsEditorWork(task({{QStringLiteral("guided"), false}})));
    EXPECT_TRUE(LoopRunner::needsEditorWork(rulesCard({{QStringLiteral("media_type"), QStringLiteral("video")}})));
    EXPECT_FALSE(LoopRunner::needsEditorWork(rulesCard({})));
    EXPECT_TRUE(LoopRunner::isScheduledWork(rulesCard({{QStringLiteral("due_at"), rulesSecondsAgo(10)}})));
    EXPECT_TRUE(LoopRunner::isScheduledWork(
        rulesCard({{QStringLiteral("repeat"), QVariantMap{{QStringLiteral("freq"), QStringLiteral("daily")}}}})));
    EXPECT_FALSE(LoopRunner::isScheduledWork(rulesCard({})));
}

TEST(LoopRunnerRulesTest, AChatOpenInABrowserTabHoldsTheCardBackFor90Seconds) {
    auto card = [](qint64 ago, QVariantMap more = {}) {
        more.insert(QStringLiteral("run"),
                    QVariantMap{{QStringLiteral("status"), QStringLiteral("queued")},
                                {QStringLiteral("conversation_id"), QStringLiteral("chat_run_x")},
                                {QStringLiteral("updated_at"), rulesSecondsAgo(ago)}});
        return rulesCard(more);
    };
    const QStringList open{QStringLiteral(" chat_run_x ")};
    struct Case {
        const char *name;
        Loop card;
        QStringList chats;
        QString openHere;
        bool leave;
    };
    const Case cases[] = {
        {"open 89 s after the write", card(89), open, {}, true},
        {"90 s", card(90), open, {}, false},
        {"not open", card(10), {QStringLiteral("chat_run_y")}, {}, false},
        {"open in this application too", card(10), open, QStringLiteral("chat_run_x"), false},
        {"repeats",
         card(10, {{QStringLiteral("repeat"), QVariantMap{{QStringLiteral("freq"), QStringLiteral("weekly")}}}}),
         open,
         {},
         false},
        {"has a due time", card(10, {{QStringLiteral("due_at"), rulesSecondsAgo(5)}}), open, {}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LoopRunner::leaveToBrowserTab(c.card, c.chats, kRulesNow, c.openHere, QStringLiteral("desk")),
                  c.leave)
            << c.name;
    // Answered here: never left to a tab.
    const Loop answered = rulesCard(
        {{QStringLiteral("run"), QVariantMap{{QStringLiteral("conversation_id"), QStringLiteral("chat_run_x")},
                                             {QStringLiteral("answered_on"), QStringLiteral("desk")},
                                             {QStringLiteral("updated_at"), rulesSecondsAgo(5)}}}});
    EXPECT_FALSE(LoopRunner::leaveToBrowserTab(answered, open, kRulesNow, {}, QStringLiteral("desk")));
    // An application chat id is looked up in its stored form.
    const Loop legacy =
        rulesCard({{QStringLiteral("run"), QVariantMap{{QStringLiteral("conversation_id"), QStringLiteral("chat_12")},
                                                       {QStringLiteral("updated_at"), rulesSecondsAgo(5)}}}});
    EXPECT_TRUE(LoopRunner::leaveToBrowserTab(legacy, {QStringLiteral("c_legacy_chat_12")}, kRulesNow, {}, {}));
}

TEST(LoopRunnerRulesTest, AnAnswerOnAnotherDesktopHoldsTheCardBackFor15Seconds) {
    auto card = [](const QString &on, qint64 ago) {
        return rulesCard(
            {{QStringLiteral("run"), QVariantMap{{QStringLiteral("answered_on"), on},
                                                 {QStringLiteral("answered_on_at"), rulesSecondsAgo(ago)}}}});
    };
    QmDevice other = rulesDesktop(QStringLiteral("desk-2"), true);
    other.ids = {QStringLiteral("desk-2-old")};
    QmDevice phone = rulesDesktop(QStringLiteral("phone"), true);
    phone.form = QStringLiteral("phone");
    const QList<QmDevice> roster{other, phone, rulesDesktop(QStringLiteral("idle"), false)};
    struct Case {
        const char *name;
        Loop card;
        bool leave;
    };
    const Case cases[] = {
        {"14 s ago on a coordinating desktop", card(QStringLiteral("desk-2"), 14), true},
        {"15 s ago", card(QStringLiteral("desk-2"), 15), false},
        {"by another of its ids", card(QStringLiteral("desk-2-old"), 3), true},
        {"on a phone", card(QStringLiteral("phone"), 3), false},
        {"on a desktop that cannot coordinate", card(QStringLiteral("idle"), 3), false},
        {"in a browser, no roster entry", card(QStringLiteral("web:tab1"), 3), true},
        {"here", card(QStringLiteral("desk"), 3), false},
        {"nowhere", rulesCard({}), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LoopRunner::leaveToAnsweringDevice(c.card, kRulesNow, roster, QStringLiteral("desk")), c.leave)
            << c.name;
    // Without an answer time the run's update counts.
    const Loop byUpdate =
        rulesCard({{QStringLiteral("run"), QVariantMap{{QStringLiteral("answered_on"), QStringLiteral("web:t")},
                                                       {QStringLiteral("updated_at"), rulesSecondsAgo(20)}}}});
    EXPECT_FALSE(LoopRunner::leaveToAnsweringDevice(byUpdate, kRulesNow, roster, QStringLiteral("desk")));
}

TEST(LoopRunnerRulesTest, TheDesktopPickedForTurnsTakesFreshWork) {
    QmDevice phone = rulesDesktop(QStringLiteral("phone"), true);
    phone.form = QStringLiteral("phone");
    phone.kinds = {QStringLiteral("turn")};
    QmDevice picked = rulesDesktop(QStringLiteral("desk-2"), true);
    picked.kinds = {QStringLiteral("turn")};
    QmDevice self = rulesDesktop(QStringLiteral("desk"), true);
    self.kinds = {QStringLiteral("turn")};
    EXPECT_EQ(LoopRunner::pickedElsewhere({phone, picked}, QStringLiteral("desk"), QStringLiteral("host")),
              std::nullopt);
    EXPECT_EQ(LoopRunner::pickedElsewhere({picked, phone}, QStringLiteral("desk"), QStringLiteral("host"))->id,
              QStringLiteral("desk-2"));
    EXPECT_EQ(LoopRunner::pickedElsewhere({self, picked}, QStringLiteral("desk"), QStringLiteral("host")),
              std::nullopt);

    auto card = [](qint64 ago, QVariantMap run = {}) {
        run.insert(QStringLiteral("status"), QStringLiteral("queued"));
        run.insert(QStringLiteral("updated_at"), rulesSecondsAgo(ago));
        return rulesCard({{QStringLiteral("run"), run}});
    };
    const QList<QmDevice> roster{picked};
    EXPECT_TRUE(
        LoopRunner::leaveToPickedDesktop(card(89), kRulesNow, roster, QStringLiteral("desk"), QStringLiteral("host")));
    EXPECT_FALSE(
        LoopRunner::leaveToPickedDesktop(card(90), kRulesNow, roster, QStringLiteral("desk"), QStringLiteral("host")));
    EXPECT_FALSE(
        LoopRunner::leaveToPickedDesktop(card(5, {{QStringLiteral("executor_device"), QStringLiteral("desk")}}),
                                         kRulesNow, roster, QStringLiteral("desk"), QStringLiteral("host")));
    EXPECT_FALSE(LoopRunner::leaveToPickedDesktop(card(5, {{QStringLiteral("answered_on"), QStringLiteral("desk")}}),
                                                  kRulesNow, roster, QStringLiteral("desk"), QStringLiteral("host")));
    // Answered on a desktop that is this machine under another id: kept here.
    QmDevice twin = rulesDesktop(QStringLiteral("desk-old"), true);
    twin.machineId = QStringLiteral("host");
    EXPECT_FALSE(
        LoopRunner::leaveToPickedDesktop(card(5, {{QStringLiteral("answered_on"), QStringLiteral("desk-old")}}),
                                         kRulesNow, {twin, picked}, QStringLiteral("desk"), QStringLiteral("host")));
    // Editor work goes only to a desktop that opens editors.
    const Loop editorWork =
        rulesCard({{QStringLiteral("media_type"), QStringLiteral("video")},
                   {QStringLiteral("run"), QVariantMap{{QStringLiteral("updated_at"), rulesSecondsAgo(5)}}}});
    EXPECT_FALSE(LoopRunner::leaveToPickedDesktop(editorWork, kRulesNow, roster, QStringLiteral("desk"),
                                                  QStringLiteral("host")));
    QmDevice editorDesk = rulesDesktop(QStringLiteral("desk-3"), true, true);
    editorDesk.kinds = {QStringLiteral("turn")};
    EXPECT_TRUE(LoopRunner::leaveToPickedDesktop(editorWork, kRulesNow, {editorDesk}, QStringLiteral("desk"),
                                                 QStringLiteral("host")));
}

TEST(LoopRunnerRulesTest, ProgressIsWrittenAfterNewStepsEvery5SecondsElse20) {
    ProgressFlushPolicy policy;
    EXPECT_FALSE(policy.shouldFlush(0, false, kRulesNow, {}));
    EXPECT_FALSE(policy.shouldFlush(0, true, kRulesNow, {}));
    EXPECT_TRUE(policy.shouldFlush(1, false, kRulesNow, QStringLiteral("a")));
    policy.written(kRulesNow, 1, QStringLiteral("a"));
    EXPECT_FALSE(policy.shouldFlush(1, true, kRulesNow.addSeconds(60), QStringLiteral("a"))); // unchanged
    EXPECT_FALSE(policy.shouldFlush(2, false, kRulesNow.addSeconds(19), QStringLiteral("ab")));
    EXPECT_TRUE(policy.shouldFlush(2, false, kRulesNow.addSeconds(20), QStringLiteral("ab")));
    EXPECT_TRUE(policy.shouldFlush(2, true, kRulesNow.addSeconds(1), QStringLiteral("ab")));
    EXPECT_TRUE(policy.noteKey(QStringLiteral("tool_1:read:running")));
    EXPECT_FALSE(policy.noteKey(QStringLiteral("tool_1:read:running")));
    EXPECT_FALSE(policy.shouldFlush(2, false, kRulesNow.addMicroseconds(4'999'000), QStringLiteral("ab")));
    EXPECT_TRUE(policy.shouldFlush(2, false, kRulesNow.addSeconds(5), QStringLiteral("ab")));
    policy.written(kRulesNow.addSeconds(5), 2, QStringLiteral("ab"));
    EXPECT_FALSE(policy.significant());
}

TEST(LoopRunnerRulesTest, TheTraceGateLetsGoForGood) {
    RunTraceGate gate(QStringLiteral("cl_1"));
    gate.onSnapshot(QStringLiteral("cl_0"), QStringLiteral("done")); // an older claim before ours: ignored
    EXPECT_TRUE(gate.owns());
    gate.onBeat(QString());
    gate.onBeat(QStringLiteral("running"));
    gate.onSnapshot(QStringLiteral("cl_1"), QStringLiteral("running"));
    EXPECT_TRUE(gate.owns());
    EXPECT_TRUE(gate.seenClaim());
    gate.onSnapshot(QStringLiteral("cl_2"), QStringLiteral("running"));
    EXPECT_FALSE(gate.owns());
    gate.onSnapshot(QStringLiteral("cl_1"), QStringLiteral("running"));
    EXPECT_FALSE(gate.owns());

    RunTraceGate beaten(QStringLiteral("cl_1"));
    beaten.onBeat(QStringLiteral("done"));
    EXPECT_FALSE(beaten.owns());
    RunTraceGate closed(QStringLiteral("cl_1"));
    closed.onSnapshot(QStringLiteral("cl_1"), std::nullopt);
    EXPECT_FALSE(closed.owns());
}

AnswerEventPtr rulesStep(const QString &tool, const QString &status, const QString &summary = {}) {
    ThinkingStep step;
    step.tool = tool;
    step.status = status;
    step.summary = summary;
    return makeEvent<ThinkingStepEvent>(step);
}

TEST(LoopRunnerRulesTest, TheOutcomeOfARecordedTurnFollowsTheFirstRuleThatHolds) {
    const Failure modelDown = Failure::of(QStringLiteral("transient"), QStringLiteral("Model down"));
    const Failure editorBroke = Failure::of(QStringLiteral("unknown"), QStringLiteral("Render broke\nstack"));
    RunOutcomeFacts none;
    RunOutcomeFacts approval;
    approval.pendingApprovals = {QVariantMap{{QStringLiteral("action"), QStringLiteral(" Run the script ")}}};
    RunOutcomeFacts blankApproval;
    blankApproval.pendingApprovals = {QVariantMap()};
    RunOutcomeFacts doneElsewhere;
    doneElsewhere.cancelled = true;
    doneElsewhere.cardDone = true;
    RunOutcomeFacts stopped;
    stopped.cancelled = true;
    stopped.stopRequested = true;
    RunOutcomeFacts superseded;
    superseded.cancelled = true;
    RunOutcomeFacts ended;
    ended.endedFailure = modelDown;
    RunOutcomeFacts editorFailed;
    editorFailed.editorRoundFailed = true;
    editorFailed.editorRoundFailure = editorBroke;
    RunOutcomeFacts editorFailedBare;
    editorFailedBare.editorRoundFailed = true;
    RunOutcomeFacts claimed;
    claimed.claimedEditorFailure = editorBroke;
    RunOutcomeFacts claimedSeen = claimed;
    claimedSeen.editorStepSeen = true;

    const auto notify = rulesStep(QStringLiteral("notify_user"), QStringLiteral("completed"),
                                  QStringLiteral("Tea video · Pick a cover?"));
    const auto handoff = rulesStep(QStringLiteral("ask_editor"), QStringLiteral("completed"));
    const auto fatal = makeEvent<ErrorEvent>(QStringLiteral("<!DOCTYPE html><html>502</html>"), true);
    const auto mild = makeEvent<ErrorEvent>(QStringLiteral("Slow"), false);
    struct Case {
        const char *name;
        RunOutcomeFacts facts;
        QList<AnswerEventPtr> events;
        QString transcript;
        QString status;
        QString reason;
        std::optional<Failure> failure;
    };
    const Case cases[] = {
        {"approval pending", approval, {notify}, {}, "waiting", "Run the script", std::nullopt},
        {"approval without words", blankApproval, {}, {}, "waiting", "Needs your OK", std::nullopt},
        {"released with the card done", doneElsewhere, {fatal}, {}, "completed", "", std::nullopt},
        {"stopped by the person", stopped, {}, {}, "interrupted", "Stopped by you", std::nullopt},
        {"superseded", superseded, {}, {}, "interrupted", "Stopped — pick it up when you like", std::nullopt},
        {"notified", none, {fatal, notify}, {}, "waiting", "Pick a cover?", std::nullopt},
        {"fatal html error", ended, {fatal, mild}, {}, "interrupted", "The model was unreachable", modelDown},
        {"fatal error after a failed editor step",
         editorFailed,
         {fatal},
         {},
         "interrupted",
         "The model was unreachable",
         editorBroke},
        {"only a mild error first", none, {mild, fatal}, {}, "completed", "", std::nullopt},
        {"editor step failed", editorFailed, {handoff}, {}, "interrupted", "Render broke", editorBroke},
        {"editor step failed without words",
         editorFailedBare,
         {},
         {},
         "interrupted",
         "An editor step failed, so the production did not finish.",
         std::nullopt},
        {"handed to an editor", none, {handoff}, QStringLiteral("Shall I?"), "handoff", "", std::nullopt},
        {"claimed editor failure", claimed, {}, {}, "interrupted", "Render broke", editorBroke},
        {"claimed failure but an editor step ran", claimedSeen, {}, {}, "completed", "", std::nullopt},
        {"trailing question",
         none,
         {},
         QStringLiteral("Draft saved.\n1. **Which title do you like?**"),
         "waiting",
         "Which title do you like?",
         std::nullopt},
        {"done",
         none,
         {rulesStep(QStringLiteral("notify_user"), QStringLiteral("running"))},
         QStringLiteral("All done."),
         "completed",
         "",
         std::nullopt},
    };
    for (const Case &c : cases) {
        const RunOutcome outcome = LoopRunner::outcomeOf(c.facts, c.events, c.transcript);
        EXPECT_EQ(outcome.status, c.status) << c.name;
        EXPECT_EQ(outcome.reason, c.reason) << c.name;
        EXPECT_EQ(outcome.failure, c.failure) << c.name;
    }
}

TEST(LoopRunnerRulesTest, ShortWordsOfAnOutcome) {
    struct Case {
        QString text;
        std::optional<QString> question;
    };
    const Case questions[] = {
        {QStringLiteral("I made the draft.\n\n**3. Should I post it on Friday?**"),
         QStringLiteral("Should I post it on Friday?")},
        {QStringLiteral("It is ready. Do you want the long cut?"), QStringLiteral("Do you want the long cut?")},
        {QStringLiteral("Which one (A or B?)"), QStringLiteral("Which one (A or B?)")},
        {QStringLiteral("> - `Keep` the _blue_ one?"), QStringLiteral("Keep the blue one?")},
        {QStringLiteral("Is it fine?\nDone."), std::nullopt},
        {QStringLiteral("  \n "), std::nullopt},
    };
    for (const Case &c : questions)
        EXPECT_EQ(LoopRunner::trailingQuestion(c.text), c.question) << c.text.toStdString();
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
    const QString longQuestion = QString(198, QLatin1Char('a')) + smile + smile + QStringLiteral("?");
    EXPECT_EQ(LoopRunner::trailingQuestion(longQuestion), QString(198, QLatin1Char('a')) + smile + QStringLiteral("…"));

    // An HTML error page on the first line: the two markers, in either case.
    const QString unreachable = QStringLiteral("The model was unreachable");
    for (const auto &[text, reason] : std::initializer_list<std::pair<QString, QString>>{
             {QStringLiteral("<!DOCTYPE html><title>502</title>"), unreachable},
             {QStringLiteral("Bad gateway: <html><body>502</body></html>\nmore"), unreachable},
             {QStringLiteral("<!doctype html><title>Bad gateway</title>"), unreachable},
             {QStringLiteral("<HTML><BODY>503</BODY></HTML>"), unreachable},
             {QStringLiteral("fine\n<html>"), QStringLiteral("fine")},
         })
        EXPECT_EQ(LoopRunner::shortReason(text), reason) << text.toStdString();
    EXPECT_EQ(LoopRunner::shortReason(QStringLiteral("  \n")), QStringLiteral("The turn failed"));
    EXPECT_EQ(LoopRunner::shortReason(QStringLiteral(" Quota hit \nmore")), QStringLiteral("Quota hit"));
    EXPECT_EQ(LoopRunner::shortReason(QString(600, QLatin1Char('x'))),
              QString(499, QLatin1Char('x')) + QStringLiteral("…"));
    EXPECT_EQ(LoopRunner::askedWhat(QStringLiteral("Card · Which day?")), QStringLiteral("Which day?"));
    EXPECT_EQ(LoopRunner::askedWhat(QStringLiteral("  ")), QStringLiteral("Waiting on your answer"));
    EXPECT_EQ(LoopRunner::askedWhat(QString(100, QLatin1Char('q'))),
              QString(89, QLatin1Char('q')) + QStringLiteral("…"));
    EXPECT_TRUE(LoopRunner::isMediaModel(QStringLiteral("Google/VEO-3")));
    EXPECT_FALSE(LoopRunner::isMediaModel(QStringLiteral("claude-sonnet")));
}

TEST(LoopRunnerRulesTest, RunScopedValuesComeFromTheClaimAndTheCard) {
    RunClaim claim;
    claim.accountId = QStringLiteral("u1");
    claim.reply = {{QStringLiteral("claim_id"), QStringLiteral("cl_1")},
                   {QStringLiteral("conversation_id"), QStringLiteral("chat_run_x")},
                   {QStringLiteral("prompt"), QStringLiteral("Go on.\nMy answer: blue")}};
    const Loop card =
        rulesCard({{QStringLiteral("assignee"), QStringLiteral("writer")},
                   {QStringLiteral("agent_task"), QVariantMap{{QStringLiteral("prompt"), QStringLiteral("short")}}},
                   {QStringLiteral("run"),
                    QVariantMap{{QStringLiteral("prompt"), QStringLiteral("Write a hello file in Documents")}}}});
    const RunContext scope = LoopRunner::runScopeFor(kRulesCard, card, claim);
    EXPECT_EQ(scope.activityId, kRulesCard);
    EXPECT_EQ(scope.claimId, QStringLiteral("cl_1"));
    EXPECT_EQ(scope.conversationId, QStringLiteral("chat_run_x"));
    EXPECT_EQ(scope.agentId, QStringLiteral("writer"));
    EXPECT_FALSE(scope.notifyOnly);
    EXPECT_EQ(scope.personAnswer, QStringLiteral("blue"));
    EXPECT_EQ(LoopRunner::runBriefsOf(card), QStringList{QStringLiteral("Write a hello file in Documents")});
    EXPECT_EQ(LoopRunner::boardNamingWordsOf(card), QStringLiteral("Write hello\nWrite a hello file in Documents"));
    EXPECT_EQ(
        LoopRunner::boardNamingWordsOf(rulesCard({{QStringLiteral("text"), QString(700, QLatin1Char('w'))}})).size(),
        600);

    // A notification turn: editor results of a manual run without notes from the person.
    claim.reply.insert(QStringLiteral("editor_results"), true);
    const QVariantList blankNotes{QVariantMap{{QStringLiteral("text"), QStringLiteral(" ")}}};
    const QVariantMap manualRun{{QStringLiteral("manual"), true}, {QStringLiteral("person_notes"), blankNotes}};
    claim.reply.insert(QStringLiteral("loop"), QVariantMap{{QStringLiteral("run"), manualRun}});
    EXPECT_TRUE(LoopRunner::isNotifyTurn(claim));
    EXPECT_EQ(LoopRunner::personAnswerFor(claim), QString());
    claim.reply.insert(QStringLiteral("prompt"), QStringLiteral("THE PERSON ADDED, while this task ran:\n- hurry"));
    EXPECT_FALSE(LoopRunner::isNotifyTurn(claim));
    EXPECT_EQ(LoopRunner::personAnswerFor(claim), QStringLiteral("hurry"));
}

} // namespace
