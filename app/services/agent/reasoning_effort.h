#pragma once
// The reasoning effort levels a model can be asked to spend: "low", "medium",
// "high", "xhigh" and "max".

#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace qm {

// The level when value is text that, trimmed and lower-cased, is one of the five
// (given lower-cased); none otherwise.
std::optional<QString> reasoningEffortLevel(const QVariant &value);

QStringList reasoningEffortLevels();

} // namespace qm
