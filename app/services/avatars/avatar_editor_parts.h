#pragma once
// Small rules of the avatar editor's sections: the voice sample's audio formats and
// time texts, the platform mark of an inspiration link, the social account rows, the
// look typed for an AI picture and the storage object behind a download address.

#include <QColor>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>
#include <utility>

namespace qm::avatar_parts {

inline constexpr qint64 kShortClipMs = 60'000;
inline constexpr int kLookMax = 300;

// (extension, content type) by the lower-cased text after the last "."; ("aac",
// "audio/aac") for no extension or one not known.
std::pair<QString, QString> audioFormatOf(const QString &path);
// Whole minutes modulo 60 and seconds modulo 60 as "mm:ss".
QString formatDuration(qint64 ms);
// "m:ss", and "h:mm:ss" from one hour on.
QString formatClock(qint64 ms);

// "instagram", "tiktok", "x" (also for Twitter's domain), "youtube", "linkedin",
// "reddit", "threads" or "unknown": the first whose domain occurs in the lower-cased
// link.
QString detectPlatform(const QString &link);
// The Font Awesome glyph of a platform key.
QString platformIcon(const QString &platform);
// The mark colour; "threads" takes the theme's secondary text colour, given.
QColor platformColor(const QString &platform, const QColor &secondaryText);
// The platform key as the row's second line ("Social profile" for "unknown").
QString platformLabel(const QString &platform);

// The account rows of the social connections: {"platform", "name", "label"} for X,
// Instagram, YouTube, LinkedIn, Reddit and Facebook in review order, each with a label.
QVariantList accountRows(const QVariantMap &handles, const QString &avatarName);

// The look typed into the AI picture sheet: cut to 300 characters, whitespace runs
// made single spaces, nothing around.
QString normaliseLook(const QString &typed);

// The object path a download address of this storage names, or none: a
// firebasestorage "…/o/<path>" address, or a local file address of the embedded
// storage, whose path holds the object path after the storage folder. Only paths
// under `under` are recognised in a local address.
std::optional<QString> objectPathOf(const QString &downloadUrl, const QString &under);

} // namespace qm::avatar_parts
