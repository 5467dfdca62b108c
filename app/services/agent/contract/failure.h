#pragma once
// The structured failure that travels with a failed model call, a failed tool
// result, a card run's report and the end of a turn: what kind of failure it was
// (a fixed code), whether trying again can help, and a short message for people.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace qm {

struct Failure {
    QString code;
    bool retryable = false;
    QString message;
    std::optional<QString> provider;
    std::optional<qint64> retryAfterSec;

    // The fourteen codes, in table order.
    static const QStringList &codes();
    // Whether the code is one of the fourteen.
    static bool isKnownCode(const QString &code);
    // The default retryable value of a code (false for an unknown code).
    static bool defaultRetryable(const QString &code);

    // A failure with the code's default retryable value; the message is cut to
    // its first 300 characters.
    static Failure of(const QString &code, const QString &message, std::optional<qint64> retryAfterSec = std::nullopt);

    // Reads the value itself, or else its "failure" entry. None when neither is
    // a map with a known "code" and a text "message".
    static std::optional<Failure> fromJson(const QVariant &value);

    // "code", "retryable", "message", then "provider" and "retryAfterSec" when set.
    QVariantMap toJson() const;

    bool operator==(const Failure &other) const = default;
};

} // namespace qm
