#pragma once
// How much a model reasons before it answers. Some models of the agent's model
// catalogue offer reasoning-effort levels ("reasoning_efforts") and may name their
// default ("default_reasoning_effort"). These functions read such entries, decide
// which level the chat shows and offers, and what a turn sends: a level is sent only
// when the person chose one that the model offers and that differs from the model's
// default, so that otherwise the backend applies the model's own default.
//
// The five levels, in canonical order: "low", "medium", "high", "xhigh", "max".
// No level (none) stands for the model's own default, labelled "Default".

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace qm {

using ReasoningEffort = std::optional<QString>;

// The five levels in canonical order.
QStringList reasoningEffortLevels();

// The level when value is text that, trimmed and lower-cased, is one of the five
// (given lower-cased); none otherwise.
ReasoningEffort reasoningEffortLevel(const QVariant &value);

// The levels a catalogue entry offers, in canonical order, each once. No entry, or
// "reasoning_efforts" that is not a list, gives an empty list.
QStringList reasoningEffortsOf(const std::optional<QVariantMap> &modelEntry);

// The entry's "default_reasoning_effort" when the entry offers it; none otherwise.
ReasoningEffort defaultReasoningEffortOf(const std::optional<QVariantMap> &modelEntry);

// The level a turn sends for the chosen value: the chosen level when offered and not
// the model's default; none (send nothing) otherwise.
ReasoningEffort reasoningEffortToSend(const QVariant &chosen, const QVariant &modelDefault, const QStringList &offered);

// The level the picker marks: the chosen level when offered, else the model's default
// when offered, else none.
ReasoningEffort reasoningEffortShown(const QVariant &chosen, const QVariant &modelDefault, const QStringList &offered);

// The picker's choices: the offered levels when the model's default is one of them,
// else none (the "Default" choice) followed by the offered levels.
QList<ReasoningEffort> reasoningEffortChoices(const QVariant &modelDefault, const QStringList &offered);

// "Low", "Medium", "High", "Extra high", "Max", or "Default" when value has no level.
QString reasoningEffortLabel(const QVariant &value);

} // namespace qm
