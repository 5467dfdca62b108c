#pragma once
// The date forms of the journal's records: ISO-8601 texts and day keys. They belong
// to StoragePrefs, the journal's store, and are declared here so that the records
// read and write dates the same way.

#include <QDateTime>
#include <QString>

#include <optional>

namespace qm::StoragePrefs {

// Parses ISO-8601: a calendar date alone or with a time of day (joined by "T" or a
// space), optional fractional seconds and an optional zone ("Z" or a signed hour
// offset with optional minutes). A date with a zone comes back in UTC, one without
// in local time. nullopt when the text does not parse.
std::optional<QDateTime> parseIsoDate(const QString &text);
// The same instant in UTC with milliseconds dropped.
QDateTime normalizeDate(const QDateTime &date);
// ISO-8601 with milliseconds: UTC dates end in "Z", local dates carry no zone.
QString isoDateText(const QDateTime &date);
// The day key "Y-MM-DD": the UTC calendar day of a date that carries a zone (UTC or
// an offset), the local calendar day of a local date. The year is not padded.
QString dayKeyFor(const QDateTime &date);
// The day key of an ISO-8601 text; nullopt when it does not parse.
std::optional<QString> dayKeyForText(const QString &text);

} // namespace qm::StoragePrefs
