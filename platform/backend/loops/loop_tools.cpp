#include "platform/backend/loops/loop_tools.h"

#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/backend/loops/loop_cards.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

#include <algorithm>

namespace qm::platform {

namespace {

using namespace loopcards;

const QString kLoopsToolPath = QStringLiteral("/api/agent/tools/loops/execute");
const QString kSessionsToolPath = QStringLiteral("/api/agent/tools/sessions/execute");
const QString kSessionsPath = QStringLiteral("/api/agent/sessions");
const QString kSessionsStopPath = QStringLiteral("/api/agent/sessions/stop");

const QStringList kKinds{QStringLiteral("body"),    QStringLiteral("create"), QStringLiteral("ship"),
                         QStringLiteral("connect"), QStringLiteral("voice"),  QStringLiteral("reflect"),
                         QStringLiteral("rest")};
const QStringList kRepeats{QStringLiteral("none"), QStringLiteral("daily"), QStringLiteral("weekdays"),
                           QStringLiteral("weekly"), QStringLiteral("monthly")};
const QStringList kOrigins{QStringLiteral("chat"), QStringLiteral("journal"), QStringLiteral("nightly")};
const QStringList kNotHere{QStringLiteral("plan"), QStringLiteral("boards"), QStringLiteral("file"),
                           QStringLiteral("add_column"), QStringLiteral("remove_column")};
// How many of the newest cards a list or today's view looks through.
constexpr qint64 kToolScanLimit = 500;
constexpr qint64 kMaxSnoozeMinutes = 366LL * 24 * 60;

// One tool's outcome: its data, or the error that says why it did not run.
struct ToolResult {
    QVariantMap data;
    QString error;
};

ToolResult toolFailed(const QString &error) { return ToolResult{{}, error}; }

QVariant nullValue() { return QVariant::fromValue(nullptr); }

// A "when" of the tool: a date (a day card) or a date and time.
struct ToolWhen {
    QDateTime at;
    bool hasTime = false;
};

std::optional<ToolWhen> toolWhenOf(const QString &text) {
    const QString t = text.trimmed();
    if (t.size() == 10) {
        const QDate day = QDate::fromString(t, Qt::ISODate);
        if (!day.isValid())
            return std::nullopt;
        return ToolWhen{QDateTime(day, QTime(0, 0), Qt::LocalTime), false};
    }
    QDateTime at = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!at.isValid())
        at = QDateTime::fromString(t, Qt::ISODate);
    if (!at.isValid())
        return std::nullopt;
    return ToolWhen{at, true};
}

// When a scheduled card first fires: its time, or 09:00 on its day.
QString firstFireOf(const ToolWhen &when) {
    if (when.hasTime)
        return cardTime(when.at);
    return cardTime(QDateTime(when.at.toLocalTime().date(), QTime(9, 0), Qt::LocalTime));
}

// What the agent sees of a card.
QVariantMap toolCardView(const QString &id, const QVariantMap &data) {
    const QVariantMap run = mapOf(data.value(QStringLiteral("run")));
    QVariantMap out{{QStringLiteral("id"), id},
                    {QStringLiteral("text"), stringText(data.value(QStringLiteral("text")))},
                    {QStringLiteral("state"), trimmedText(data.value(QStringLiteral("state")))},
                    {QStringLiteral("kind"), trimmedText(data.value(QStringLiteral("kind")))},
                    {QStringLiteral("note"), stringText(data.value(QStringLiteral("note")))},
                    {QStringLiteral("due_at"), data.value(QStringLiteral("due_at"))},
                    {QStringLiteral("has_time"), data.value(QStringLiteral("has_time")) == QVariant(true)},
                    {QStringLiteral("repeat"),
                     trimmedText(mapOf(data.value(QStringLiteral("repeat"))).value(QStringLiteral("freq")))},
                    {QStringLiteral("for_agent"), !mapOf(data.value(QStringLiteral("agent_task"))).isEmpty()}};
    if (out.value(QStringLiteral("state")).toString().isEmpty())
        out.insert(QStringLiteral("state"), QStringLiteral("committed"));
    if (!run.isEmpty()) {
        out.insert(QStringLiteral("run_status"), trimmedText(run.value(QStringLiteral("status"))));
        const QString needs = trimmedText(run.value(QStringLiteral("needs")));
        if (!needs.isEmpty())
            out.insert(QStringLiteral("needs"), needs);
    }
    return out;
}

// The person's stored cards, newest first, without those that cannot be read.
QCoro::Task<QList<DocumentSnapshot>> readableCards(Query query) {
    const QuerySnapshot snapshot = co_await Platform::instance().documents().query(query);
    QList<DocumentSnapshot> out;
    for (const DocumentSnapshot &doc : snapshot.documents) {
        if (const auto why = malformedCard(doc.data)) {
            log::devLog(
                QStringLiteral("backend"),
                log::tagged(QStringLiteral("backend"), QStringLiteral("card %1 left out: %2").arg(doc.id, *why)));
            continue;
        }
        const QVariant invalid = doc.data.value(QStringLiteral("invalid_at"));
        if (invalid.isValid() && !isNull(invalid))
            continue;
        out.append(doc);
    }
    co_return out;
}

Query newestCards(const QString &uid) {
    return cardsOf(uid).orderBy(QStringLiteral("updated_at"), true).limit(kToolScanLimit);
}

QCoro::Task<ToolResult> listCards(QString uid, QVariantMap args) {
    QString state = trimmedText(args.value(QStringLiteral("state")));
    if (state.isEmpty())
        state = QStringLiteral("open");
    const qint64 limit = std::clamp<qint64>(readInt(args, "limit", 20), 1, 100);
    const QList<DocumentSnapshot> cards = co_await readableCards(newestCards(uid));
    QVariantList out;
    for (const DocumentSnapshot &doc : cards) {
        QString cardState = trimmedText(doc.data.value(QStringLiteral("state")));
        if (cardState.isEmpty())
            cardState = QStringLiteral("committed");
        const bool fits = state == QLatin1String("all") || (state == QLatin1String("open") && cardOpen(cardState)) ||
                          state == cardState;
        if (!fits)
            continue;
        out.append(toolCardView(doc.id, doc.data));
        if (out.size() >= limit)
            break;
    }
    co_return ToolResult{QVariantMap{{QStringLiteral("loops"), out}, {QStringLiteral("count"), out.size()}}, {}};
}

QCoro::Task<ToolResult> todayCards(QString uid) {
    const QDateTime now = Clock::instance().now();
    const QDate today = now.toLocalTime().date();
    const QList<DocumentSnapshot> cards = co_await readableCards(newestCards(uid));
    QVariantList due;
    QVariantList waiting;
    for (const DocumentSnapshot &doc : cards) {
        QString state = trimmedText(doc.data.value(QStringLiteral("state")));
        if (state.isEmpty())
            state = QStringLiteral("committed");
        if (!cardOpen(state) || state == QLatin1String("proposed"))
            continue;
        const QVariantMap run = mapOf(doc.data.value(QStringLiteral("run")));
        if (trimmedText(run.value(QStringLiteral("status"))) == QLatin1String("needs_input")) {
            waiting.append(toolCardView(doc.id, doc.data));
            continue;
        }
        const std::optional<QDateTime> dueAt = timeOf(doc.data.value(QStringLiteral("due_at")));
        if (dueAt && dueAt->toLocalTime().date() <= today)
            due.append(toolCardView(doc.id, doc.data));
    }
    co_return ToolResult{QVariantMap{{QStringLiteral("date"), today.toString(Qt::ISODate)},
                                     {QStringLiteral("due"), due},
                                     {QStringLiteral("waiting"), waiting},
                                     {QStringLiteral("count"), due.size() + waiting.size()}},
                         {}};
}

// Reads the repeat arguments into a repeat map (starting from the stored one).
std::optional<QString> applyRepeat(const QVariantMap &args, QVariantMap &repeat) {
    if (args.contains(QStringLiteral("repeat"))) {
        const QString freq = trimmedText(args.value(QStringLiteral("repeat")));
        if (!kRepeats.contains(freq))
            return QStringLiteral("repeat must be one of ") + kRepeats.join(QStringLiteral(", ")) + QLatin1Char('.');
        repeat.insert(QStringLiteral("freq"), freq);
    }
    if (args.contains(QStringLiteral("weekdays"))) {
        QVariantList days;
        for (const QVariant &day : listOf(args.value(QStringLiteral("weekdays")))) {
            const std::optional<qint64> n = truncatedNumber(day);
            if (!n || *n < 1 || *n > 7)
                return QStringLiteral("weekdays are the numbers 1 (Monday) to 7 (Sunday).");
            days.append(*n);
        }
        repeat.insert(QStringLiteral("weekdays"), days);
    }
    if (args.contains(QStringLiteral("month_day"))) {
        const std::optional<qint64> day = truncatedNumber(args.value(QStringLiteral("month_day")));
        if (!day || *day < 1 || *day > 31)
            return QStringLiteral("month_day is a day of the month, 1 to 31.");
        repeat.insert(QStringLiteral("day"), *day);
    }
    return std::nullopt;
}

QCoro::Task<ToolResult> createCard(QString uid, QVariantMap args, bool propose) {
    const QString text = trimmedText(args.value(QStringLiteral("text")));
    const QString action = propose ? QStringLiteral("propose") : QStringLiteral("create");
    if (text.isEmpty())
        co_return toolFailed(action + QStringLiteral(" needs the text of the card."));
    QString kind = trimmedText(args.value(QStringLiteral("kind")));
    if (kind.isEmpty())
        kind = QStringLiteral("reflect");
    if (!kKinds.contains(kind))
        co_return toolFailed(QStringLiteral("kind must be one of ") + kKinds.join(QStringLiteral(", ")) +
                             QLatin1Char('.'));
    QString origin = trimmedText(args.value(QStringLiteral("origin")));
    if (origin.isEmpty())
        origin = QStringLiteral("chat");
    if (!kOrigins.contains(origin))
        co_return toolFailed(QStringLiteral("origin must be one of ") + kOrigins.join(QStringLiteral(", ")) +
                             QLatin1Char('.'));
    QVariantMap repeat{{QStringLiteral("freq"), QStringLiteral("none")},
                       {QStringLiteral("weekdays"), QVariantList()},
                       {QStringLiteral("day"), nullValue()},
                       {QStringLiteral("until"), nullValue()}};
    if (const auto wrong = applyRepeat(args, repeat))
        co_return toolFailed(*wrong);
    std::optional<ToolWhen> when;
    const QString whenText = trimmedText(args.value(QStringLiteral("when")));
    if (!whenText.isEmpty()) {
        when = toolWhenOf(whenText);
        if (!when)
            co_return toolFailed(QStringLiteral("when must be an ISO-8601 date, or a date and time with its offset."));
    }
    const bool forAgent = args.value(QStringLiteral("for_agent")) == QVariant(true);
    const QString avatarId = trimmedText(args.value(QStringLiteral("avatar_id")));
    if (forAgent && !avatarId.isEmpty()) {
        const QString avatarPath = QStringLiteral("users/%1/avatars/%2").arg(uid, avatarId);
        bool own = false;
        if (!avatarId.contains(QLatin1Char('/'))) {
            const DocumentSnapshot avatar =
                co_await Platform::instance().documents().get(DocumentStore::doc(avatarPath));
            own = avatar.exists;
        }
        if (!own)
            co_return toolFailed(QStringLiteral("avatar_id must name one of the person's own avatars."));
    }

    const QString id = newCardId();
    const QString now = nowText();
    const QString note = trimmedText(args.value(QStringLiteral("note")));
    QString state = QStringLiteral("committed");
    if (propose)
        state = QStringLiteral("proposed");
    else if (when)
        state = QStringLiteral("scheduled");
    QVariantMap card{{QStringLiteral("id"), id},
                     {QStringLiteral("text"), text},
                     {QStringLiteral("kind"), kind},
                     {QStringLiteral("note"), note},
                     {QStringLiteral("state"), state},
                     {QStringLiteral("origin"), origin},
                     {QStringLiteral("due_at"), when ? QVariant(cardTime(when->at)) : nullValue()},
                     {QStringLiteral("next_fire_at"),
                      when && state == QLatin1String("scheduled") ? QVariant(firstFireOf(*when)) : nullValue()},
                     {QStringLiteral("has_time"), when && when->hasTime},
                     {QStringLiteral("repeat"), repeat},
                     {QStringLiteral("effort_min"), nullValue()},
                     {QStringLiteral("sort_order"), nullValue()},
                     {QStringLiteral("created_at"), now},
                     {QStringLiteral("updated_at"), now}};
    if (const std::optional<qint64> effort = truncatedNumber(args.value(QStringLiteral("effort_min")));
        effort && *effort > 0)
        card.insert(QStringLiteral("effort_min"), *effort);
    const QString sourceRef = trimmedText(args.value(QStringLiteral("source_ref")));
    if (!sourceRef.isEmpty())
        card.insert(QStringLiteral("source_ref"), sourceRef);
    if (forAgent) {
        QString prompt = text;
        if (!note.isEmpty())
            prompt += QStringLiteral("\n\n") + note;
        QVariantMap task{{QStringLiteral("prompt"), prompt}, {QStringLiteral("requires"), QVariantList()}};
        for (const char *key : {"authorize_generation", "authorize_publish", "authorize_script"}) {
            if (args.value(QString::fromLatin1(key)) == QVariant(true))
                task.insert(QString::fromLatin1(key), true);
        }
        const QString instructions = trimmedText(args.value(QStringLiteral("instructions")));
        if (!instructions.isEmpty())
            task.insert(QStringLiteral("instructions"), instructions);
        card.insert(QStringLiteral("assignee"), QStringLiteral("primary"));
        card.insert(QStringLiteral("agent_task"), task);
        if (!avatarId.isEmpty())
            card.insert(QStringLiteral("avatar_id"), avatarId);
        if (!propose && !when) {
            // Work without a time starts at once: its run waits for a computer to take it.
            card.insert(QStringLiteral("run"), QVariantMap{{QStringLiteral("status"), QStringLiteral("queued")},
                                                           {QStringLiteral("phase"), QStringLiteral("queued")},
                                                           {QStringLiteral("agent_id"), QStringLiteral("primary")},
                                                           {QStringLiteral("prompt"), prompt},
                                                           {QStringLiteral("requires"), QVariantList()},
                                                           {QStringLiteral("executor_device"), QString()},
                                                           {QStringLiteral("conversation_id"), runConversationId(id)},
                                                           {QStringLiteral("queued_at"), now},
                                                           {QStringLiteral("updated_at"), now}});
        }
    }
    co_await Platform::instance().documents().set(cardRef(uid, id), card);
    co_return ToolResult{QVariantMap{{QStringLiteral("ok"), true},
                                     {QStringLiteral("loop_id"), id},
                                     {QStringLiteral("loop"), toolCardView(id, card)},
                                     {QStringLiteral("message"),
                                      (propose ? QStringLiteral("Suggested: ") : QStringLiteral("Added: ")) + text}},
                         {}};
}

// A change of one stored card in a transaction: change gives the fields to write (or
// an error, or an empty map for nothing to write) from the stored data.
using CardChange = std::function<ToolResult(const QVariantMap &data, const QString &now)>;

QCoro::Task<ToolResult> changeCard(QString uid, QString cardId, CardChange change) {
    if (cardId.startsWith(QLatin1String("ar_")))
        co_return toolFailed(QStringLiteral("That card stands for a request that waits on the person; answer it "
                                            "where it waits."));
    if (cardId.isEmpty())
        co_return toolFailed(QStringLiteral("Give loop_id, the id of the card."));
    if (!isStorableCardId(cardId))
        co_return toolFailed(QStringLiteral("There is no card ") + cardId + QLatin1Char('.'));
    ToolResult result;
    auto fn = [&result, uid, cardId, change](Transaction &tx) -> QCoro::Task<void> {
        const DocumentReference ref = cardRef(uid, cardId);
        const DocumentSnapshot card = co_await tx.get(ref);
        if (!card.exists) {
            result = toolFailed(QStringLiteral("There is no card ") + cardId + QLatin1Char('.'));
            co_return;
        }
        if (const auto why = malformedCard(card.data)) {
            result = toolFailed(QStringLiteral("The card ") + cardId + QStringLiteral(" cannot be read: ") + *why +
                                QLatin1Char('.'));
            co_return;
        }
        const QString now = nowText();
        ToolResult changed = change(card.data, now);
        if (!changed.error.isEmpty()) {
            result = changed;
            co_return;
        }
        changed.data.insert(QStringLiteral("updated_at"), now);
        tx.update(ref, changed.data);
        QVariantMap after = card.data;
        QVariantMap run = mapOf(after.value(QStringLiteral("run")));
        for (auto it = changed.data.cbegin(); it != changed.data.cend(); ++it) {
            const bool removes = FieldValue::from(it.value()) != nullptr;
            if (it.key().startsWith(QLatin1String("run."))) {
                if (!removes)
                    run.insert(it.key().mid(4), it.value());
            } else if (!it.key().contains(QLatin1Char('.'))) {
                after.insert(it.key(), it.value());
            }
        }
        if (!run.isEmpty())
            after.insert(QStringLiteral("run"), run);
        result = ToolResult{QVariantMap{{QStringLiteral("ok"), true},
                                        {QStringLiteral("loop_id"), cardId},
                                        {QStringLiteral("loop"), toolCardView(cardId, after)}},
                            {}};
    };
    co_await Platform::instance().documents().runTransaction(fn);
    co_return result;
}

QString stateOf(const QVariantMap &data) {
    const QString state = trimmedText(data.value(QStringLiteral("state")));
    return state.isEmpty() ? QStringLiteral("committed") : state;
}

ToolResult closeFields(const QVariantMap &data, const QString &now, const QString &state) {
    QVariantMap fields{{QStringLiteral("state"), state},
                       {QStringLiteral("closed_at"), now},
                       {QStringLiteral("next_fire_at"), nullValue()}};
    if (state == QLatin1String("done")) {
        fields.insert(QStringLiteral("last_done_at"), now);
        fields.insert(QStringLiteral("last_done_source"), QStringLiteral("agent"));
    }
    if (runOpen(mapOf(data.value(QStringLiteral("run"))))) {
        fields.insert(QStringLiteral("run.status"),
                      state == QLatin1String("done") ? QStringLiteral("done") : QStringLiteral("cancelled"));
        fields.insert(QStringLiteral("run.finished_at"), now);
        fields.insert(QStringLiteral("run.updated_at"), now);
    }
    return ToolResult{fields, {}};
}

ToolResult updateFields(const QVariantMap &args, const QVariantMap &data, const QString &now) {
    QVariantMap fields;
    if (args.contains(QStringLiteral("text"))) {
        const QString text = trimmedText(args.value(QStringLiteral("text")));
        if (text.isEmpty())
            return toolFailed(QStringLiteral("A card's text cannot be empty."));
        fields.insert(QStringLiteral("text"), text);
    }
    if (args.contains(QStringLiteral("note")))
        fields.insert(QStringLiteral("note"), trimmedText(args.value(QStringLiteral("note"))));
    if (args.contains(QStringLiteral("kind"))) {
        const QString kind = trimmedText(args.value(QStringLiteral("kind")));
        if (!kKinds.contains(kind))
            return toolFailed(QStringLiteral("kind must be one of ") + kKinds.join(QStringLiteral(", ")) +
                              QLatin1Char('.'));
        fields.insert(QStringLiteral("kind"), kind);
    }
    if (args.contains(QStringLiteral("effort_min"))) {
        const std::optional<qint64> effort = truncatedNumber(args.value(QStringLiteral("effort_min")));
        fields.insert(QStringLiteral("effort_min"), effort && *effort > 0 ? QVariant(*effort) : nullValue());
    }
    if (args.contains(QStringLiteral("source_ref")))
        fields.insert(QStringLiteral("source_ref"), trimmedText(args.value(QStringLiteral("source_ref"))));
    if (args.contains(QStringLiteral("repeat")) || args.contains(QStringLiteral("weekdays")) ||
        args.contains(QStringLiteral("month_day"))) {
        QVariantMap repeat = mapOf(data.value(QStringLiteral("repeat")));
        if (!repeat.contains(QStringLiteral("freq")))
            repeat.insert(QStringLiteral("freq"), QStringLiteral("none"));
        if (const auto wrong = applyRepeat(args, repeat))
            return toolFailed(*wrong);
        fields.insert(QStringLiteral("repeat"), repeat);
    }
    if (args.contains(QStringLiteral("instructions"))) {
        if (mapOf(data.value(QStringLiteral("agent_task"))).isEmpty())
            return toolFailed(QStringLiteral("instructions are for work assigned to you; this card is the person's."));
        fields.insert(QStringLiteral("agent_task.instructions"),
                      trimmedText(args.value(QStringLiteral("instructions"))));
    }
    if (args.contains(QStringLiteral("when"))) {
        const QString state = stateOf(data);
        const bool reschedules = cardOpen(state) && state != QLatin1String("proposed");
        const QString whenText = trimmedText(args.value(QStringLiteral("when")));
        if (whenText.isEmpty()) {
            fields.insert(QStringLiteral("due_at"), nullValue());
            fields.insert(QStringLiteral("next_fire_at"), nullValue());
            fields.insert(QStringLiteral("has_time"), false);
            if (reschedules)
                fields.insert(QStringLiteral("state"), QStringLiteral("committed"));
        } else {
            const std::optional<ToolWhen> when = toolWhenOf(whenText);
            if (!when)
                return toolFailed(QStringLiteral("when must be an ISO-8601 date, or a date and time with its offset."));
            fields.insert(QStringLiteral("due_at"), cardTime(when->at));
            fields.insert(QStringLiteral("has_time"), when->hasTime);
            fields.insert(QStringLiteral("next_fire_at"), reschedules ? QVariant(firstFireOf(*when)) : nullValue());
            if (reschedules)
                fields.insert(QStringLiteral("state"), QStringLiteral("scheduled"));
        }
        fields.insert(QStringLiteral("last_fired_at"), nullValue());
        fields.insert(QStringLiteral("fired_by"), nullValue());
    }
    if (fields.isEmpty()) {
        return toolFailed(
            QStringLiteral("Nothing to change: give text, note, when, kind, repeat, effort_min or instructions."));
    }
    Q_UNUSED(now)
    return ToolResult{fields, {}};
}

ToolResult snoozeFields(const QVariantMap &data, const QString &now, qint64 minutes) {
    const QDateTime current = Clock::instance().now();
    std::optional<QDateTime> base = timeOf(data.value(QStringLiteral("next_fire_at")));
    if (!base)
        base = timeOf(data.value(QStringLiteral("due_at")));
    if (!base || *base <= current)
        base = current;
    const QString until = cardTime(base->addSecs(minutes * 60));
    const QVariant dueAt = data.value(QStringLiteral("due_at"));
    Q_UNUSED(now)
    return ToolResult{QVariantMap{{QStringLiteral("due_at"), until},
                                  {QStringLiteral("next_fire_at"), until},
                                  {QStringLiteral("has_time"), true},
                                  {QStringLiteral("state"), QStringLiteral("scheduled")},
                                  {QStringLiteral("snoozed_from"), dueAt.isValid() ? dueAt : nullValue()},
                                  {QStringLiteral("last_fired_at"), nullValue()},
                                  {QStringLiteral("fired_by"), nullValue()}},
                      {}};
}

QCoro::Task<ToolResult> runLoopsTool(QString uid, QVariantMap args) {
    const QString action = trimmedText(args.value(QStringLiteral("action")));
    const QString cardId = trimmedText(args.value(QStringLiteral("loop_id")));
    if (kNotHere.contains(action))
        co_return toolFailed(action + QStringLiteral(" is not available on this computer"));
    if (action == QLatin1String("today"))
        co_return co_await todayCards(uid);
    if (action == QLatin1String("list"))
        co_return co_await listCards(uid, args);
    if (action == QLatin1String("create") || action == QLatin1String("propose")) {
        const bool propose = action == QLatin1String("propose");
        co_return co_await createCard(uid, args, propose);
    }
    if (action == QLatin1String("update")) {
        CardChange change = [args](const QVariantMap &data, const QString &now) {
            return updateFields(args, data, now);
        };
        co_return co_await changeCard(uid, cardId, change);
    }
    if (action == QLatin1String("done") || action == QLatin1String("drop")) {
        const QString state = action == QLatin1String("done") ? QStringLiteral("done") : QStringLiteral("dropped");
        CardChange change = [state](const QVariantMap &data, const QString &now) {
            return closeFields(data, now, state);
        };
        co_return co_await changeCard(uid, cardId, change);
    }
    if (action == QLatin1String("snooze")) {
        const qint64 minutes = readInt(args, "minutes", 60);
        if (minutes < 1 || minutes > kMaxSnoozeMinutes)
            co_return toolFailed(QStringLiteral("minutes must be between 1 and %1.").arg(kMaxSnoozeMinutes));
        CardChange change = [minutes](const QVariantMap &data, const QString &now) {
            return snoozeFields(data, now, minutes);
        };
        co_return co_await changeCard(uid, cardId, change);
    }
    co_return toolFailed(QStringLiteral("Unknown action \"") + action + QStringLiteral("\" for loops."));
}

// ---- sessions -------------------------------------------------------------------

QCoro::Task<QVariantList> sessionList(QString uid) {
    const QVariantList statuses{QStringLiteral("queued"),
                                QStringLiteral("running"),
                                QStringLiteral("waiting_for_editor"),
                                QStringLiteral("waiting_for_desktop"),
                                QStringLiteral("needs_input"),
                                QStringLiteral("paused")};
    const Query open = cardsOf(uid).where(QStringLiteral("run.status"), FilterOp::In, statuses).limit(200);
    const QList<DocumentSnapshot> cards = co_await readableCards(open);
    QVariantList out;
    for (const DocumentSnapshot &doc : cards) {
        const QVariantMap run = mapOf(doc.data.value(QStringLiteral("run")));
        QVariantMap session{{QStringLiteral("session_id"), doc.id},
                            {QStringLiteral("card_id"), doc.id},
                            {QStringLiteral("text"), stringText(doc.data.value(QStringLiteral("text")))}};
        for (const char *key :
             {"status", "phase", "needs", "executor_device", "conversation_id", "started_at", "updated_at", "detail"}) {
            const QVariant value = run.value(QString::fromLatin1(key));
            if (value.isValid() && !isNull(value))
                session.insert(QString::fromLatin1(key), value);
        }
        out.append(session);
    }
    co_return out;
}

QCoro::Task<ToolResult> stopSession(QString uid, QString cardId, QString initiatedBy) {
    if (cardId.isEmpty())
        co_return toolFailed(QStringLiteral("Give session_id, the card id of the run to stop."));
    if (!isStorableCardId(cardId))
        co_return toolFailed(QStringLiteral("There is no card ") + cardId + QLatin1Char('.'));
    ToolResult result;
    auto fn = [&result, uid, cardId, initiatedBy](Transaction &tx) -> QCoro::Task<void> {
        const DocumentReference ref = cardRef(uid, cardId);
        const DocumentSnapshot card = co_await tx.get(ref);
        if (!card.exists) {
            result = toolFailed(QStringLiteral("There is no card ") + cardId + QLatin1Char('.'));
            co_return;
        }
        const QVariantMap run = mapOf(card.data.value(QStringLiteral("run")));
        const QString status = trimmedText(run.value(QStringLiteral("status")));
        if (status == QLatin1String("stopped")) {
            result = ToolResult{QVariantMap{{QStringLiteral("ok"), true},
                                            {QStringLiteral("stopped"), true},
                                            {QStringLiteral("status"), status},
                                            {QStringLiteral("card_id"), cardId}},
                                {}};
            co_return;
        }
        if (!runOpen(run)) {
            result =
                ToolResult{QVariantMap{{QStringLiteral("ok"), false},
                                       {QStringLiteral("stopped"), false},
                                       {QStringLiteral("status"), status},
                                       {QStringLiteral("card_id"), cardId},
                                       {QStringLiteral("detail"), QStringLiteral("Nothing runs on this card now.")}},
                           {}};
            co_return;
        }
        const QString now = nowText();
        tx.update(ref, QVariantMap{{QStringLiteral("run.status"), QStringLiteral("stopped")},
                                   {QStringLiteral("run.phase"), QStringLiteral("stopped")},
                                   {QStringLiteral("run.stop_requested"), true},
                                   {QStringLiteral("run.stopped_by"), initiatedBy},
                                   {QStringLiteral("run.stopped_at"), now},
                                   {QStringLiteral("run.needs"), QStringLiteral("Stopped — pick it up when you like")},
                                   {QStringLiteral("run.needs_kind"), QStringLiteral("interrupted")},
                                   {QStringLiteral("run.updated_at"), now},
                                   {QStringLiteral("updated_at"), now}});
        result = ToolResult{QVariantMap{{QStringLiteral("ok"), true},
                                        {QStringLiteral("stopped"), true},
                                        {QStringLiteral("status"), QStringLiteral("stopped")},
                                        {QStringLiteral("card_id"), cardId}},
                            {}};
    };
    co_await Platform::instance().documents().runTransaction(fn);
    co_return result;
}

QCoro::Task<ToolResult> runSessionsTool(QString uid, QVariantMap args) {
    QString action = trimmedText(args.value(QStringLiteral("action")));
    QString cardId = trimmedText(args.value(QStringLiteral("session_id")));
    if (cardId.isEmpty())
        cardId = trimmedText(args.value(QStringLiteral("stop_card_id")));
    if (action.isEmpty())
        action = cardId.isEmpty() ? QStringLiteral("list") : QStringLiteral("stop");
    if (action == QLatin1String("list")) {
        const QVariantList sessions = co_await sessionList(uid);
        co_return ToolResult{
            QVariantMap{{QStringLiteral("sessions"), sessions}, {QStringLiteral("count"), sessions.size()}}, {}};
    }
    if (action == QLatin1String("stop")) {
        QString initiatedBy = trimmedText(args.value(QStringLiteral("initiated_by")));
        if (initiatedBy.isEmpty())
            initiatedBy = QStringLiteral("agent");
        co_return co_await stopSession(uid, cardId, initiatedBy);
    }
    co_return toolFailed(QStringLiteral("Unknown action \"") + action + QStringLiteral("\" for sessions."));
}

void respondTool(HttpExchange &exchange, const ToolResult &result) {
    if (!result.error.isEmpty()) {
        exchange.respondJson(200,
                             QVariantMap{{QStringLiteral("success"), false}, {QStringLiteral("error"), result.error}});
        return;
    }
    exchange.respondJson(200, QVariantMap{{QStringLiteral("success"), true}, {QStringLiteral("data"), result.data}});
}

} // namespace

QCoro::Task<std::pair<QVariantMap, QString>> LoopTools::runCardAction(QString uid, QVariantMap arguments) {
    auto running = runLoopsTool(std::move(uid), std::move(arguments));
    const ToolResult result = co_await std::move(running);
    co_return std::make_pair(result.data, result.error);
}

bool LoopTools::handles(const QString &path) {
    return path == kLoopsToolPath || path == kSessionsToolPath || path == kSessionsPath || path == kSessionsStopPath;
}

QCoro::Task<void> LoopTools::serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid) {
    const QString path = request.path;
    const QByteArray wanted = path == kSessionsPath ? QByteArray("GET") : QByteArray("POST");
    if (request.method != wanted) {
        exchange->respondError(405,
                               QStringLiteral("Use ") + QString::fromLatin1(wanted) + QStringLiteral(" for ") + path +
                                   QLatin1Char('.'),
                               {{"Allow", wanted}});
        co_return;
    }
    try {
        if (path == kSessionsPath) {
            const QVariantList sessions = co_await sessionList(uid);
            exchange->respondJson(200, QVariantMap{{QStringLiteral("sessions"), sessions}});
            co_return;
        }
        const std::optional<QVariantMap> body = bodyObject(request, *exchange);
        if (!body)
            co_return;
        if (path == kSessionsStopPath) {
            const QString cardId = trimmedText(body->value(QStringLiteral("card_id")));
            const ToolResult result = co_await stopSession(uid, cardId, QStringLiteral("agent"));
            if (!result.error.isEmpty())
                exchange->respondError(404, result.error);
            else
                exchange->respondJson(200, result.data);
            co_return;
        }
        const QVariantMap args = mapOf(body->value(QStringLiteral("arguments")));
        ToolResult result;
        if (path == kLoopsToolPath)
            result = co_await runLoopsTool(uid, args);
        else
            result = co_await runSessionsTool(uid, args);
        respondTool(*exchange, result);
    } catch (const std::exception &e) {
        if (!exchange->headersSent())
            exchange->respondJson(200, QVariantMap{{QStringLiteral("success"), false},
                                                   {QStringLiteral("error"), QStringLiteral("The cards could not be "
                                                                                            "read or changed: ") +
                                                                                 QString::fromUtf8(e.what())}});
    }
}

} // namespace qm::platform
