#include "services/agent/contract/failure.h"

#include <cmath>

namespace qm {

namespace {
struct CodeRow {
    const char *code;
    bool retryable;
};
constexpr CodeRow kCodes[] = {
    {"transient", true},
    {"rate_limited", true},
    {"timeout", true},
    {"provider_funds", true},
    {"credits", true},
    {"budget", false},
    {"model_unavailable", false},
    {"invalid_input", false},
    {"content_policy", false},
    {"node_offline", true},
    {"editor_unavailable", true},
    {"auth", false},
    {"cancelled", false},
    {"unknown", false},
};
constexpr int kMessageLimit = 300;

std::optional<Failure> candidate(const QVariant &value) {
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value.toMap();
    const QVariant code = map.value(QStringLiteral("code"));
    const QVariant message = map.value(QStringLiteral("message"));
    if (code.typeId() != QMetaType::QString || message.typeId() != QMetaType::QString)
        return std::nullopt;
    if (!Failure::isKnownCode(code.toString()))
        return std::nullopt;
    Failure f;
    f.code = code.toString();
    f.message = message.toString();
    const QVariant retryable = map.value(QStringLiteral("retryable"));
    f.retryable = retryable.typeId() == QMetaType::Bool ? retryable.toBool() : Failure::defaultRetryable(f.code);
    const QVariant provider = map.value(QStringLiteral("provider"));
    if (provider.isValid() && !provider.isNull())
        f.provider = provider.toString();
    const QVariant retryAfter = map.value(QStringLiteral("retryAfterSec"));
    if (retryAfter.isValid() && !retryAfter.isNull()) {
        bool ok = false;
        const double seconds = retryAfter.toDouble(&ok);
        if (ok && std::isfinite(seconds))
            f.retryAfterSec = static_cast<qint64>(std::trunc(seconds));
    }
    return f;
}
} // namespace

const QStringList &Failure::codes() {
    static const QStringList list = [] {
        QStringList l;
        for (const auto &row : kCodes)
            l << QString::fromLatin1(row.code);
        return l;
    }();
    return list;
}

bool Failure::isKnownCode(const QString &code) { return codes().contains(code); }

bool Failure::defaultRetryable(const QString &code) {
    for (const auto &row : kCodes) {
        if (code == QLatin1String(row.code))
            return row.retryable;
    }
    return false;
}

Failure Failure::of(const QString &code, const QString &message, std::optional<qint64> retryAfterSec) {
    Failure f;
    f.code = code;
    f.retryable = defaultRetryable(code);
    f.message = message.left(kMessageLimit);
    f.retryAfterSec = retryAfterSec;
    return f;
}

std::optional<Failure> Failure::fromJson(const QVariant &value) {
    if (auto f = candidate(value))
        return f;
    if (value.typeId() == QMetaType::QVariantMap)
        return candidate(value.toMap().value(QStringLiteral("failure")));
    return std::nullopt;
}

QVariantMap Failure::toJson() const {
    QVariantMap map;
    map.insert(QStringLiteral("code"), code);
    map.insert(QStringLiteral("retryable"), retryable);
    map.insert(QStringLiteral("message"), message);
    if (provider)
        map.insert(QStringLiteral("provider"), *provider);
    if (retryAfterSec)
        map.insert(QStringLiteral("retryAfterSec"), *retryAfterSec);
    return map;
}

} // namespace qm
