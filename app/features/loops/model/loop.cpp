#include "features/loops/model/loop.h"

#include "features/loops/model/card_context.h"
#include "features/loops/model/time/activity_clock.h"
#include "foundation/values.h"
#include "services/agent/contract/contract_tables.h"

#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

// ---- reading a stored card ---------------------------------------------------------

// A field that must be a text: none when missing or null; another kind throws.
std::optional<QString> loopStrictText(const QVariantMap &data, const QString &key, const QString &field) {
    const QVariant value = data.value(key);
    if (isNull(value))
        return std::nullopt;
    if (value.typeId() != QMetaType::QString)
        throw LoopReadError(field);
    return value.toString();
}

bool loopStrictBool(const QVariantMap &data, const QString &key) {
    const QVariant value = data.value(key);
    if (isNull(value))
        return false;
    if (value.typeId() != QMetaType::Bool)
        throw LoopReadError(key);
    return value.toBool();
}

// A field that must be a number, truncated; a number that is not finite counts as absent.
std::optional<qint64> loopStrictWhole(const QVariantMap &data, const QString &key, const QString &field) {
    const QVariant value = data.value(key);
    if (isNull(value))
        return std::nullopt;
    if (!isNumber(value))
        throw LoopReadError(field);
    return truncatedNumber(value);
}

std::optional<QVariantMap> loopStrictMap(const QVariantMap &data, const QString &key) {
    const QVariant value = data.value(key);
    if (isNull(value))
        return std::nullopt;
    if (!isMap(value))
        throw LoopReadError(key);
    return mapOf(value);
}

// The value trimmed when it is a text that is not blank; else empty (absent).
QString loopOptionalText(const QVariant &value) { return stringText(value).trimmed(); }

std::optional<QVariantMap> loopCarriedMap(const QVariant &value) {
    if (!isMap(value))
        return std::nullopt;
    return mapOf(value);
}

QStringList loopBring(const QVariant &value) {
    QStringList out;
    for (const QVariant &element : listOf(value)) {
        if (isNull(element))
            continue;
        const QString text = textForm(element).trimmed();
        if (!text.isEmpty())
            out << text;
    }
    return out;
}

QVariantList loopSteps(const QVariant &value) {
    QVariantList out;
    for (const QVariant &element : listOf(value)) {
        if (element.typeId() == QMetaType::QString) {
            const QString text = element.toString().trimmed();
            if (!text.isEmpty())
                out << QVariantMap{{QStringLiteral("text"), text}, {QStringLiteral("done"), false}};
        } else if (isMap(element)) {
            QVariantMap step = mapOf(element);
            const QString text = textForm(step.value(QStringLiteral("text"))).trimmed();
            if (text.isEmpty())
                continue;
            const QVariant done = step.value(QStringLiteral("done"));
            step.insert(QStringLiteral("text"), text);
            step.insert(QStringLiteral("done"), done.typeId() == QMetaType::Bool && done.toBool());
            out << step;
        }
    }
    return out;
}

QVariant loopTimeValue(const std::optional<LoopTime> &time) { return time ? QVariant(time->text()) : QVariant(); }

// ---- the run -------------------------------------------------------------------------

const QString kLoopRunWaitingForUser = QStringLiteral("waiting_for_user");

// Keys come as QStringLiteral: the run's readings run thousands of times per board
// and a key made from Latin-1 would be allocated on every call.
QString loopRunText(const QVariantMap &run, const QString &key) { return stringText(run.value(key)).trimmed(); }

std::optional<LoopTime> loopRunTime(const QVariantMap &run, const QString &key) {
    return LoopTime::read(run.value(key));
}

// Strictly more than `seconds` from `from` to `now`.
bool loopMoreThanSecondsBefore(const std::optional<LoopTime> &from, const LoopTime &now, qint64 seconds) {
    return from && from->microsecondsTo(now) > seconds * 1'000'000;
}

// The approval value of the offered answer at the index, given the number of offered
// answers and the stored "answer_values".
QString loopAnswerValue(qsizetype optionCount, const QVariant &answerValues, qsizetype index) {
    if (index < 0 || index >= optionCount)
        return {};
    if (isList(answerValues) && listOf(answerValues).size() == optionCount) {
        const QString value = textForm(listOf(answerValues).at(index));
        static const QStringList known{QStringLiteral("once"), QStringLiteral("run"), QStringLiteral("no")};
        return known.contains(value) ? value : QString();
    }
    if (optionCount == 2 || optionCount == 3) {
        if (index == optionCount - 1)
            return QStringLiteral("no");
        return index == 0 ? QStringLiteral("once") : QStringLiteral("run");
    }
    return {};
}

// ---- words and limits of the activity table -----------------------------------------

QString loopDeviceWord(const char *key) {
    return Contract::at(Contract::activityTable(), {QStringLiteral("devices"), QLatin1String(key)}).toText();
}

QString loopContinueHereAnswer() {
    const QString word = loopDeviceWord("continueHere");
    return word.isEmpty() ? QStringLiteral("Continue here") : word;
}

qint64 loopStaleBeatSeconds() { return Contract::limit(QStringLiteral("staleBeatSeconds"), 240); }

// The editor a run needs: "board", "image" and "music" as they stand, anything else "video".
QString loopEditorKey(const QString &raw) {
    const QString key = raw.trimmed().toLower();
    if (key == QLatin1String("board") || key == QLatin1String("image") || key == QLatin1String("music"))
        return key;
    return QStringLiteral("video");
}

} // namespace

// ---- stored form -------------------------------------------------------------------

LoopReadError::LoopReadError(const QString &field)
    : std::runtime_error(
          QStringLiteral("The card field \"%1\" holds a value of the wrong kind").arg(field).toStdString()),
      m_field(field) {}

Loop Loop::fromFirestore(const QString &documentId, const QVariantMap &data) {
    Loop card;
    const std::optional<QString> storedId = loopStrictText(data, QStringLiteral("id"), QStringLiteral("id"));
    card.id = storedId && !storedId->isEmpty() ? *storedId : documentId;
    card.text = loopStrictText(data, QStringLiteral("text"), QStringLiteral("text")).value_or(QString());
    card.context = CardContext::read({data});
    card.kind = loopStrictText(data, QStringLiteral("kind"), QStringLiteral("kind")).value_or(card.kind);
    card.note = loopStrictText(data, QStringLiteral("note"), QStringLiteral("note")).value_or(QString());
    card.state = loopStrictText(data, QStringLiteral("state"), QStringLiteral("state")).value_or(card.state);
    card.origin = loopStrictText(data, QStringLiteral("origin"), QStringLiteral("origin")).value_or(card.origin);
    card.dueAt = LoopTime::read(data.value(QStringLiteral("due_at")));
    card.nextFireAt = LoopTime::read(data.value(QStringLiteral("next_fire_at")));
    card.hasTime = loopStrictBool(data, QStringLiteral("has_time"));

    if (const std::optional<QVariantMap> repeat = loopStrictMap(data, QStringLiteral("repeat"))) {
        card.repeatFreq =
            loopStrictText(*repeat, QStringLiteral("freq"), QStringLiteral("repeat.freq")).value_or(card.repeatFreq);
        const QVariant weekdays = repeat->value(QStringLiteral("weekdays"));
        if (!isNull(weekdays)) {
            if (!isList(weekdays))
                throw LoopReadError(QStringLiteral("repeat.weekdays"));
            for (const QVariant &day : listOf(weekdays)) {
                if (!isNumber(day))
                    throw LoopReadError(QStringLiteral("repeat.weekdays"));
                if (const auto whole = truncatedNumber(day))
                    card.repeatWeekdays << *whole;
            }
        }
        card.repeatDay = loopStrictWhole(*repeat, QStringLiteral("day"), QStringLiteral("repeat.day"));
    }

    card.effortMin = loopStrictWhole(data, QStringLiteral("effort_min"), QStringLiteral("effort_min"));
    card.sourceRef = loopOptionalText(data.value(QStringLiteral("source_ref")));
    card.conversationId = loopOptionalText(data.value(QStringLiteral("conversation_id")));
    const QVariant sortOrder = data.value(QStringLiteral("sort_order"));
    if (!isNull(sortOrder)) {
        if (!isNumber(sortOrder))
            throw LoopReadError(QStringLiteral("sort_order"));
        card.sortOrder = sortOrder.toDouble();
    }
    card.createdAt = LoopTime::read(data.value(QStringLiteral("created_at")));
    card.updatedAt = LoopTime::read(data.value(QStringLiteral("updated_at")));
    card.restoredAt = LoopTime::read(data.value(QStringLiteral("restored_at")));
    card.lastFiredAt = LoopTime::read(data.value(QStringLiteral("last_fired_at")));
    card.closedAt = LoopTime::read(data.value(QStringLiteral("closed_at")));
    card.lastDoneAt = LoopTime::read(data.value(QStringLiteral("last_done_at")));
    card.lastDoneSource = loopOptionalText(data.value(QStringLiteral("last_done_source")));
    card.columnId = loopOptionalText(data.value(QStringLiteral("column_id")));
    card.assignee = loopOptionalText(data.value(QStringLiteral("assignee")));
    card.avatarId = loopOptionalText(data.value(QStringLiteral("avatar_id")));
    card.system = loopStrictBool(data, QStringLiteral("system"));
    card.run = loopStrictMap(data, QStringLiteral("run"));
    card.agentTask = loopStrictMap(data, QStringLiteral("agent_task"));
    card.mediaType = loopOptionalText(data.value(QStringLiteral("media_type")));
    const QVariant filed = data.value(QStringLiteral("filed"));
    card.filed = filed.typeId() == QMetaType::Bool && filed.toBool();
    card.place = loopCarriedMap(data.value(QStringLiteral("place")));
    card.steps = loopSteps(data.value(QStringLiteral("steps")));
    card.bring = loopBring(data.value(QStringLiteral("bring")));
    card.help = loopCarriedMap(data.value(QStringLiteral("help")));
    card.source = loopCarriedMap(data.value(QStringLiteral("source")));
    card.trigger = loopCarriedMap(data.value(QStringLiteral("trigger")));
    card.ask = loopCarriedMap(data.value(QStringLiteral("ask")));
    card.seriesLoopId = loopOptionalText(data.value(QStringLiteral("series_loop_id")));
    return card;
}

std::optional<Loop> Loop::tryFromFirestore(const QString &documentId, const QVariantMap &data, QString *problem) {
    try {
        return fromFirestore(documentId, data);
    } catch (const LoopReadError &error) {
        if (problem)
            *problem = QStringLiteral("Card %1 skipped: %2").arg(documentId, QString::fromStdString(error.what()));
        return std::nullopt;
    }
}

QVariantMap Loop::toFirestore() const { return toFirestore(ActivityClock::now()); }

QVariantMap Loop::toFirestore(const LoopTime &now) const {
    QVariantMap out;
    const auto putWhenPresent = [&out](const char *key, const QString &value) {
        if (!value.isEmpty())
            out.insert(QLatin1String(key), value);
    };
    const auto putMapWhenPresent = [&out](const char *key, const std::optional<QVariantMap> &value) {
        if (value)
            out.insert(QLatin1String(key), *value);
    };
    out.insert(QStringLiteral("id"), id);
    out.insert(QStringLiteral("text"), text);
    if (!context.isEmpty())
        out.insert(QStringLiteral("context"), context);
    out.insert(QStringLiteral("kind"), kind);
    out.insert(QStringLiteral("note"), note);
    out.insert(QStringLiteral("state"), state);
    out.insert(QStringLiteral("origin"), origin);
    out.insert(QStringLiteral("due_at"), loopTimeValue(dueAt));
    out.insert(QStringLiteral("next_fire_at"), loopTimeValue(nextFireAt));
    out.insert(QStringLiteral("has_time"), hasTime);
    QVariantList weekdays;
    for (const qint64 day : repeatWeekdays)
        weekdays << day;
    out.insert(QStringLiteral("repeat"),
               QVariantMap{{QStringLiteral("freq"), repeatFreq},
                           {QStringLiteral("weekdays"), weekdays},
                           {QStringLiteral("day"), repeatDay ? QVariant(*repeatDay) : QVariant()},
                           {QStringLiteral("until"), QVariant()}});
    out.insert(QStringLiteral("effort_min"), effortMin ? QVariant(*effortMin) : QVariant());
    putWhenPresent("source_ref", sourceRef);
    out.insert(QStringLiteral("sort_order"), sortOrder ? QVariant(*sortOrder) : QVariant());
    out.insert(QStringLiteral("created_at"), createdAt.value_or(now).text());
    if (restoredAt)
        out.insert(QStringLiteral("restored_at"), restoredAt->text());
    out.insert(QStringLiteral("updated_at"), now.text());
    putWhenPresent("assignee", assignee);
    putMapWhenPresent("run", run);
    putMapWhenPresent("agent_task", agentTask);
    putWhenPresent("media_type", mediaType);
    if (filed)
        out.insert(QStringLiteral("filed"), true);
    putWhenPresent("avatar_id", avatarId);
    if (system)
        out.insert(QStringLiteral("system"), true);
    putMapWhenPresent("place", place);
    if (!steps.isEmpty())
        out.insert(QStringLiteral("steps"), steps);
    if (!bring.isEmpty())
        out.insert(QStringLiteral("bring"), bring);
    putMapWhenPresent("help", help);
    putMapWhenPresent("source", source);
    putMapWhenPresent("trigger", trigger);
    putMapWhenPresent("ask", ask);
    putWhenPresent("series_loop_id", seriesLoopId);
    return out;
}

QString Loop::newId() { return QStringLiteral("lp_") + QUuid::createUuid().toString(QUuid::Id128); }

bool Loop::isCardId(const QString &id) {
    static const QRegularExpression form(QStringLiteral("^lp_[0-9a-f]{32}$"));
    return form.match(id).hasMatch();
}

Loop Loop::copyWith(const LoopChanges &changes) const {
    Loop copy = *this;
    copy.text = changes.text.value_or(text);
    copy.context = changes.context.value_or(context);
    copy.kind = changes.kind.value_or(kind);
    copy.note = changes.note.value_or(note);
    copy.state = changes.state.value_or(state);
    if (changes.run)
        copy.run = changes.run;
    return copy;
}

bool Loop::sameContent(const Loop &other) const {
    if (this == &other)
        return true;
    const auto sameMap = [](const std::optional<QVariantMap> &a, const std::optional<QVariantMap> &b) {
        return a.has_value() == b.has_value() && (!a || deepEquals(*a, *b));
    };
    QVariantList weekdaysA, weekdaysB;
    for (const qint64 day : repeatWeekdays)
        weekdaysA << day;
    for (const qint64 day : other.repeatWeekdays)
        weekdaysB << day;
    return id == other.id && text == other.text && kind == other.kind && note == other.note && state == other.state &&
           origin == other.origin && dueAt == other.dueAt && nextFireAt == other.nextFireAt &&
           restoredAt == other.restoredAt && hasTime == other.hasTime && repeatFreq == other.repeatFreq &&
           repeatDay == other.repeatDay && effortMin == other.effortMin && sourceRef == other.sourceRef &&
           conversationId == other.conversationId && sortOrder == other.sortOrder && createdAt == other.createdAt &&
           updatedAt == other.updatedAt && lastFiredAt == other.lastFiredAt && closedAt == other.closedAt &&
           lastDoneAt == other.lastDoneAt && lastDoneSource == other.lastDoneSource && columnId == other.columnId &&
           assignee == other.assignee && avatarId == other.avatarId && system == other.system &&
           mediaType == other.mediaType && filed == other.filed && seriesLoopId == other.seriesLoopId &&
           deepEquals(weekdaysA, weekdaysB) && deepEquals(context, other.context) && sameMap(run, other.run) &&
           sameMap(agentTask, other.agentTask) && sameMap(place, other.place) && deepEquals(steps, other.steps) &&
           bring == other.bring && sameMap(help, other.help) && sameMap(source, other.source) &&
           sameMap(trigger, other.trigger) && sameMap(ask, other.ask);
}

bool Loop::deepEquals(const QVariant &a, const QVariant &b) {
    if (isNumber(a) && isNumber(b)) {
        if (isWholeNumber(a) && isWholeNumber(b))
            return a.toLongLong() == b.toLongLong();
        return a.toDouble() == b.toDouble();
    }
    if (isMap(a) && isMap(b)) {
        const QVariantMap left = mapOf(a);
        const QVariantMap right = mapOf(b);
        if (left.size() != right.size())
            return false;
        for (auto it = left.cbegin(); it != left.cend(); ++it) {
            const auto found = right.constFind(it.key());
            if (found == right.cend() || !deepEquals(it.value(), found.value()))
                return false;
        }
        return true;
    }
    if (isList(a) && isList(b)) {
        const QVariantList left = listOf(a);
        const QVariantList right = listOf(b);
        if (left.size() != right.size())
            return false;
        for (qsizetype i = 0; i < left.size(); ++i) {
            if (!deepEquals(left.at(i), right.at(i)))
                return false;
        }
        return true;
    }
    if (isNull(a) || isNull(b))
        return isNull(a) && isNull(b);
    return a.typeId() == b.typeId() && a == b;
}

int Loop::dayKey(const QDateTime &time) {
    const QDate day = time.date();
    return day.year() * 10000 + day.month() * 100 + day.day();
}

int Loop::dayKey(const LoopTime &time) { return dayKey(time.toLocalTime()); }

// ---- card getters ------------------------------------------------------------------

bool Loop::isOpen() const {
    return state == QLatin1String("proposed") || state == QLatin1String("committed") ||
           state == QLatin1String("scheduled");
}

bool Loop::isOverdueAt(const LoopTime &now) const {
    if (!dueAt || !isOpen() || isProposed())
        return false;
    return hasTime ? *dueAt < now : dayKey(*dueAt) < dayKey(now);
}

bool Loop::isOverdue() const { return isOverdueAt(ActivityClock::now()); }

QString Loop::approvalKind() const {
    for (const char *word : {"idea", "draft", "intr", "story", "gate", "question"}) {
        if (sourceRef.startsWith(QLatin1String(word) + QLatin1Char(':')))
            return QLatin1String(word);
    }
    return {};
}

QString Loop::approvalEventId() const {
    const QString kind = approvalKind();
    return kind.isEmpty() ? QString() : sourceRef.mid(kind.size() + 1).trimmed();
}

QString Loop::ideaEventId() const {
    return sourceRef.startsWith(QLatin1String("idea:")) ? sourceRef.mid(5).trimmed() : QString();
}

QString Loop::journalEntryId() const {
    if (sourceRef.startsWith(QLatin1String("move:"))) {
        const QStringList parts = sourceRef.split(QLatin1Char(':'));
        return parts.size() < 2 ? QString() : parts.at(1).trimmed();
    }
    if (sourceRef.startsWith(QLatin1String("journal:")))
        return sourceRef.mid(8).trimmed();
    return {};
}

QVariantList Loop::displaySources() const {
    const QVariantMap own{{QStringLiteral("origin"), origin},
                          {QStringLiteral("avatar_id"), avatarId.isEmpty() ? QVariant() : QVariant(avatarId)},
                          {QStringLiteral("run"), run ? QVariant(*run) : QVariant()},
                          {QStringLiteral("agent_task"), agentTask ? QVariant(*agentTask) : QVariant()}};
    return {context, own};
}

QVariantMap Loop::displayContext() const { return CardContext::read(displaySources()); }

QVariantList Loop::displayAvatars() const { return CardContext::avatars(displaySources()); }

// ---- run getters -------------------------------------------------------------------

const QVariantMap &Loop::runMap() const {
    static const QVariantMap none;
    return run ? *run : none;
}

QString Loop::runKey(QStringView camelName) {
    static const char *const table[][2] = {
        {"protocolVersion", "protocol_version"},
        {"taskId", "task_id"},
        {"parentRunId", "parent_run_id"},
        {"agentId", "agent_id"},
        {"conversationId", "conversation_id"},
        {"editorConversationId", "editor_conversation_id"},
        {"editorUrl", "editor_url"},
        {"projectId", "project_id"},
        {"editorAgentId", "editor_agent_id"},
        {"status", "status"},
        {"phase", "phase"},
        {"detail", "detail"},
        {"progress", "progress"},
        {"attempt", "attempt"},
        {"resumeWith", "resume_with"},
        {"resumeKind", "resume_kind"},
        {"stages", "stages"},
        {"stage", "stage"},
        {"updatedAt", "updated_at"},
        {"claimId", "claim_id"},
        {"reportedClaimId", "reported_claim_id"},
        {"replySlots", "reply_slots"},
    };
    for (const auto &row : table) {
        if (camelName == QLatin1String(row[0]))
            return QLatin1String(row[1]);
    }
    return {};
}

bool Loop::isOverdueForDisplayAt(const LoopTime &now) const { return isOverdueAt(now) && !runOpen(); }

QString Loop::runStatus() const { return loopRunText(runMap(), QStringLiteral("status")); }
QString Loop::runPhase() const { return loopRunText(runMap(), QStringLiteral("phase")); }

bool Loop::runActive() const {
    static const QStringList active{QStringLiteral("queued"), QStringLiteral("running"),
                                    QStringLiteral("waiting_for_editor"), QStringLiteral("waiting_for_desktop")};
    return active.contains(runStatus());
}

bool Loop::runNeedsInput() const {
    const QString phase = runPhase();
    return runStatus() == QLatin1String("needs_input") && (phase.isEmpty() || phase == kLoopRunWaitingForUser);
}

bool Loop::runOpen() const { return runActive() || runNeedsInput(); }
bool Loop::runFailed() const { return runStatus() == QLatin1String("failed"); }

bool Loop::runStoppedByPerson() const {
    const QString status = runStatus();
    return isOpen() && (status == QLatin1String("stopped") || status == QLatin1String("cancelled"));
}

bool Loop::runWaitsForEditorWindow() const {
    const QString status = runStatus();
    return runPhase() == kLoopRunWaitingForUser &&
           (status == QLatin1String("waiting_for_editor") || status == QLatin1String("queued") ||
            status == QLatin1String("running"));
}

bool Loop::runWorking() const { return isOpen() && runActive() && !runWaitsForEditorWindow(); }

bool Loop::runWorkingAt(const LoopTime &now) const {
    if (runWorking() && !runMcpQuietAt(now))
        return true;
    return isOpen() && !runStoppedByPerson() && runFailed() && runRetryAhead(now);
}

QString Loop::runPrompt() const { return loopRunText(runMap(), QStringLiteral("prompt")); }
QString Loop::runModel() const { return loopRunText(runMap(), QStringLiteral("model")); }
QString Loop::runDetail() const { return loopRunText(runMap(), QStringLiteral("detail")); }
QString Loop::runLiveDetail() const { return loopRunText(runMap(), QStringLiteral("live_detail")); }
QString Loop::runError() const { return loopRunText(runMap(), QStringLiteral("error")); }
QString Loop::runNeeds() const { return loopRunText(runMap(), QStringLiteral("needs")); }
QString Loop::runNeedsEventId() const { return loopRunText(runMap(), QStringLiteral("needs_event_id")); }
QString Loop::runNeedsApprovalId() const { return loopRunText(runMap(), QStringLiteral("needs_approval_id")); }
QString Loop::runResumeKind() const { return loopRunText(runMap(), QStringLiteral("resume_kind")); }
QString Loop::runResumeWith() const { return loopRunText(runMap(), QStringLiteral("resume_with")); }
QString Loop::runExecutorDevice() const { return loopRunText(runMap(), QStringLiteral("executor_device")); }
QString Loop::runClaimId() const { return loopRunText(runMap(), QStringLiteral("claim_id")); }
QString Loop::runParentRunId() const { return loopRunText(runMap(), QStringLiteral("parent_run_id")); }

QString Loop::runAgentId() const {
    const QString agent = loopRunText(runMap(), QStringLiteral("agent_id"));
    return agent.isEmpty() ? assignee : agent;
}

QString Loop::runConversationId() const { return loopRunText(runMap(), QStringLiteral("conversation_id")); }
QString Loop::runEditorUrl() const { return loopRunText(runMap(), QStringLiteral("editor_url")); }

std::optional<LoopTime> Loop::runUpdatedAt() const { return loopRunTime(runMap(), QStringLiteral("updated_at")); }
std::optional<LoopTime> Loop::runQueuedAt() const { return loopRunTime(runMap(), QStringLiteral("queued_at")); }
std::optional<LoopTime> Loop::runFinishedAt() const { return loopRunTime(runMap(), QStringLiteral("finished_at")); }

std::optional<LoopTime> Loop::runStartedAt() const {
    const std::optional<LoopTime> started = loopRunTime(runMap(), QStringLiteral("started_at"));
    return started ? started : runQueuedAt();
}

std::optional<LoopTime> Loop::runBeatAt() const {
    const std::optional<LoopTime> updated = runUpdatedAt();
    return updated ? updated : runStartedAt();
}

std::optional<LoopTime> Loop::runAttemptStartedAt() const {
    const std::optional<LoopTime> attempt = loopRunTime(runMap(), QStringLiteral("attempt_started_at"));
    return attempt ? attempt : runStartedAt();
}

std::optional<double> Loop::runProgress() const {
    const QVariant value = runMap().value(QStringLiteral("progress"));
    if (!isNumber(value) || !std::isfinite(value.toDouble()))
        return std::nullopt;
    return std::clamp(value.toDouble(), 0.0, 1.0);
}

QStringList Loop::runStages() const {
    QStringList out;
    for (const QVariant &element : listOf(runMap().value(QStringLiteral("stages")))) {
        const QString text = textForm(element).trimmed();
        if (!text.isEmpty())
            out << text;
    }
    return out;
}

int Loop::runStage() const {
    const qsizetype count = runStages().size();
    if (count == 0)
        return 0;
    const std::optional<qint64> stage = truncatedNumber(runMap().value(QStringLiteral("stage")));
    return static_cast<int>(std::clamp<qint64>(stage.value_or(1), 1, count));
}

QVariantList Loop::runPendingQuestions() const {
    if (!runNeedsInput())
        return {};
    const QVariantMap &run = runMap();
    const QVariantList pending = listOf(run.value(QStringLiteral("pending_questions")));
    QVariantList out;
    if (!pending.isEmpty()) {
        for (const QVariant &element : pending) {
            if (!isMap(element))
                continue;
            const QVariantMap question = mapOf(element);
            if (!textForm(question.value(QStringLiteral("question_id"))).trimmed().isEmpty() &&
                !textForm(question.value(QStringLiteral("needs"))).trimmed().isEmpty())
                out << question;
        }
        return out;
    }
    const QString questionId = loopRunText(run, QStringLiteral("question_id"));
    const QString needs = runNeeds();
    if (questionId.isEmpty() || needs.isEmpty())
        return {};
    QVariantMap question = run;
    question.insert(QStringLiteral("question_id"), questionId);
    question.insert(QStringLiteral("needs"), needs);
    return {question};
}

QStringList Loop::runQueuedEventIds() const {
    const QVariant pending = runMap().value(QStringLiteral("pending_questions"));
    if (!runNeedsInput() || !isList(pending))
        return {};
    QStringList out;
    for (const QVariant &element : listOf(pending)) {
        if (!isMap(element))
            continue;
        const QString eventId = stringText(mapOf(element).value(QStringLiteral("needs_event_id"))).trimmed();
        if (!eventId.isEmpty())
            out << eventId;
    }
    return out;
}

QStringList Loop::runAskedOptions() const {
    QStringList out;
    for (const QVariant &element : listOf(runMap().value(QStringLiteral("asked_options")))) {
        const QString text = textForm(element).trimmed();
        if (!text.isEmpty())
            out << text;
    }
    return out;
}

std::optional<LoopTime> Loop::runWaitingSince() const {
    const QVariantMap &run = runMap();
    std::optional<LoopTime> latest = loopRunTime(run, QStringLiteral("asked_at"));
    const auto collect = [&latest](const std::optional<LoopTime> &time) {
        if (time && (!latest || *time > *latest))
            latest = time;
    };
    const QVariantList questions = runPendingQuestions();
    for (const QVariant &question : questions)
        collect(askedAtOf(mapOf(question)));
    if (questions.size() > 1 && !askedAtOf(mapOf(questions.last())))
        collect(runUpdatedAt());
    if (latest)
        return latest;

    const QString questionId = loopRunText(run, QStringLiteral("question_id"));
    const std::optional<LoopTime> attempt =
        !questionId.isEmpty() && questionId == loopRunText(run, QStringLiteral("notification_attempt_question_id"))
            ? loopRunTime(run, QStringLiteral("notification_attempt_at"))
            : std::nullopt;
    const std::optional<LoopTime> updated = runUpdatedAt();
    if (updated && attempt)
        return std::min(*updated, *attempt);
    if (updated)
        return updated;
    if (attempt)
        return attempt;
    return createdAt;
}

bool Loop::runWasInterrupted() const {
    if (!runNeedsInput())
        return false;
    const QString needs = runNeeds();
    if ((needs == QStringLiteral("Stopped — pick it up when you like") ||
         needs == QStringLiteral("Say \"continue\" to resume this work.")) &&
        runNeedsEventId().isEmpty() && runNeedsApprovalId().isEmpty() && runAskedOptions().isEmpty() &&
        approvalEventId().isEmpty())
        return true;
    const QString kind = loopRunText(runMap(), QStringLiteral("needs_kind"));
    if (!kind.isEmpty())
        return kind == QLatin1String("interrupted");
    const QString lower = needs.toLower();
    return lower.startsWith(QLatin1String("interrupted")) || lower.startsWith(QLatin1String("stopped")) ||
           lower.startsWith(QLatin1String("paused"));
}

bool Loop::runNeedsDecision() const { return runNeedsInput() && !runWasInterrupted(); }

bool Loop::runAsksContinueHere() const {
    if (!runNeedsDecision() || loopRunText(runMap(), QStringLiteral("needs_reason")) != QLatin1String("interrupted"))
        return false;
    const QStringList options = runAskedOptions();
    return !options.isEmpty() && (options.first() == carryOnAnswer() || options.first() == loopContinueHereAnswer());
}

bool Loop::runWaitsOnYou(const LoopTime &now) const { return (runNeedsDecision() && isOpen()) || runIsProblem(now); }

bool Loop::runRetryAhead(const LoopTime &now) const {
    const std::optional<LoopTime> retry = loopRunTime(runMap(), QStringLiteral("retry_at"));
    return retry && *retry > now;
}

bool Loop::runIsStale(const LoopTime &now) const {
    if (runStatus() != QLatin1String("running"))
        return false;
    const std::optional<LoopTime> beat = runBeatAt();
    return loopMoreThanSecondsBefore(beat ? beat : createdAt, now, loopStaleBeatSeconds());
}

bool Loop::runStalled(const LoopTime &now) const {
    if (runWasInterrupted())
        return true;
    if (runNeedsInput())
        return false;
    if (runIsStale(now))
        return true;
    const std::optional<LoopTime> beat = runBeatAt();
    return runStatus() == QLatin1String("waiting_for_editor") && runPhase() != kLoopRunWaitingForUser &&
           loopMoreThanSecondsBefore(beat ? beat : createdAt, now, 600);
}

bool Loop::runPausedAt(const LoopTime &now) const {
    return isOpen() && runWorking() && !runMcpDriven() && !runNeedsInput() && !runStoppedByPerson() && runStalled(now);
}

bool Loop::runNeedsAttention(const LoopTime &now) const {
    return isOpen() && !runStoppedByPerson() &&
           (runFailed() || runStalled(now) || runStatus() == QLatin1String("abandoned"));
}

bool Loop::runEndedUnfinished(const LoopTime &now) const { return runNeedsAttention(now) || runStoppedByPerson(); }

bool Loop::runIsProblem(const LoopTime &now) const {
    if (!isOpen() || runStoppedByPerson())
        return false;
    if (runWasInterrupted() || runWaitsForEditorWindow())
        return true;
    if (runFailed() || runStatus() == QLatin1String("abandoned"))
        return !runRetryAhead(now);
    return false;
}

bool Loop::runOwnedByEditor() const {
    static const QStringList editors{QStringLiteral("board"), QStringLiteral("image"), QStringLiteral("studio"),
                                     QStringLiteral("music")};
    return editors.contains(runAgentId());
}

bool Loop::runHasEditorResultsReady() const {
    if (runResumeWith().isEmpty())
        return false;
    const QString kind = runResumeKind();
    return kind == QLatin1String("editor_results") ||
           (kind.isEmpty() && runDetail() == QLatin1String("Editor results ready for the primary agent"));
}

QString Loop::runEditorKey() const {
    return loopEditorKey(stringText(runMap().value(QStringLiteral("editor_agent_id"))));
}

QString Loop::runEditorNoun() const { return Contract::editorNoun(runEditorKey()); }

bool Loop::runMcpDriven() const { return loopRunText(runMap(), QStringLiteral("driver")) == QLatin1String("mcp"); }

QString Loop::runMcpClient() const {
    const QVariantMap &run = runMap();
    QVariant client = run.value(QStringLiteral("client"));
    if (isNull(client))
        client = run.value(QStringLiteral("mcp_client"));
    if (textForm(client).toLower().contains(QLatin1String("codex")) ||
        text.toLower().startsWith(QLatin1String("work from codex")))
        return QStringLiteral("Codex");
    return QStringLiteral("Claude");
}

bool Loop::runMcpQuietAt(const LoopTime &now) const {
    if (!isOpen() || !runMcpDriven() || runStatus() != QLatin1String("running"))
        return false;
    const std::optional<LoopTime> beat = runBeatAt();
    return !beat || loopMoreThanSecondsBefore(beat, now, 900);
}

bool Loop::runDeadMcpHead() const {
    static const QStringList reasons{QStringLiteral("failure"), QStringLiteral("interrupted"),
                                     QStringLiteral("unclaimed"), QStringLiteral("editor_stranded")};
    return runMcpDriven() && reasons.contains(loopRunText(runMap(), QStringLiteral("needs_reason"))) &&
           runPendingQuestions().size() > 1;
}

bool Loop::runHasAnswerableApproval() const {
    return runNeedsInput() && loopRunText(runMap(), QStringLiteral("needs_kind")) == QLatin1String("approval") &&
           !runAskedOptions().isEmpty() && !runNeedsEventId().isEmpty();
}

QString Loop::approvalValueAt(qsizetype index) const {
    return loopAnswerValue(runAskedOptions().size(), runMap().value(QStringLiteral("answer_values")), index);
}

bool Loop::runApprovalLapsedAt(const LoopTime &now) const {
    if (!runHasAnswerableApproval())
        return false;
    std::optional<LoopTime> asked = loopRunTime(runMap(), QStringLiteral("asked_at"));
    if (!asked)
        asked = runWaitingSince();
    return asked && now >= asked->addSeconds(24 * 3600);
}

QVariantList Loop::runGateQuestions() const {
    QVariantList out;
    for (const QVariant &question : runPendingQuestions()) {
        if (!stringText(mapOf(question).value(QStringLiteral("needs_event_id"))).trimmed().isEmpty())
            out.prepend(question);
    }
    return out;
}

QString Loop::carryOnAnswer() {
    const QString word = loopDeviceWord("carryOn");
    return word.isEmpty() ? QStringLiteral("Carry on") : word;
}

std::optional<LoopTime> Loop::askedAtOf(const QVariantMap &question) {
    return LoopTime::read(question.value(QStringLiteral("asked_at")));
}

bool Loop::gateLapsedAt(const QVariantMap &question, const LoopTime &now) {
    if (stringText(question.value(QStringLiteral("needs_event_id"))).trimmed().isEmpty())
        return false;
    const std::optional<LoopTime> asked = askedAtOf(question);
    return asked && now >= asked->addSeconds(24 * 3600);
}

QString Loop::gateValueAt(const QVariantMap &question, qsizetype index) {
    return loopAnswerValue(listOf(question.value(QStringLiteral("asked_options"))).size(),
                           question.value(QStringLiteral("answer_values")), index);
}

} // namespace qm
