#pragma once
// The words of a tool step as the chat shows it while a turn runs: a short label, a
// subject, the input and output blocks that open under the step, the preview after
// the arrow, the outcome of a research board, and the step numbers that tool steps
// and delegated steps share. Everything is derived from the tool's name, the call's
// input map and the tool's result map; odd input never raises, and every text is
// bounded whatever a tool returns.

#include "models/agent/search_agent_stream_models.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace qm {

class StepLabels {
public:
    static QString label(const QString &tool);
    // Possibly empty; at most 120 characters and "…".
    static QString subject(const QString &tool, const QVariantMap &input);
    // "…/" and the last three parts of a path of more than three parts.
    static QString shortPath(const QString &path);

    static QString inBlock(const QString &tool, const QVariantMap &input);
    static QString outBlock(const QString &tool, const std::optional<QVariantMap> &result);
    // Indented JSON (two spaces per level); the plain text form when it has none.
    static QString encode(const QVariant &value);
    // The first max characters and a note of how many more were cut.
    static QString clip(const QString &text, int max);

    static std::optional<QString> preview(const QString &tool, const std::optional<QVariantMap> &result);
    // The trimmed first line, cut to 80 characters and "…".
    static QString firstLine(const QString &text);
    static std::optional<QString> researchBoardOutcome(const QVariantMap &result);

    // The chat event for a finished video that a tool result delivers; none without one.
    static std::optional<MediaGeneratedEvent> deliveredVideo(const std::optional<QVariantMap> &result);

    // The thing a stopped step was still making, when its work may still arrive.
    static std::optional<QString> stillArrivingAfter(const QString &tool, const QVariantMap &input,
                                                     const QVariantMap &result);

    // The summary of a step: the label, and " · " and the subject when there is one.
    static QString summary(const QString &tool, const QVariantMap &input);
};

// The step numbers of one turn service: tool steps and delegated steps share one
// rising sequence that lasts as long as the service.
class StepOrdinals {
public:
    // The number of a new tool step.
    qint64 next() { return ++m_counter; }
    // The number of a delegated step: the one its key got first, else a new one.
    qint64 ordinal(const QString &key);
    qint64 counter() const { return m_counter; }

private:
    qint64 m_counter = 0;
    QHash<QString, qint64> m_ordinals;
};

} // namespace qm
