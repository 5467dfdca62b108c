#include "services/health/health_profile.h"

#include "foundation/values.h"

#include <QLocale>

#include <cmath>
#include <stdexcept>

namespace qm {

namespace {

struct WrongType : std::runtime_error {
    WrongType() : std::runtime_error("wrong type") {}
};

void putRounded(HealthEntries &out, const char *key, const std::optional<double> &value, int decimals) {
    if (value && std::isfinite(*value))
        out.append({QString::fromLatin1(key), health::rounded(*value, decimals)});
}

QVariantMap mapOfEntries(const HealthEntries &entries) {
    QVariantMap map;
    for (const auto &[key, value] : entries)
        map.insert(key, value);
    return map;
}

std::optional<double> numberAt(const QVariantMap &map, const char *key) {
    const QVariant value = map.value(QString::fromLatin1(key));
    if (isNull(value))
        return std::nullopt;
    if (!isNumber(value))
        throw WrongType();
    return value.toDouble();
}

QString entriesText(const HealthEntries &entries, const QString &leaveOut = {}) {
    QStringList parts;
    for (const auto &[key, value] : entries) {
        if (key != leaveOut)
            parts << key + QStringLiteral(": ") + health::signatureText(value);
    }
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

} // namespace

double health::rounded(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

QString health::signatureText(const QVariant &value) {
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        QString text = QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
        if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
            text += QStringLiteral(".0");
        return text;
    }
    return value.toString();
}

HealthEntries HealthBaseline::entries() const {
    HealthEntries out{{QStringLiteral("windowDays"), windowDays}};
    putRounded(out, "restingHr", restingHr, 0);
    putRounded(out, "hrvSdnn", hrvSdnn, 0);
    putRounded(out, "respRate", respRate, 1);
    putRounded(out, "sleepHours", sleepHours, 1);
    putRounded(out, "sleepQuality", sleepQuality, 2);
    putRounded(out, "weeklyMindfulMin", weeklyMindfulMin, 0);
    return out;
}

QVariantMap HealthBaseline::toMap() const { return mapOfEntries(entries()); }

std::optional<HealthBaseline> HealthBaseline::fromMap(const QVariantMap &map) {
    try {
        HealthBaseline b;
        b.windowDays = int(numberAt(map, "windowDays").value_or(14));
        b.restingHr = numberAt(map, "restingHr");
        b.hrvSdnn = numberAt(map, "hrvSdnn");
        b.respRate = numberAt(map, "respRate");
        b.sleepHours = numberAt(map, "sleepHours");
        b.sleepQuality = numberAt(map, "sleepQuality");
        b.weeklyMindfulMin = numberAt(map, "weeklyMindfulMin");
        return b;
    } catch (const WrongType &) {
        return std::nullopt;
    }
}

HealthEntries HealthSnapshot::entries() const {
    HealthEntries out;
    putRounded(out, "restingHr", restingHr, 0);
    putRounded(out, "hrvSdnn", hrvSdnn, 0);
    putRounded(out, "lastSleepHours", lastSleepHours, 1);
    putRounded(out, "lastSleepQuality", lastSleepQuality, 2);
    putRounded(out, "steps", steps, 0);
    putRounded(out, "activeKcal", activeKcal, 0);
    putRounded(out, "exerciseMin", exerciseMin, 0);
    if (lastWorkoutType)
        out.append({QStringLiteral("lastWorkoutType"), *lastWorkoutType});
    putRounded(out, "lastWorkoutMin", lastWorkoutMin, 0);
    if (lastWorkoutAt && lastWorkoutAt->isValid())
        out.append({QStringLiteral("lastWorkoutAt"), lastWorkoutAt->toString(Qt::ISODateWithMs)});
    putRounded(out, "hrMin", hrMin, 0);
    putRounded(out, "hrAvg", hrAvg, 0);
    putRounded(out, "hrMax", hrMax, 0);
    putRounded(out, "spo2", spo2, 2);
    putRounded(out, "respRate", respRate, 1);
    putRounded(out, "mindfulMinToday", mindfulMinToday, 0);
    if (idleHoursNow)
        out.append({QStringLiteral("idleHoursNow"), *idleHoursNow});
    putRounded(out, "standMinToday", standMinToday, 0);
    return out;
}

QVariantMap HealthSnapshot::toMap() const { return mapOfEntries(entries()); }

std::optional<HealthSnapshot> HealthSnapshot::fromMap(const QVariantMap &map) {
    try {
        HealthSnapshot s;
        s.restingHr = numberAt(map, "restingHr");
        s.hrvSdnn = numberAt(map, "hrvSdnn");
        s.lastSleepHours = numberAt(map, "lastSleepHours");
        s.lastSleepQuality = numberAt(map, "lastSleepQuality");
        s.steps = numberAt(map, "steps");
        s.activeKcal = numberAt(map, "activeKcal");
        s.exerciseMin = numberAt(map, "exerciseMin");
        const QVariant type = map.value(QStringLiteral("lastWorkoutType"));
        if (!isNull(type)) {
            if (type.typeId() != QMetaType::QString)
                throw WrongType();
            s.lastWorkoutType = type.toString();
        }
        s.lastWorkoutMin = numberAt(map, "lastWorkoutMin");
        const QVariant at = map.value(QStringLiteral("lastWorkoutAt"));
        if (!isNull(at)) {
            if (at.typeId() != QMetaType::QString)
                throw WrongType();
            const QDateTime parsed = QDateTime::fromString(at.toString(), Qt::ISODateWithMs);
            if (parsed.isValid())
                s.lastWorkoutAt = parsed;
        }
        s.hrMin = numberAt(map, "hrMin");
        s.hrAvg = numberAt(map, "hrAvg");
        s.hrMax = numberAt(map, "hrMax");
        s.spo2 = numberAt(map, "spo2");
        s.respRate = numberAt(map, "respRate");
        s.mindfulMinToday = numberAt(map, "mindfulMinToday");
        if (const auto idle = numberAt(map, "idleHoursNow"))
            s.idleHoursNow = int(*idle);
        s.standMinToday = numberAt(map, "standMinToday");
        return s;
    } catch (const WrongType &) {
        return std::nullopt;
    }
}

QVariantMap HealthProfile::toFirestore() const {
    return QVariantMap{{QStringLiteral("avatarId"), avatarId},
                       {QStringLiteral("baseline"), baseline.toMap()},
                       {QStringLiteral("recent"), recent.toMap()},
                       {QStringLiteral("updatedAt"), updatedAt.toUTC().toString(Qt::ISODateWithMs)}};
}

std::optional<HealthProfile> HealthProfile::fromMap(const QVariantMap &map) {
    const QVariant baselineValue = map.value(QStringLiteral("baseline"));
    const QVariant recentValue = map.value(QStringLiteral("recent"));
    const QVariant avatar = map.value(QStringLiteral("avatarId"));
    const QVariant updated = map.value(QStringLiteral("updatedAt"));
    if ((!isNull(baselineValue) && !isMap(baselineValue)) || (!isNull(recentValue) && !isMap(recentValue)) ||
        (!isNull(avatar) && avatar.typeId() != QMetaType::QString) ||
        (!isNull(updated) && updated.typeId() != QMetaType::QString))
        return std::nullopt;
    const auto baseline = HealthBaseline::fromMap(mapOf(baselineValue));
    const auto recent = HealthSnapshot::fromMap(mapOf(recentValue));
    if (!baseline || !recent)
        return std::nullopt;
    QDateTime at = QDateTime::fromString(updated.toString(), Qt::ISODateWithMs);
    if (!at.isValid())
        at = QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::LocalTime);
    return HealthProfile{*baseline, *recent, avatar.toString(), at.toLocalTime()};
}

bool HealthProfile::hasAnyData() const { return baseline.entries().size() > 1 || !recent.entries().isEmpty(); }

QString HealthProfile::syncSignature() const {
    return avatarId + QLatin1Char('|') + entriesText(baseline.entries()) + QLatin1Char('|') +
           entriesText(recent.entries(), QStringLiteral("lastWorkoutAt"));
}

} // namespace qm
