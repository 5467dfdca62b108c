#include "utils/reply_json.h"

#include "foundation/values.h"

namespace qm {

std::optional<QVariantMap> jsonObjectInReply(const QString &reply) {
    QString t = reply.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    const qsizetype fence = t.indexOf(QLatin1String("```"));
    if (fence >= 0) {
        qsizetype start = fence + 3;
        if (t.mid(start, 4) == QLatin1String("json"))
            start += 4;
        const qsizetype close = t.indexOf(QLatin1String("```"), start);
        if (close >= 0)
            t = t.mid(start, close - start).trimmed();
    }
    const qsizetype a = t.indexOf(QLatin1Char('{'));
    const qsizetype b = t.lastIndexOf(QLatin1Char('}'));
    if (a < 0 || a >= b)
        return std::nullopt;
    const std::optional<QVariant> decoded = json::decode(t.mid(a, b - a + 1).toUtf8());
    if (!decoded || !isMap(*decoded))
        return std::nullopt;
    return mapOf(*decoded);
}

} // namespace qm
