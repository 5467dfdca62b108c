#include "core/log_redaction.h"

#include <QRegularExpression>

namespace qm {

QString addressForLog(const QUrl &address) {
    if (!address.isValid() || address.scheme().isEmpty())
        return QStringLiteral("(address)");
    return address.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePort | QUrl::RemoveQuery | QUrl::RemoveFragment)
        .toString(QUrl::FullyEncoded);
}

QString addressForLog(const QString &address) { return addressForLog(QUrl(address.trimmed(), QUrl::TolerantMode)); }

QString addressesForLog(const QString &text) {
    static const QRegularExpression webAddress(QStringLiteral(R"re([A-Za-z][A-Za-z0-9+.-]*://[^\s"'<>]+)re"));
    QString out;
    qsizetype from = 0;
    for (auto it = webAddress.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(from, m.capturedStart() - from);
        out += addressForLog(m.captured(0));
        from = m.capturedEnd();
    }
    out += QStringView(text).mid(from);
    return out;
}

QString accountForLog(const QString &uid) {
    return uid.isEmpty() ? QStringLiteral("(none)") : QStringLiteral("(account)");
}

} // namespace qm
