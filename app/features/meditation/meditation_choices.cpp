#include "features/meditation/meditation_choices.h"

#include "foundation/values.h"

#include <algorithm>
#include <cmath>

namespace qm::meditation {

int dialMinutes(double dx, double dy) {
    double theta = std::atan2(dy, dx) + M_PI / 2;
    if (theta < 0)
        theta += 2 * M_PI;
    const int m = int(std::round(theta / (2 * M_PI) * 15));
    return std::clamp(m, kMinMinutes, kMaxMinutes);
}

QString sessionLabel(int minutes) {
    if (minutes <= 5)
        return QStringLiteral("Quick Reset");
    if (minutes <= 8)
        return QStringLiteral("Balanced Session");
    if (minutes <= 12)
        return QStringLiteral("Deep Practice");
    return QStringLiteral("Immersive Journey");
}

std::optional<QString> focusPrompt(const QString &typed) {
    const QString trimmed = typed.left(kFocusLimit).trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

QVariantList journalEntries(const QVariantList &analyses, const QDateTime &now) {
    struct Kept {
        QString text;
        std::optional<QDateTime> date;
    };
    QList<Kept> kept;
    for (const QVariant &item : analyses) {
        const QVariantMap entry = mapOf(item);
        const QString text = stringText(entry.value(QStringLiteral("entry")));
        if (text.isEmpty())
            continue;
        if (stringText(entry.value(QStringLiteral("title"))) == QLatin1String("Analyzing your thoughts...."))
            continue;
        kept.append({text, readDateTime(entry, "date")});
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [&](const Kept &a, const Kept &b) { return a.date.value_or(now) > b.date.value_or(now); });
    QVariantList out;
    for (const Kept &k : kept) {
        if (out.size() == kEntryLimit)
            break;
        out << QVariantMap{{QStringLiteral("text"), k.text},
                           {QStringLiteral("date"), k.date ? isoString(*k.date) : QString()}};
    }
    return out;
}

QVariantMap journalData(const QVariantList &entries, const std::optional<QVariantMap> &avatar) {
    QVariantMap profile;
    if (avatar) {
        const auto copy = [&](const char *key, const QVariant &fallback) {
            const QVariant v = avatar->value(QString::fromLatin1(key));
            profile.insert(QString::fromLatin1(key), v.isValid() && !isNull(v) ? v : fallback);
        };
        copy("id", QString());
        copy("name", QStringLiteral("User"));
        copy("description", QString());
        copy("traits", QVariantList());
        copy("goals", QVariantList());
        copy("imageUrl", QString());
        copy("chakraScores", QVariantMap());
    }
    return {{QStringLiteral("entries"), entries},
            {QStringLiteral("avatar"), profile},
            {QStringLiteral("preferences"), QVariantMap{{QStringLiteral("duration"), QStringLiteral("10-15 minutes")},
                                                        {QStringLiteral("style"), QStringLiteral("calming")}}}};
}

} // namespace qm::meditation
