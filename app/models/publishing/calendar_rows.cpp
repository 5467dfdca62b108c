#include "models/publishing/calendar_rows.h"

#include "foundation/values.h"

namespace qm {

CalendarRowError::CalendarRowError(const QString &field)
    : std::runtime_error(("\"" + field + "\" has a value of the wrong kind").toStdString()), m_field(field) {}

namespace calendar_rows {

namespace {

std::optional<QVariant> present(const QVariantMap &row, const char *key) {
    const auto found = row.constFind(QString::fromLatin1(key));
    if (found == row.cend() || isNull(*found))
        return std::nullopt;
    return *found;
}

} // namespace

QString text(const QVariantMap &row, const char *key, const QString &fallback) {
    const auto value = present(row, key);
    return value ? textForm(*value) : fallback;
}

std::optional<QString> optionalText(const QVariantMap &row, const char *key) {
    const auto value = present(row, key);
    if (!value)
        return std::nullopt;
    return textForm(*value);
}

QStringList texts(const QVariantMap &row, const char *key) {
    const auto value = present(row, key);
    if (!value)
        return {};
    if (!isList(*value))
        throw CalendarRowError(QString::fromLatin1(key));
    QStringList out;
    for (const QVariant &element : value->toList()) {
        if (element.typeId() != QMetaType::QString)
            throw CalendarRowError(QString::fromLatin1(key));
        out << element.toString();
    }
    return out;
}

std::optional<QDateTime> parseDate(const QVariant &value) {
    if (isNull(value) || !value.isValid())
        return std::nullopt;
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime at = value.toDateTime();
        return at.isValid() ? std::optional<QDateTime>(at) : std::nullopt;
    }
    const QString written = textForm(value).trimmed();
    if (written.isEmpty())
        return std::nullopt;
    QDateTime at = QDateTime::fromString(written, Qt::ISODateWithMs);
    if (!at.isValid()) {
        const QDate day = QDate::fromString(written, Qt::ISODate);
        if (day.isValid())
            at = day.startOfDay();
    }
    return at.isValid() ? std::optional<QDateTime>(at) : std::nullopt;
}

} // namespace calendar_rows
} // namespace qm
