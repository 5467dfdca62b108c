#include "features/loops/model/job_facts.h"

#include "common/text/english_names.h"
#include "common/text/time_text.h"
#include "features/loops/model/activity_contract.h"

#include <QDate>
#include <QRegularExpression>
#include <QVariantList>
#include <QVariantMap>

namespace qm {

namespace {

// A stored value as text: a text as written, a number or a flag in its usual form,
// empty for anything else.
QString jobFactsText(const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return value.toString();
    default:
        return {};
    }
}

QVariantMap jobFactsMap(const QVariant &value) {
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

QVariantMap jobFactsSeries(const Loop &card) {
    return card.agentTask ? jobFactsMap(card.agentTask->value(QStringLiteral("series"))) : QVariantMap();
}

QVariantMap jobFactsAuthorization(const Loop &card) {
    return card.agentTask ? jobFactsMap(card.agentTask->value(QStringLiteral("authorization"))) : QVariantMap();
}

QString jobFactsWord(const char *section, const char *key) {
    return ActivityContract::jobFact(QString::fromLatin1(section), QString::fromLatin1(key));
}

// The labels of the platforms a job posts to, the application's own feed first.
QString jobFactsPlatforms(const QVariant &value) {
    QStringList raw;
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
        for (const QVariant &element : value.toList())
            raw << jobFactsText(element);
    } else {
        raw = jobFactsText(value).split(u',');
    }
    QStringList keys{QStringLiteral("quillmere")};
    for (const QString &entry : raw) {
        QString key = entry.trimmed().toLower();
        if (key == QLatin1String("twitter"))
            key = QStringLiteral("x");
        if (!key.isEmpty() && !keys.contains(key))
            keys << key;
    }
    QStringList labels;
    for (const QString &key : keys) {
        const QString label = ActivityContract::platformLabel(key);
        labels << (label.isEmpty() ? key.left(1).toUpper() + key.mid(1) : label);
    }
    return labels.join(QStringLiteral(", "));
}

QString jobFactsLine(const char *section, const QString &words) {
    return jobFactsWord(section, "label") + QStringLiteral(": ") + words;
}

} // namespace

bool JobFacts::isVideoJob(const Loop &card) {
    const QVariantMap series = jobFactsSeries(card);
    QString kind;
    if (!series.isEmpty())
        kind = jobFactsText(series.value(QStringLiteral("kind")));
    else if (card.seriesLoopId.trimmed().isEmpty())
        return false;
    else
        kind = jobFactsText(card.context.value(QStringLiteral("plan_kind")));
    return kind != QLatin1String("posts");
}

QStringList JobFacts::linesOf(const Loop &card) {
    if (!isVideoJob(card))
        return {};
    const QVariantMap series = jobFactsSeries(card);
    const QVariantMap authorization = jobFactsAuthorization(card);
    const bool planned =
        !jobFactsText(jobFactsMap(series.value(QStringLiteral("plan"))).value(QStringLiteral("boardId")))
             .trimmed()
             .isEmpty() ||
        !planRowsOf(card).isEmpty() ||
        !jobFactsText(card.context.value(QStringLiteral("plan_row_id"))).trimmed().isEmpty();

    const bool scriptsHandedOver =
        !planned || jobFactsText(authorization.value(QStringLiteral("script"))) == QLatin1String("agent");
    QString posting = jobFactsWord("posting", "kept");
    if (jobFactsText(authorization.value(QStringLiteral("publish"))) == QLatin1String("auto"))
        posting = ActivityContract::fill(
            jobFactsWord("posting", "handedOver"),
            {{QStringLiteral("platforms"), jobFactsPlatforms(authorization.value(QStringLiteral("publish_to")))}});
    return {
        jobFactsLine("words", jobFactsWord("words", scriptsHandedOver ? "handedOver" : "kept")),
        jobFactsLine("making", jobFactsWord("making", planned ? "planned" : "unplanned")),
        jobFactsLine("posting", posting),
    };
}

QList<JobPlanRow> JobFacts::planRowsOf(const Loop &card) {
    const QVariant rows = jobFactsSeries(card).value(QStringLiteral("rows"));
    if (rows.typeId() != QMetaType::QVariantList)
        return {};
    QList<JobPlanRow> out;
    for (const QVariant &element : rows.toList()) {
        if (element.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap row = element.toMap();
        const QString title = jobFactsText(row.value(QStringLiteral("title"))).trimmed();
        if (title.isEmpty())
            continue;
        const QString status = jobFactsText(row.value(QStringLiteral("status"))).trimmed().toLower();
        const bool approved = status == QLatin1String("approved") || status == QLatin1String("script approved") ||
                              status == QLatin1String("approved script");
        out << JobPlanRow{dayWords(jobFactsText(row.value(QStringLiteral("date"))).trimmed()),
                          approved ? QStringLiteral("Approved") : QStringLiteral("Asks you first"), title};
    }
    return out;
}

QString JobFacts::dayWords(const QString &dateText) {
    static const QRegularExpression leadingDate(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})"));
    const QRegularExpressionMatch match = leadingDate.match(dateText);
    if (!match.hasMatch())
        return dateText;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    if (!date.isValid())
        return dateText;
    return QStringLiteral("%1 %2 %3")
        .arg(englishDayName(date.dayOfWeek(), QLocale::ShortFormat))
        .arg(date.day())
        .arg(englishMonthName(date.month(), true));
}

} // namespace qm
