#include "services/agent/loop/turn_text.h"

namespace qm {

QString turnTextSeam(const QString &preceding, const QString &next) {
    if (preceding.isEmpty() || next.isEmpty() || preceding.trimmed().isEmpty())
        return {};
    const QChar last = preceding.back();
    const QChar first = next.front();
    if (last.isSpace() || first.isSpace())
        return {};
    static const QString closing = QStringLiteral(".,;:!?)]}");
    if (closing.contains(first))
        return {};
    static const QString sentenceEnd = QStringLiteral(".!?:`");
    static const QString blockStart = QStringLiteral("#*->|`");
    const bool upper = first >= QLatin1Char('A') && first <= QLatin1Char('Z');
    const bool digit = first >= QLatin1Char('0') && first <= QLatin1Char('9');
    if (sentenceEnd.contains(last) || upper || digit || blockStart.contains(first))
        return QStringLiteral("\n\n");
    return QStringLiteral(" ");
}

} // namespace qm
