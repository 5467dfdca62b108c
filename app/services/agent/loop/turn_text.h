#pragma once
// Joining the text pieces of a turn.

#include <QString>

namespace qm {

// What goes between the preceding text of a turn and its next piece: nothing,
// one blank, or a paragraph break ("\n\n").
QString turnTextSeam(const QString &preceding, const QString &next);

} // namespace qm
