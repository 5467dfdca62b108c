#include "platform/backend/loops/loop_runs.h"
#include "platform/backend/server/store_refusal.h"

#include "foundation/clock.h"
#include "foundation/values.h"
#include "platform/backend/loops/loop_cards.h"
#include "platform/backend/social/social_post_routes.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

#include <QUuid>

namespace qm::platform {

namespace {

using namespace loopcards;

// The answer of one run request.
struct RunAnswer {
    int status = 200;
    QVariantMap body;
};

// How many earlier turns a run's conversation keeps for the next claim.
constexpr int kRunHistoryKept = 40;
const QString kHistoryField = QStringLiteral("runHistory");
const QString kStoppedNeeds = QStringLiteral("Stopped — pick it up when you like");

QString runKey(const char *key) { return QStringLiteral("run.") + QString::fromLatin1(key); }

QString hexId(const char *prefix) {
    return QString::fromLatin1(prefix) + QUuid::createUuid().toString(QUuid::Id128).toLower();
}

RunAnswer refusal(int status, const QString &reason, const QString &error, const char *flag) {
    return RunAnswer{status, QVariantMap{{QString::fromLatin1(flag), false},
                                         {QStringLiteral("reason"), reason},
                                         {QStringLiteral("error"), error},
                                         {QStringLiteral("detail"), error}}};
}

RunAnswer noCard(const QString &cardId, const char *flag) {
    return refusal(404, QStringLiteral("not_found"), QStringLiteral("There is no card ") + cardId + QLatin1Char('.'),
                   flag);
}

// Whether the device selector of a run names this executor.
bool selectorMatches(const QString &selector, const QVariantMap &executor) {
    const QString wanted = selector.trimmed().toLower();
    if (wanted.isEmpty())
        return true;
    for (const char *key : {"id", "name", "display_name", "machine_id", "label"}) {
        const QString candidate = trimmedText(executor.value(QString::fromLatin1(key))).toLower();
        if (!candidate.isEmpty() && candidate.startsWith(wanted))
            return true;
    }
    return false;
}

// The run's instruction as first given, before notes and answers were added.
QString taskPromptOf(const QVariantMap &card, const QVariantMap &run) {
    for (const QString &text :
         {trimmedText(run.value(QStringLiteral("task_prompt"))), trimmedText(run.value(QStringLiteral("prompt"))),
          trimmedText(mapOf(card.value(QStringLiteral("agent_task"))).value(QStringLiteral("prompt"))),
          trimmedText(card.value(QStringLiteral("text")))}) {
        if (!text.isEmpty())
            return text;
    }
    return QString();
}

QVariantList historyOf(const QVariantMap &conversation) {
    QVariantList out;
    for (const QVariant &turn : listOf(conversation.value(kHistoryField))) {
        const QVariantMap map = mapOf(turn);
        if (map.isEmpty())
            continue;
        out.append(QVariantMap{{QStringLiteral("role"), trimmedText(map.value(QStringLiteral("role")))},
                               {QStringLiteral("content"), stringText(map.value(QStringLiteral("content")))}});
    }
    return out;
}

// The run's fields that say what it waits on, all removed (a run sent on again).
void clearWaiting(QVariantMap &fields) {
    for (const char *key : {"needs", "needs_kind", "needs_reason", "needs_event_id", "needs_approval_id", "question_id",
                            "asked_at", "asked_options", "answer_values", "pending_questions", "error", "failure",
                            "retry_at", "finished_at", "claim_id", "stop_requested"})
        fields.insert(runKey(key), FieldValue::deleteField());
}

// The card and its run applied to dotted field changes (for the answer of a claim).
QVariantMap withChanges(QVariantMap card, const QVariantMap &fields) {
    QVariantMap run = mapOf(card.value(QStringLiteral("run")));
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        const bool removes = FieldValue::from(it.value()) != nullptr;
        if (it.key().startsWith(QLatin1String("run."))) {
            const QString key = it.key().mid(4);
            if (removes)
                run.remove(key);
            else
                run.insert(key, it.value());
        } else if (removes) {
            card.remove(it.key());
        } else {
            card.insert(it.key(), it.value());
        }
    }
    card.insert(QStringLiteral("run"), run);
    return card;
}

QCoro::Task<RunAnswer> claim(QString uid, QString cardId, QVariantMap body) {
    const QVariantMap executor = mapOf(body.value(QStringLiteral("executor")));
    const QString executorId = trimmedText(executor.value(QStringLiteral("id")));
    if (executorId.isEmpty()) {
        co_return refusal(400, QStringLiteral("no_executor"),
                          QStringLiteral("Name the computer that claims: {\"executor\": {\"id\": ...}}."), "claimed");
    }
    RunAnswer answer;
    auto fn = [&answer, uid, cardId, executor, executorId](Transaction &tx) -> QCoro::Task<void> {
        const DocumentReference ref = cardRef(uid, cardId);
        const DocumentSnapshot card = co_await tx.get(ref);
        const QVariantMap run = mapOf(card.data.value(QStringLiteral("run")));
        if (!card.exists) {
            answer = noCard(cardId, "claimed");
            co_return;
        }
        if (run.isEmpty()) {
            answer = refusal(404, QStringLiteral("no_run"), QStringLiteral("This card has no agent work."), "claimed");
            co_return;
        }
        const QString status = trimmedText(run.value(QStringLiteral("status")));
        if (status != QLatin1String("queued")) {
            const bool taken = status == QLatin1String("running");
            answer = refusal(409, taken ? QStringLiteral("already_claimed") : QStringLiteral("not_queued"),
                             taken ? QStringLiteral("Another claim already runs this work.")
                                   : QStringLiteral("This work is not waiting to be taken (it is ") + status +
                                         QStringLiteral(")."),
                             "claimed");
            answer.body.insert(QStringLiteral("status"), status);
            co_return;
        }
        if (!cardOpen(trimmedText(card.data.value(QStringLiteral("state")))) ||
            card.data.value(QStringLiteral("filed")) == QVariant(true)) {
            answer = refusal(409, QStringLiteral("closed"), QStringLiteral("This card is closed."), "claimed");
            co_return;
        }
        const QString selector = trimmedText(run.value(QStringLiteral("executor_device")));
        if (!selectorMatches(selector, executor)) {
            answer = refusal(409, QStringLiteral("other_device"),
                             QStringLiteral("This work is for another computer (") + selector + QStringLiteral(")."),
                             "claimed");
            co_return;
        }
        const QStringList can = readStringList(executor, "can");
        for (const QString &needed : readStringList(run, "requires")) {
            if (!needed.trimmed().isEmpty() && !can.contains(needed.trimmed())) {
                answer = refusal(200, QStringLiteral("cannot_do"),
                                 QStringLiteral("This computer cannot do this work (it needs ") + needed.trimmed() +
                                     QStringLiteral(")."),
                                 "claimed");
                co_return;
            }
        }

        const QString conversationId = runConversationOf(run, cardId);
        const DocumentReference conversationDoc = conversationRef(uid, conversationId);
        const DocumentSnapshot conversation = co_await tx.get(conversationDoc);

        const QString now = nowText();
        const QString claimId = hexId("cl_");
        QString prompt = trimmedText(run.value(QStringLiteral("prompt")));
        if (prompt.isEmpty())
            prompt = taskPromptOf(card.data, run);
        QVariantMap fields{{runKey("status"), QStringLiteral("running")},
                           {runKey("phase"), QStringLiteral("running")},
                           {runKey("claim_id"), claimId},
                           {runKey("started_at"), now},
                           {runKey("attempt_started_at"), now},
                           {runKey("updated_at"), now},
                           {runKey("executor_device"), executorId},
                           {runKey("executor_name"), trimmedText(executor.value(QStringLiteral("display_name")))},
                           {runKey("conversation_id"), conversationId},
                           {runKey("prompt"), prompt},
                           {runKey("attempt"), readInt(run, "attempt", 0) + 1},
                           {QStringLiteral("updated_at"), now}};
        // The device the person asked for, kept so that a run taken back goes to it again.
        if (!run.contains(QStringLiteral("requested_device")))
            fields.insert(runKey("requested_device"), selector);
        tx.update(ref, fields);

        const QDateTime at = Clock::instance().now().toUTC();
        if (conversation.exists) {
            tx.update(conversationDoc, QVariantMap{{QStringLiteral("updatedAt"), at}});
        } else {
            tx.set(conversationDoc,
                   QVariantMap{{QStringLiteral("title"), trimmedText(card.data.value(QStringLiteral("text")))},
                               {QStringLiteral("createdAt"), at},
                               {QStringLiteral("updatedAt"), at},
                               {QStringLiteral("messageCount"), 0},
                               {QStringLiteral("loopId"), cardId}});
        }
        QVariantMap loop = withChanges(card.data, fields);
        if (trimmedText(loop.value(QStringLiteral("id"))).isEmpty())
            loop.insert(QStringLiteral("id"), cardId);
        answer = RunAnswer{200, QVariantMap{{QStringLiteral("claimed"), true},
                                            {QStringLiteral("claim_id"), claimId},
                                            {QStringLiteral("prompt"), prompt},
                                            {QStringLiteral("conversation_id"), conversationId},
                                            {QStringLiteral("loop"), loop},
                                            {QStringLiteral("history"), historyOf(conversation.data)},
                                            {QStringLiteral("editor_results"), false}}};
    };
    co_await Platform::instance().documents().runTransaction(fn);
    co_return answer;
}

QCoro::Task<RunAnswer> beat(QString uid, QString cardId, QVariantMap body) {
    const QString claimId = trimmedText(body.value(QStringLiteral("claim_id")));
    if (claimId.isEmpty())
        co_return refusal(400, QStringLiteral("no_claim"), QStringLiteral("Give the \"claim_id\" that beats."),
                          "current");
    RunAnswer answer;
    auto fn = [&answer, uid, cardId, claimId](Transaction &tx) -> QCoro::Task<void> {
        const DocumentReference ref = cardRef(uid, cardId);
        const DocumentSnapshot card = co_await tx.get(ref);
        if (!card.exists) {
            answer = noCard(cardId, "current");
            co_return;
        }
        const QVariantMap run = mapOf(card.data.value(QStringLiteral("run")));
        const QString status = trimmedText(run.value(QStringLiteral("status")));
        const bool current = trimmedText(run.value(QStringLiteral("claim_id"))) == claimId;
        QVariantMap reply{{QStringLiteral("current"), current},
                          {QStringLiteral("stop"), true},
                          {QStringLiteral("notes"), QVariantList()},
                          {QStringLiteral("status"), status}};
        if (current && status == QLatin1String("running")) {
            QVariantList notes;
            for (const QString &note : readStringList(run, "steer_notes")) {
                if (!note.trimmed().isEmpty())
                    notes.append(note.trimmed());
            }
            reply.insert(QStringLiteral("notes"), notes);
            reply.insert(QStringLiteral("stop"), run.value(QStringLiteral("stop_requested")) == QVariant(true));
            const QString now = nowText();
            tx.update(ref, QVariantMap{{runKey("updated_at"), now},
                                       {runKey("steer_notes"), FieldValue::deleteField()},
                                       {QStringLiteral("updated_at"), now}});
        }
        answer = RunAnswer{200, reply};
    };
    co_await Platform::instance().documents().runTransaction(fn);
    co_return answer;
}

// The run's fields for a report's outcome.
QVariantMap outcomeFields(const QString &outcome, const QVariantMap &body, const QVariantMap &card,
                          const QVariantMap &run, const QString &now) {
    const QString reason = trimmedText(body.value(QStringLiteral("reason")));
    const QString error = trimmedText(body.value(QStringLiteral("error")));
    QVariantMap fields;
    const auto set = [&fields](const char *key, const QVariant &value) { fields.insert(runKey(key), value); };
    if (outcome == QLatin1String("completed")) {
        set("status", QStringLiteral("done"));
        set("phase", QStringLiteral("done"));
        set("finished_at", now);
        set("detail", reason.isEmpty() ? QStringLiteral("Done") : reason);
        const QString freq = trimmedText(mapOf(card.value(QStringLiteral("repeat"))).value(QStringLiteral("freq")));
        const bool repeats = !freq.isEmpty() && freq != QLatin1String("none");
        if (!repeats && cardOpen(trimmedText(card.value(QStringLiteral("state"))))) {
            fields.insert(QStringLiteral("state"), QStringLiteral("done"));
            fields.insert(QStringLiteral("closed_at"), now);
            fields.insert(QStringLiteral("next_fire_at"), QVariant::fromValue(nullptr));
        }
        fields.insert(QStringLiteral("last_done_at"), now);
        fields.insert(QStringLiteral("last_done_source"), QStringLiteral("agent"));
    } else if (outcome == QLatin1String("waiting")) {
        const QString needs = reason.isEmpty() ? QStringLiteral("Waiting on your answer") : reason;
        set("status", QStringLiteral("needs_input"));
        set("phase", QStringLiteral("waiting_for_user"));
        set("needs", needs);
        set("needs_kind", QStringLiteral("question"));
        set("needs_reason", QStringLiteral("question"));
        set("question_id", hexId("q_"));
        set("asked_at", now);
        set("detail", needs);
    } else if (outcome == QLatin1String("interrupted")) {
        const bool stoppedByPerson = trimmedText(run.value(QStringLiteral("status"))) == QLatin1String("stopped") ||
                                     trimmedText(body.value(QStringLiteral("stopped_by"))) == QLatin1String("user");
        const QString needs = stoppedByPerson || reason.isEmpty() ? kStoppedNeeds : reason;
        set("status", stoppedByPerson ? QStringLiteral("stopped") : QStringLiteral("needs_input"));
        set("phase", stoppedByPerson ? QStringLiteral("stopped") : QStringLiteral("waiting_for_user"));
        set("needs", needs);
        set("needs_kind", QStringLiteral("interrupted"));
        set("needs_reason", QStringLiteral("interrupted"));
        set("asked_at", now);
        set("detail", reason.isEmpty() ? needs : reason);
        if (stoppedByPerson)
            set("finished_at", now);
    } else if (outcome == QLatin1String("handoff")) {
        set("status", QStringLiteral("queued"));
        set("phase", QStringLiteral("queued"));
        set("claim_id", FieldValue::deleteField());
        set("executor_device", trimmedText(run.value(QStringLiteral("requested_device"))));
        set("queued_at", now);
        set("detail", reason.isEmpty() ? QStringLiteral("Handed on") : reason);
    } else {
        set("status", QStringLiteral("failed"));
        set("phase", QStringLiteral("failed"));
        set("error", error.isEmpty() ? reason : error);
        set("finished_at", now);
        set("detail", reason.isEmpty() ? error : reason);
        if (isMap(body.value(QStringLiteral("failure"))))
            set("failure", body.value(QStringLiteral("failure")));
    }
    return fields;
}

QCoro::Task<RunAnswer> report(QString uid, QString cardId, QVariantMap body) {
    static const QStringList outcomes{QStringLiteral("completed"), QStringLiteral("waiting"),
                                      QStringLiteral("interrupted"), QStringLiteral("handoff"),
                                      QStringLiteral("failed")};
    const QString claimId = trimmedText(body.value(QStringLiteral("claim_id")));
    const QString outcome = trimmedText(body.value(QStringLiteral("outcome")));
    if (claimId.isEmpty() || !outcomes.contains(outcome)) {
        co_return refusal(400, QStringLiteral("bad_report"),
                          QStringLiteral("A report names its \"claim_id\" and an \"outcome\" (") +
                              outcomes.join(QStringLiteral(", ")) + QStringLiteral(")."),
                          "transitioned");
    }
    RunAnswer answer;
    auto fn = [&answer, uid, cardId, claimId, outcome, body](Transaction &tx) -> QCoro::Task<void> {
        const DocumentReference ref = cardRef(uid, cardId);
        const DocumentSnapshot card = co_await tx.get(ref);
        if (!card.exists) {
            answer = noCard(cardId, "transitioned");
            co_return;
        }
        const QVariantMap run = mapOf(card.data.value(QStringLiteral("run")));
        const QString status = trimmedText(run.value(QStringLiteral("status")));
        if (trimmedText(run.value(QStringLiteral("reported_claim_id"))) == claimId) {
            // The same report again (the outbox may send it twice): already settled.
            answer = RunAnswer{
                200, QVariantMap{{QStringLiteral("transitioned"), false}, {QStringLiteral("status"), status}}};
            co_return;
        }
        if (trimmedText(run.value(QStringLiteral("claim_id"))) != claimId) {
            answer = refusal(409, QStringLiteral("not_current"),
                             QStringLiteral("This claim no longer holds the card's run."), "transitioned");
            answer.body.insert(QStringLiteral("status"), status);
            co_return;
        }
        const QString conversationId = runConversationOf(run, cardId);
        const DocumentReference conversationDoc = conversationRef(uid, conversationId);
        const DocumentSnapshot conversation = co_await tx.get(conversationDoc);

        const QString now = nowText();
        QVariantMap fields = outcomeFields(outcome, body, card.data, run, now);
        fields.insert(runKey("reported_claim_id"), claimId);
        fields.insert(runKey("outcome"), outcome);
        fields.insert(runKey("updated_at"), now);
        fields.insert(QStringLiteral("updated_at"), now);
        tx.update(ref, fields);

        // The turn goes into the run's history, which the next claim hands out.
        const QString reply = stringText(mapOf(body.value(QStringLiteral("reply"))).value(QStringLiteral("text")));
        if (!reply.trimmed().isEmpty()) {
            QVariantList history = listOf(conversation.data.value(kHistoryField));
            history.append(QVariantMap{{QStringLiteral("role"), QStringLiteral("user")},
                                       {QStringLiteral("content"), trimmedText(run.value(QStringLiteral("prompt")))}});
            history.append(
                QVariantMap{{QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("content"), reply}});
            while (history.size() > kRunHistoryKept)
                history.removeFirst();
            const QDateTime at = Clock::instance().now().toUTC();
            tx.set(conversationDoc, QVariantMap{{kHistoryField, history}, {QStringLiteral("updatedAt"), at}},
                   SetOptions::mergeAll());
        }
        answer = RunAnswer{
            200,
            QVariantMap{
                {QStringLiteral("transitioned"), true},
                {QStringLiteral("status"),
                 withChanges(card.data, fields).value(QStringLiteral("run")).toMap().value(QStringLiteral("status"))}}};
    };
    co_await Platform::instance().documents().runTransaction(fn);
    co_return answer;
}

QCoro::Task<RunAnswer> reclaim(QString uid, QString cardId, QVariantMap body) {
    const QString claimId = trimmedText(body.value(QStringLiteral("claim_id")));
    RunAnswer answer;
    auto fn = [&answer, uid, cardId, claimId](Transaction &tx) -> QCoro::Task<void> {
        const DocumentReference ref = cardRef(uid, cardId);
        const DocumentSnapshot card = co_await tx.get(ref);
        if (!card.exists) {
            answer = noCard(cardId, "reclaimed");
            co_return;
        }
        const QVariantMap run = mapOf(card.data.value(QStringLiteral("run")));
        const QString status = trimmedText(run.value(QStringLiteral("status")));
        if (status != QLatin1String("running") || trimmedText(run.value(QStringLiteral("claim_id"))) != claimId) {
            answer = refusal(200, QStringLiteral("not_running"), QStringLiteral("That claim does not run this card."),
                             "reclaimed");
            answer.body.insert(QStringLiteral("status"), status);
            co_return;
        }
        std::optional<QDateTime> beatAt;
        for (const char *key : {"updated_at", "started_at", "queued_at"}) {
            beatAt = timeOf(run.value(QString::fromLatin1(key)));
            if (beatAt)
                break;
        }
        if (!beatAt)
            beatAt = timeOf(card.data.value(QStringLiteral("created_at")));
        const QDateTime now = Clock::instance().now();
        if (beatAt && now.toMSecsSinceEpoch() - beatAt->toMSecsSinceEpoch() <= LoopRuns::kSilentMs) {
            answer = refusal(200, QStringLiteral("still_beating"),
                             QStringLiteral("The run's computer beat less than 240 s ago."), "reclaimed");
            answer.body.insert(QStringLiteral("status"), status);
            co_return;
        }
        const QString nowText = cardTime(now);
        QVariantMap fields{{runKey("status"), QStringLiteral("queued")},
                           {runKey("phase"), QStringLiteral("queued")},
                           {runKey("claim_id"), FieldValue::deleteField()},
                           {runKey("executor_device"), trimmedText(run.value(QStringLiteral("requested_device")))},
                           {runKey("queued_at"), nowText},
                           {runKey("updated_at"), nowText},
                           {runKey("detail"), QStringLiteral("Taken back: its computer stopped answering.")},
                           {QStringLiteral("updated_at"), nowText}};
        tx.update(ref, fields);
        answer = RunAnswer{200, QVariantMap{{QStringLiteral("reclaimed"), true},
                                            {QStringLiteral("status"), QStringLiteral("queued")}}};
    };
    co_await Platform::instance().documents().runTransaction(fn);
    co_return answer;
}

// The fields that send a run on again with a new prompt.
QVariantMap requeueFields(const QVariantMap &card, const QVariantMap &run, const QString &prompt,
                          const QString &executorDevice, const QString &now) {
    QVariantMap fields;
    clearWaiting(fields);
    fields.insert(runKey("status"), QStringLiteral("queued"));
    fields.insert(runKey("phase"), QStringLiteral("queued"));
    fields.insert(runKey("prompt"), prompt);
    fields.insert(runKey("task_prompt"), taskPromptOf(card, run));
    fields.insert(runKey("executor_device"), executorDevice);
    fields.insert(runKey("queued_at"), now);
    fields.insert(runKey("updated_at"), now);
    fields.insert(QStringLiteral("updated_at"), now);
    return fields;
}

QCoro::Task<RunAnswer> continueRun(QString uid, QString cardId, QVariantMap body) {
    RunAnswer answer;
    auto fn = [&answer, uid, cardId, body](Transaction &tx) -> QCoro::Task<void> {
        const DocumentReference ref = cardRef(uid, cardId);
        const DocumentSnapshot card = co_await tx.get(ref);
        if (!card.exists) {
            answer = noCard(cardId, "continued");
            co_return;
        }
        const QVariantMap run = mapOf(card.data.value(QStringLiteral("run")));
        if (run.isEmpty() && mapOf(card.data.value(QStringLiteral("agent_task"))).isEmpty()) {
            answer = refusal(409, QStringLiteral("no_run"),
                             QStringLiteral("There is no agent work on this card to continue."), "continued");
            co_return;
        }
        const QString status = trimmedText(run.value(QStringLiteral("status")));
        if (runActive(status)) {
            answer = refusal(200, QStringLiteral("busy"),
                             status == QLatin1String("queued") ? QStringLiteral("That work is already queued.")
                                                               : QStringLiteral("That work is running right now."),
                             "continued");
            co_return;
        }
        const QString note = trimmedText(body.value(QStringLiteral("note")));
        QString prompt = taskPromptOf(card.data, run);
        if (!note.isEmpty())
            prompt += QStringLiteral("\n\nTHE PERSON ADDED, while this task was waiting: ") + note;
        const QString runOn = trimmedText(body.value(QStringLiteral("run_on")));
        QString device = trimmedText(run.value(QStringLiteral("requested_device")));
        if (!run.contains(QStringLiteral("requested_device")))
            device = trimmedText(run.value(QStringLiteral("executor_device")));
        if (!runOn.isEmpty())
            device = runOn;
        else if (trimmedText(body.value(QStringLiteral("executor_policy"))) == QLatin1String("any"))
            device.clear();
        const QString now = nowText();
        QVariantMap fields = requeueFields(card.data, run, prompt, device, now);
        fields.insert(runKey("requested_device"), device);
        if (!runOn.isEmpty()) {
            fields.insert(runKey("answered_on"), runOn);
            fields.insert(runKey("answered_on_at"), now);
        }
        if (run.isEmpty()) {
            fields.insert(runKey("agent_id"), QStringLiteral("primary"));
            fields.insert(runKey("conversation_id"), runConversationId(cardId));
        }
        const QString state = trimmedText(card.data.value(QStringLiteral("state")));
        if (!cardOpen(state)) {
            const bool due = timeOf(card.data.value(QStringLiteral("due_at"))).has_value();
            fields.insert(QStringLiteral("state"), due ? QStringLiteral("scheduled") : QStringLiteral("committed"));
            fields.insert(QStringLiteral("closed_at"), QVariant::fromValue(nullptr));
        }
        tx.update(ref, fields);
        answer = RunAnswer{200, QVariantMap{{QStringLiteral("continued"), true},
                                            {QStringLiteral("status"), QStringLiteral("queued")},
                                            {QStringLiteral("detail"), QStringLiteral("Queued again.")}}};
    };
    co_await Platform::instance().documents().runTransaction(fn);
    co_return answer;
}

QCoro::Task<RunAnswer> answerRun(QString uid, QString cardId, QVariantMap body) {
    const QString text = trimmedText(body.value(QStringLiteral("text")));
    if (text.isEmpty())
        co_return refusal(400, QStringLiteral("no_answer"), QStringLiteral("Write an answer first."), "resumed");
    RunAnswer answer;
    auto fn = [&answer, uid, cardId, body, text](Transaction &tx) -> QCoro::Task<void> {
        const DocumentReference ref = cardRef(uid, cardId);
        const DocumentSnapshot card = co_await tx.get(ref);
        if (!card.exists) {
            answer = noCard(cardId, "resumed");
            co_return;
        }
        const QVariantMap run = mapOf(card.data.value(QStringLiteral("run")));
        const QString phase = trimmedText(run.value(QStringLiteral("phase")));
        if (trimmedText(run.value(QStringLiteral("status"))) != QLatin1String("needs_input") ||
            !(phase.isEmpty() || phase == QLatin1String("waiting_for_user"))) {
            answer = refusal(409, QStringLiteral("not_waiting"),
                             QStringLiteral("This task is not waiting on an answer."), "resumed");
            co_return;
        }
        const QString questionId = trimmedText(body.value(QStringLiteral("question_id")));
        const QString asked = trimmedText(run.value(QStringLiteral("question_id")));
        if (!questionId.isEmpty() && !asked.isEmpty() && questionId != asked) {
            answer = refusal(409, QStringLiteral("answered"), QStringLiteral("That question was already answered."),
                             "resumed");
            co_return;
        }
        const QString needs = trimmedText(run.value(QStringLiteral("needs")));
        QString prompt = taskPromptOf(card.data, run) + QStringLiteral("\n\n");
        if (!needs.isEmpty())
            prompt += QStringLiteral("You asked: ") + needs + QLatin1Char('\n');
        prompt += QStringLiteral("My answer: ") + text;
        QString device = trimmedText(run.value(QStringLiteral("requested_device")));
        if (!run.contains(QStringLiteral("requested_device")))
            device = trimmedText(run.value(QStringLiteral("executor_device")));
        const QString now = nowText();
        QVariantMap fields = requeueFields(card.data, run, prompt, device, now);
        fields.insert(runKey("last_answer"), text);
        const QString answeredOn = trimmedText(body.value(QStringLiteral("answered_on")));
        if (!answeredOn.isEmpty()) {
            fields.insert(runKey("answered_on"), answeredOn);
            fields.insert(runKey("answered_on_at"), now);
        }
        tx.update(ref, fields);
        answer = RunAnswer{200, QVariantMap{{QStringLiteral("resumed"), true},
                                            {QStringLiteral("stopped"), false},
                                            {QStringLiteral("status"), QStringLiteral("queued")},
                                            {QStringLiteral("detail"), QStringLiteral("Sent.")}}};
    };
    co_await Platform::instance().documents().runTransaction(fn);
    co_return answer;
}

// The card id and the verb of a run path, or empty texts.
std::pair<QString, QString> splitRunPath(const QString &path) {
    const QStringList parts = path.mid(QString::fromLatin1(LoopRuns::kPrefix).size()).split(QLatin1Char('/'));
    if (parts.size() == 3 && parts.at(1) == QLatin1String("run")) {
        static const QStringList verbs{QStringLiteral("claim"), QStringLiteral("beat"), QStringLiteral("report"),
                                       QStringLiteral("reclaim")};
        if (verbs.contains(parts.at(2)))
            return {parts.at(0), parts.at(2)};
    }
    if (parts.size() == 2 && (parts.at(1) == QLatin1String("continue") || parts.at(1) == QLatin1String("answer")))
        return {parts.at(0), parts.at(1)};
    return {};
}

} // namespace

QCoro::Task<bool> LoopRuns::answerWaiting(QString uid, QString cardId, QString text, QString questionId) {
    QVariantMap body{{QStringLiteral("text"), text}};
    if (!questionId.isEmpty())
        body.insert(QStringLiteral("question_id"), questionId);
    const RunAnswer answer = co_await answerRun(uid, cardId, body);
    co_return answer.status == 200 && answer.body.value(QStringLiteral("resumed")).toBool();
}

bool LoopRuns::handles(const QString &path) {
    return path.startsWith(QLatin1String(kPrefix)) && !splitRunPath(path).second.isEmpty();
}

QCoro::Task<void> LoopRuns::serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid) {
    const auto [cardId, verb] = splitRunPath(request.path);
    if (request.method != "POST") {
        exchange->respondError(405, QStringLiteral("Use POST for ") + request.path + QLatin1Char('.'),
                               {{"Allow", "POST"}});
        co_return;
    }
    if (!isStorableCardId(cardId)) {
        exchange->respondError(404, QStringLiteral("There is no card ") + cardId + QLatin1Char('.'));
        co_return;
    }
    const std::optional<QVariantMap> body = bodyObject(request, *exchange);
    if (!body)
        co_return;
    try {
        RunAnswer answer;
        if (verb == QLatin1String("claim")) {
            answer = co_await claim(uid, cardId, *body);
        } else if (verb == QLatin1String("beat")) {
            answer = co_await beat(uid, cardId, *body);
        } else if (verb == QLatin1String("report")) {
            answer = co_await report(uid, cardId, *body);
            // A post card's outcome also goes on its draft.
            if (answer.status == 200 && answer.body.value(QStringLiteral("transitioned")) == QVariant(true))
                co_await SocialPostRoutes::noteRunReport(uid, cardId, *body);
        } else if (verb == QLatin1String("reclaim")) {
            answer = co_await reclaim(uid, cardId, *body);
        } else if (verb == QLatin1String("continue")) {
            answer = co_await continueRun(uid, cardId, *body);
        } else {
            answer = co_await answerRun(uid, cardId, *body);
        }
        exchange->respondJson(answer.status, answer.body);
    } catch (const std::exception &e) {
        if (!answerTooLarge(*exchange, e) && !exchange->headersSent())
            exchange->respondError(500,
                                   QStringLiteral("The card could not be changed: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace qm::platform
