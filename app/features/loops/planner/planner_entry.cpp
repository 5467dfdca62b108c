#include "features/loops/planner/planner_entry.h"

#include "models/publishing/calendar_rows.h"

namespace qm {

QString plannerKindName(PlannerEntryKind kind) {
    switch (kind) {
    case PlannerEntryKind::commitment:
        return QStringLiteral("commitment");
    case PlannerEntryKind::scheduledPost:
        return QStringLiteral("scheduledPost");
    case PlannerEntryKind::plannedContent:
        return QStringLiteral("plannedContent");
    case PlannerEntryKind::visit:
        return QStringLiteral("visit");
    }
    return {};
}

namespace {

std::optional<QDateTime> isoTime(const QVariant &value) {
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QDateTime at = QDateTime::fromString(value.toString().trimmed(), Qt::ISODateWithMs);
    if (!at.isValid())
        return std::nullopt;
    return at.toLocalTime();
}

bool isDoneWord(const QString &status) {
    return status == QLatin1String("posted") || status == QLatin1String("published");
}

} // namespace

std::optional<PlannerVisit> PlannerVisit::fromJson(const QVariantMap &visit) {
    const auto start = isoTime(visit.value(QStringLiteral("start")));
    const auto end = isoTime(visit.value(QStringLiteral("end")));
    if (!start || !end)
        return std::nullopt;
    PlannerVisit out;
    out.placeId = calendar_rows::text(visit, "place_id");
    out.label = calendar_rows::text(visit, "label");
    out.source = calendar_rows::text(visit, "source");
    out.start = *start;
    out.end = *end;
    return out;
}

QString PlannerVisit::title() const {
    const QString name = label.trimmed();
    if (name.isEmpty())
        return QStringLiteral("A place you have not named");
    if (source == QLatin1String("osm") || source == QLatin1String("overture"))
        return QStringLiteral("Near ") + name;
    return name;
}

QVariantMap PlannerVisit::toMap() const {
    return {{QStringLiteral("place_id"), placeId},
            {QStringLiteral("label"), label},
            {QStringLiteral("source"), source},
            {QStringLiteral("title"), title()},
            {QStringLiteral("start"), start.toUTC().toString(Qt::ISODateWithMs)},
            {QStringLiteral("end"), end.toUTC().toString(Qt::ISODateWithMs)}};
}

PlannerEntry PlannerEntry::fromLoop(const Loop &card, const LoopTime &now) {
    return fromLoop(card, card.dueAt ? card.dueAt->toLocalTime() : QDateTime(), card.isOverdueAt(now));
}

PlannerEntry PlannerEntry::fromLoop(const Loop &card, const QDateTime &localDue, bool overdue) {
    PlannerEntry entry;
    entry.id = QStringLiteral("loop:") + card.id;
    entry.kind = PlannerEntryKind::commitment;
    entry.title = card.text;
    entry.at = localDue;
    entry.hasTime = card.hasTime;
    entry.done = card.isDone();
    entry.overdue = overdue;
    entry.loop = card;
    return entry;
}

PlannerEntry PlannerEntry::doneOn(const Loop &card, const QDateTime &at, bool repeatDone) {
    PlannerEntry entry;
    entry.id = (repeatDone ? QStringLiteral("loop-done:") : QStringLiteral("loop:")) + card.id;
    entry.kind = PlannerEntryKind::commitment;
    entry.title = card.text;
    entry.at = at;
    entry.hasTime = true;
    entry.done = true;
    entry.overdue = false;
    entry.loop = card;
    return entry;
}

std::optional<PlannerEntry> PlannerEntry::fromPost(const ScheduledPost &post) {
    if (!post.publishAtUtc)
        return std::nullopt;
    PlannerEntry entry;
    entry.id = QStringLiteral("post:") + post.draftId;
    entry.kind = PlannerEntryKind::scheduledPost;
    entry.title = !post.content.trimmed().isEmpty()       ? post.content
                  : !post.description.trimmed().isEmpty() ? post.description
                                                          : QStringLiteral("Scheduled post");
    entry.at = post.publishAtUtc->toLocalTime();
    entry.hasTime = true;
    entry.done = isDoneWord(post.status);
    entry.post = post;
    return entry;
}

std::optional<PlannerEntry> PlannerEntry::fromPlan(const ContentPlan &plan) {
    const auto date = calendar_rows::parseDate(plan.scheduledDate);
    if (!date)
        return std::nullopt;
    PlannerEntry entry;
    entry.at = date->date().startOfDay();
    entry.hasTime = false;
    const QString preferred = plan.preferredPublishTime.value_or(QString()).trimmed();
    if (!preferred.isEmpty()) {
        const QStringList parts = preferred.split(QLatin1Char(':'));
        bool hourOk = false;
        const int hour = parts.value(0).trimmed().toInt(&hourOk);
        bool minuteOk = false;
        int minute = parts.size() > 1 ? parts.at(1).trimmed().toInt(&minuteOk) : 0;
        if (!minuteOk)
            minute = 0;
        if (hourOk && hour >= 0 && hour <= 23) {
            entry.at = QDateTime(date->date(), QTime(hour, 0)).addSecs(qint64(minute) * 60);
            entry.hasTime = true;
        }
    }
    entry.id = QStringLiteral("plan:") + plan.planId;
    entry.kind = PlannerEntryKind::plannedContent;
    entry.title = plan.brief.trimmed().isEmpty() ? QStringLiteral("Planned content") : plan.brief;
    entry.done = isDoneWord(plan.status);
    entry.plan = plan;
    return entry;
}

PlannerEntry PlannerEntry::fromVisit(const PlannerVisit &visit) {
    PlannerEntry entry;
    entry.id =
        QStringLiteral("visit:") + visit.placeId + QLatin1Char(':') + visit.start.toUTC().toString(Qt::ISODateWithMs);
    entry.kind = PlannerEntryKind::visit;
    entry.title = visit.title();
    entry.at = visit.start;
    entry.endsAt = visit.end;
    entry.hasTime = true;
    entry.visit = visit;
    return entry;
}

} // namespace qm
