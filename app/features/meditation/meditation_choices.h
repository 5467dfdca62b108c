#pragma once
// What the person chooses before a meditation is written, and what is sent with it:
// the length on the dial (4 to 15 minutes, default 10) with its session label, the
// optional focus (at most 200 characters), and the newest 20 usable journal entries.

#include <QDateTime>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace qm::meditation {

inline constexpr int kMinMinutes = 4;
inline constexpr int kMaxMinutes = 15;
inline constexpr int kDefaultMinutes = 10;
inline constexpr int kFocusLimit = 200;
inline constexpr int kEntryLimit = 20;

// The minutes a touch at (dx, dy) from the dial's centre selects: the angle clockwise
// from 12 o'clock over a face of 15 minutes, rounded, kept within 4 to 15.
int dialMinutes(double dx, double dy);
// "Quick Reset", "Balanced Session", "Deep Practice" or "Immersive Journey".
QString sessionLabel(int minutes);
// The focus as sent: trimmed, none when nothing is left; at most 200 characters.
std::optional<QString> focusPrompt(const QString &typed);

// The entries sent: those with text whose title is not the analysing placeholder,
// newest first (an entry without a date counts as now), at most 20, each
// {"text", "date"} with the date as ISO-8601 text or "".
QVariantList journalEntries(const QVariantList &analyses, const QDateTime &now);
// The whole journal data: entries, the avatar's profile (its seven keys, each with its
// default; an empty map without an avatar) and the fixed preferences.
QVariantMap journalData(const QVariantList &entries, const std::optional<QVariantMap> &avatar);

} // namespace qm::meditation
