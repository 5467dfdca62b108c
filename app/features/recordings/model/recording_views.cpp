#include "features/recordings/model/recording_views.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace qm::recordingviews {

QString hrStat(const std::optional<double> &beats) {
    if (!beats || !(*beats > 0))
        return QStringLiteral("—");
    return QString::number(static_cast<qint64>(std::llround(*beats)));
}

HrCard hrCard(const std::optional<BiometricSummary> &summary) {
    HrCard card;
    if (!summary || (summary->sampleCount < 1 && !summary->avgHeartRate))
        return card;
    card.shown = true;
    card.avg = hrStat(summary->avgHeartRate);
    card.min = hrStat(summary->minHeartRate);
    card.max = hrStat(summary->maxHeartRate);
    card.hasTimeline = summary->hasTimeline();
    if (summary->activeEnergyKcal && *summary->activeEnergyKcal > 0)
        card.energy = QString::number(static_cast<qint64>(std::llround(*summary->activeEnergyKcal))) +
                      QStringLiteral(" kcal active");
    return card;
}

QList<QPointF> sparkPoints(const QList<BiometricSummary::Pair> &timeline, double width, double height) {
    QList<QPointF> points;
    if (timeline.size() < 2)
        return points;
    qint64 t0 = timeline.first().first, t1 = t0, h0 = timeline.first().second, h1 = h0;
    for (const auto &[t, h] : timeline) {
        t0 = std::min(t0, t), t1 = std::max(t1, t);
        h0 = std::min(h0, h), h1 = std::max(h1, h);
    }
    const double timeSpan = t1 == t0 ? 1.0 : double(t1 - t0);
    const double hrSpan = h1 == h0 ? 1.0 : double(h1 - h0);
    points.reserve(timeline.size());
    for (const auto &[t, h] : timeline)
        points << QPointF(double(t - t0) / timeSpan * width, height - double(h - h0) / hrSpan * (height - 4) - 2);
    return points;
}

StatusChip statusChip(TranscriptStatus status) {
    switch (status) {
    case TranscriptStatus::processing:
        return {QStringLiteral("Transcribing…"), QColor(0xE0A100), QString(QChar(0xf021))};
    case TranscriptStatus::done:
        return {QStringLiteral("Transcribed"), QColor(0x13834D), QString(QChar(0xf058))};
    case TranscriptStatus::failed:
        return {QStringLiteral("Failed"), QColor(0xD64545), QString(QChar(0xf06a))};
    case TranscriptStatus::none:
        break;
    }
    return {QStringLiteral("Not transcribed"), QColor(0x9B9B9B), QString(QChar(0xf036))};
}

QString speakerLabel(const QVariantMap &turn) {
    const QString label = turn.value(QStringLiteral("label")).toString();
    if (!label.isEmpty())
        return label;
    const QVariant speaker = turn.value(QStringLiteral("speaker"));
    if (!speaker.isValid() || speaker.isNull())
        return QStringLiteral("Speaker");
    const auto type = speaker.typeId();
    const bool number = type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::Double ||
                        type == QMetaType::UInt || type == QMetaType::ULongLong;
    if (number)
        return QStringLiteral("Speaker ") + QString::number(static_cast<qint64>(std::trunc(speaker.toDouble())) + 1);
    return QStringLiteral("Speaker ") + speaker.toString();
}

QString titleCase(const QString &word) {
    if (word.isEmpty())
        return word;
    return word.left(1).toUpper() + word.mid(1);
}

QString emotionBanner(const QString &status) {
    if (status == QLatin1String("pending") || status == QLatin1String("processing"))
        return QStringLiteral("Reading your vocal tone…");
    if (status == QLatin1String("no_self_voice"))
        return QStringLiteral("Tap a turn below and choose “This is me” to unlock your vocal emotion.");
    if (status == QLatin1String("failed"))
        return QStringLiteral("Couldn't read vocal emotion for this clip.");
    return {};
}

QVariantList insightChips(const QString &emotionStatus, const QVariantList &topEmotions,
                          const std::optional<QVariantMap> &sentimentAverage, const QStringList &topics,
                          const QColor &muted) {
    QVariantList chips;
    auto chip = [&](const QString &text, const QColor &color) {
        chips << QVariantMap{{QStringLiteral("text"), text}, {QStringLiteral("color"), color}};
    };
    if (emotionStatus == QLatin1String("done")) {
        int taken = 0;
        for (const QVariant &emotion : topEmotions) {
            if (taken == 4)
                break;
            ++taken;
            const QString name = emotion.toMap().value(QStringLiteral("name")).toString();
            if (!name.isEmpty())
                chip(QStringLiteral("🎙 ") + name, QColor(0x8B5CF6));
        }
    }
    const QString sentiment =
        sentimentAverage ? sentimentAverage->value(QStringLiteral("sentiment")).toString() : QString();
    if (!sentiment.isEmpty())
        chip(titleCase(sentiment) + QStringLiteral(" tone"), sentiment == QLatin1String("positive")   ? QColor(0x22C55E)
                                                             : sentiment == QLatin1String("negative") ? QColor(0xEF4444)
                                                                                                      : muted);
    for (qsizetype i = 0; i < std::min<qsizetype>(4, topics.size()); ++i)
        chip(topics.at(i), QColor(0x06B6D4));
    return chips;
}

QString takeLabel(qint64 number, qint64 count) {
    if (count < 2)
        return QStringLiteral("Take ") + QString::number(number);
    return QStringLiteral("Take %1 of %2").arg(number).arg(count);
}

QString timeOfDay(const QDateTime &time) {
    return QLocale().toString(time.toLocalTime().time(), QStringLiteral("h:mm AP"));
}

} // namespace qm::recordingviews
