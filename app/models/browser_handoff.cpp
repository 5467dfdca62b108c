#include "models/browser_handoff.h"

#include "foundation/values.h"

#include <QRegularExpression>

namespace qm {

bool isHandoffCookieName(const QString &name) {
    // Anchored at both ends: "$" alone would also let a trailing line break through.
    static const QRegularExpression form(
        QRegularExpression::anchoredPattern(QStringLiteral("__Host-qm_hb_[0-9a-f]{8,32}")));
    return form.match(name).hasMatch();
}

std::optional<BrowserHandoff> BrowserHandoff::fromResponse(const QVariant &reply) {
    if (!isMap(reply))
        return std::nullopt;
    const QVariantMap answer = reply.toMap();
    BrowserHandoff handoff;
    handoff.code = scalarText(answer.value(QStringLiteral("code"))).trimmed();
    if (handoff.code.isEmpty())
        return std::nullopt;
    handoff.nonce = scalarText(answer.value(QStringLiteral("nonce"))).trimmed();
    handoff.cookie = scalarText(answer.value(QStringLiteral("cookie"))).trimmed();
    return handoff;
}

bool BrowserHandoff::bindsBrowser() const { return !nonce.isEmpty() && isHandoffCookieName(cookie); }

} // namespace qm
