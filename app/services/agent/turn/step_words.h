#pragma once
// Readable words for a running tool step.

#include <QString>

namespace qm {

// The words of a step label: a label that looks like a tool name gives that
// tool's words; any other label is returned trimmed.
QString stepWords(const QString &label);
// The words shown while a tool runs ("Running a command", "Manage tasks", ...).
QString toolWords(const QString &toolName);

} // namespace qm
