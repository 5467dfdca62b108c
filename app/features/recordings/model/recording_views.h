#pragma once
// What the recordings views show, worked out from the records: the heart-rate card and
// its sparkline, the transcript status pill, the transcript editor's speaker labels and
// insight chips, and the take labels of the video tab.

#include "models/journal/recording.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace qm::recordingviews {

// The heart-rate card: nothing for a summary without samples and without an average.
struct HrCard {
    bool shown = false;
    QString avg, min, max; // whole beats per minute, or "—"
    bool hasTimeline = false;
    QString energy; // "12 kcal active", or empty when there is none
};
HrCard hrCard(const std::optional<BiometricSummary> &summary);
// A heart rate rounded to a whole number, or "—" when absent or not above 0.
QString hrStat(const std::optional<double> &beats);
// The sparkline's points on a width × height canvas: time across, heart rate up, 2
// pixels clear of the top and bottom edges; empty below two points.
QList<QPointF> sparkPoints(const QList<BiometricSummary::Pair> &timeline, double width, double height);

struct StatusChip {
    QString label;
    QColor color;
    QString icon; // an icon-font glyph
};
StatusChip statusChip(TranscriptStatus status);

// A speaker turn's heading: its label, else "Speaker N" from its number (0 is Speaker 1).
QString speakerLabel(const QVariantMap &turn);
QString titleCase(const QString &word);
// The line under the chips for a vocal-emotion reading's state; empty for none.
QString emotionBanner(const QString &status);
// The editor's insight chips, in order: emotions (only once read), the tone, topics.
// Each chip is {"text", "color"}.
QVariantList insightChips(const QString &emotionStatus, const QVariantList &topEmotions,
                          const std::optional<QVariantMap> &sentimentAverage, const QStringList &topics,
                          const QColor &muted);

// "Take 2 of 3", or "Take 1" for a script with a single take.
QString takeLabel(qint64 number, qint64 count);
// The time of day as "3:07 PM".
QString timeOfDay(const QDateTime &time);

} // namespace qm::recordingviews
