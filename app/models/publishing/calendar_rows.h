#pragma once
// What the posting calendar's two records share: the error a malformed row raises,
// the reading of a list of texts and of an optional time.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>
#include <stdexcept>

namespace qm {

// A calendar row whose value of `field` has the wrong kind.
class CalendarRowError : public std::runtime_error {
public:
    explicit CalendarRowError(const QString &field);
    const QString &field() const { return m_field; }

private:
    QString m_field;
};

namespace calendar_rows {

// The text form of a present value ("" for an absent or null one): texts as they are,
// numbers in decimal.
QString text(const QVariantMap &row, const char *key, const QString &fallback = {});
// The text form when the key holds a value, else none.
std::optional<QString> optionalText(const QVariantMap &row, const char *key);
// Empty when absent or null; every element must be a text, else CalendarRowError.
QStringList texts(const QVariantMap &row, const char *key);
// Absent or null gives none; a date-time value is taken unchanged; any other value is
// read as its text in ISO-8601 (without a zone the time is local, "Z" or an offset
// UTC); text that does not parse gives none.
std::optional<QDateTime> parseDate(const QVariant &value);

} // namespace calendar_rows
} // namespace qm
