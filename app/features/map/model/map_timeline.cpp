#include "features/map/model/map_timeline.h"

#include <QLocale>

namespace qm::maptext {

namespace {

struct Activity {
    const char *value;
    const char *label;
    const char *glyph;
};

// Font Awesome: person-walking, person-running, bicycle, car.
constexpr Activity kActivities[] = {
    {"walking", "Walked", "\uf554"},    {"running", "Ran", "\uf70c"},      {"cycling", "Cycled", "\uf206"},
    {"on_bicycle", "Cycled", "\uf206"}, {"in_vehicle", "Drove", "\uf1b9"},
};
constexpr const char *kRouteGlyph = "\uf4d7";

const Activity *find(const QString &activity) {
    for (const Activity &a : kActivities) {
        if (activity == QLatin1String(a.value))
            return &a;
    }
    return nullptr;
}

} // namespace

QString distance(qint64 metres) {
    if (metres >= 1000)
        return QString::number(double(metres) / 1000.0, 'f', 1) + QStringLiteral(" km");
    return QString::number(metres) + QStringLiteral(" m");
}

double speedKmh(const MapSegment &trip) {
    if (trip.minutes < 1 || trip.distanceM < 1)
        return 0;
    return (double(trip.distanceM) / 1000.0) / (double(trip.minutes) / 60.0);
}

QString tripLine(const MapSegment &trip) {
    QString line = distance(trip.distanceM) + QStringLiteral(" in ") + MapDay::dur(trip.minutes);
    const double speed = speedKmh(trip);
    if (speed > 0)
        line += QStringLiteral(" · ") + QString::number(speed, 'f', 1) + QStringLiteral(" km/h");
    return line;
}

std::optional<QString> activityLabel(const QString &activity) {
    if (const Activity *a = find(activity))
        return QString::fromUtf8(a->label);
    return std::nullopt;
}

QString activityGlyph(const QString &activity) {
    const Activity *a = find(activity);
    return QString::fromUtf8(a ? a->glyph : kRouteGlyph);
}

QString moveDescription(const MapSegment &trip) {
    const QString d = distance(trip.distanceM);
    const std::optional<QString> label = activityLabel(trip.activity);
    const bool stated = trip.activityStated();
    if (label)
        return stated ? *label + QLatin1Char(' ') + d : d + QStringLiteral(", probably ") + label->toLower();
    // Nothing known of how it was made: the distance alone.
    if (trip.activity.trimmed().isEmpty())
        return d;
    QString spoken = trip.activity;
    spoken.replace(QLatin1Char('_'), QLatin1Char(' '));
    return stated ? d + QStringLiteral(" by ") + spoken : d + QStringLiteral(", probably by ") + spoken;
}

QString stayTime(const MapSegment &stay) {
    if (!stay.start || !stay.end)
        return QString();
    const QString pattern = QStringLiteral("HH:mm");
    const QLocale locale;
    return locale.toString(stay.start->toLocalTime().time(), pattern) + QStringLiteral(" – ") +
           locale.toString(stay.end->toLocalTime().time(), pattern);
}

QString pinName(const MapPlaceStays &group) {
    QStringList times;
    for (const MapSegment &stay : group.stays)
        if (const QString time = stayTime(stay); !time.isEmpty())
            times << time;
    const QString place = group.place.isNamed() ? group.place.label.trimmed() : QStringLiteral("Unnamed place");
    if (times.isEmpty())
        return place;
    const QString last = times.takeLast();
    return place + QStringLiteral(", ") +
           (times.isEmpty() ? last : times.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last);
}

QVariantList activityChoices(const QString &current) {
    QVariantList choices;
    for (const char *value : {"walking", "cycling", "in_vehicle", "running"}) {
        const Activity *a = find(QString::fromLatin1(value));
        choices << QVariantMap{{QStringLiteral("value"), QString::fromLatin1(a->value)},
                               {QStringLiteral("label"), QString::fromUtf8(a->label)},
                               {QStringLiteral("glyph"), QString::fromUtf8(a->glyph)},
                               {QStringLiteral("selected"), current == QLatin1String(a->value)}};
    }
    choices << QVariantMap{{QStringLiteral("value"), QString()},
                           {QStringLiteral("label"), QStringLiteral("Something else")},
                           {QStringLiteral("glyph"), QStringLiteral("\uf067")},
                           {QStringLiteral("selected"), false}};
    return choices;
}

QVariantMap journalCard(const MapJournal &journal) {
    return {{QStringLiteral("title"), journal.title},
            {QStringLiteral("excerpt"), journal.excerpt},
            {QStringLiteral("picture"), journal.picture.value_or(QString())}};
}

QVariantList timelineRows(const MapDay &day) {
    QVariantList rows;
    const qsizetype count = day.segments.size();
    for (qsizetype i = 0; i < count; ++i) {
        const MapSegment &segment = day.segments[i];
        if (i > 0) {
            const qint64 gap = MapDay::gapMinutes(day.segments[i - 1], segment);
            if (gap > 0)
                rows << QVariantMap{{QStringLiteral("type"), QStringLiteral("gap")},
                                    {QStringLiteral("minutes"), gap},
                                    {QStringLiteral("text"), QStringLiteral("Not recorded · ") + MapDay::dur(gap)}};
        }
        if (segment.isStay()) {
            if (!segment.place)
                continue;
            QVariantList journals;
            for (const MapJournal &journal : day.journals) {
                if (journal.pin && journal.pin->id == segment.place->id)
                    journals << journalCard(journal);
            }
            rows << QVariantMap{{QStringLiteral("type"), QStringLiteral("stay")},
                                {QStringLiteral("index"), int(i)},
                                {QStringLiteral("placeId"), segment.place->id},
                                {QStringLiteral("number"), day.numberOf(segment.place->id).value_or(0)},
                                {QStringLiteral("label"), segment.place->label.trimmed()},
                                {QStringLiteral("named"), segment.place->isNamed()},
                                {QStringLiteral("duration"), MapDay::dur(segment.minutes)},
                                {QStringLiteral("time"), stayTime(segment)},
                                {QStringLiteral("last"), i == count - 1},
                                {QStringLiteral("journals"), journals}};
            continue;
        }
        rows << QVariantMap{{QStringLiteral("type"), QStringLiteral("move")},
                            {QStringLiteral("index"), int(i)},
                            {QStringLiteral("glyph"), activityGlyph(segment.activity)},
                            {QStringLiteral("fromUser"), segment.activityFromUser()},
                            {QStringLiteral("stated"), segment.activityStated()},
                            {QStringLiteral("description"), moveDescription(segment)},
                            {QStringLiteral("duration"), MapDay::dur(segment.minutes)}};
    }
    return rows;
}

} // namespace qm::maptext
