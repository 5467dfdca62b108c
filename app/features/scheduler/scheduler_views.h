#pragma once
// What the posting calendar's views show, worked out from the records: the status
// chips and markers, the filter chips, the platform badges, the relative times, and
// the card and calendar entries the screen draws. Colours travel as tone names
// ("violet", "amber", "green", "red", "muted", "subtle", "divider") that the screen's
// palette turns into the light or dark colour.

#include "models/publishing/content_plan.h"
#include "models/publishing/scheduled_post.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace qm::scheduler {

// The calendar's selectable range.
inline const QDate kFirstDay{2024, 1, 1};
inline const QDate kLastDay{2030, 12, 31};
// How far ahead a post may be moved.
inline constexpr int kRescheduleDays = 60;

struct Tone {
    QString label;
    QString tone;
};

// The post's status chip (and the card's border, with "divider" for other words).
Tone postStatusChip(const QString &status);
QString statusBorderColor(const QString &status);
// A post's marker on the calendar.
QString markerTone(const QString &status);
// A content plan's status pill.
Tone planStatusChip(const QString &status);

// The filter bar, in order: value (empty: all), label, tone.
struct FilterChip {
    QString value;
    QString label;
    QString tone;
};
const QList<FilterChip> &filterChips();

// The day's markers: up to three post statuses in order of appearance, then the
// plans' "planned" when there is room; each {"key", "tone"}.
QVariantList dayMarkers(const QList<ScheduledPost> &posts, int planCount);
// The same from the first three different statuses of the day's posts, as the month's
// reader counts them.
QVariantList markersOf(const QStringList &leadingStatuses, int planCount);

// "linkedin" and "LinkedIn" read "Linkedin"; empty or blank stays as it is.
QString capitalised(const QString &text);
// A badge's label for a post (a subreddit or Facebook page where it has one).
QString displayLabel(const QString &platform, const ScheduledPost &post);
// {"key" (lower case, "twitter" as "x"), "label", "icon", "iconColor" (empty: the
// title ink or muted, see "iconTone"), "iconTone", "isApp"}.
QVariantMap platformBadge(const QString &platform, const QString &label);
// The platform a published link is on ("" when none is recognised), told by its host.
// The app's own site counts as "Quillmere" only where the caller asks for it (the
// detail sheet names it; the card's chips read "View post" for it).
enum class OwnSite { Unnamed, Named };
QString platformFromUrl(const QString &url, OwnSite ownSite = OwnSite::Unnamed);
// The icon of a live link on the detail sheet, by the name platformFromUrl gave:
// {"icon", "brand" (a logo of the brands face), "outlined" (the regular face)}; a
// chain link for a name it does not know.
QVariantMap linkIcon(const QString &platformName);
// Only http and https links are opened.
bool isOpenableLink(const QString &url);

// "just now", "5m ago", "3h ago", "2d ago", else "Mar 5"; the future reads as the past.
QString formatRelativeTime(const QDateTime &when, const QDateTime &now);

bool isVideoPost(const ScheduledPost &post);
bool hasMedia(const ScheduledPost &post);
std::optional<QString> thumbnailUrl(const ScheduledPost &post);

// Everything one post card shows, with "post" holding the row itself.
QVariantMap postCard(const ScheduledPost &post, const QDateTime &now);
// A time on a post's timeline: "Just now", "45m ago", "5:08 PM", "Tue, 5:08 PM", else
// "Mar 4, 2025 • 5:08 PM"; a day is 24 hours, the distance is absolute.
QString timelineTime(const QDateTime &when, const QDateTime &now);
// Everything the post detail sheet shows, section by section; the actions are those
// its opener offers ("approved_scheduled" alone keeps Reschedule).
struct DetailActions {
    bool publishNow = false;
    bool reschedule = false;
    bool cancel = false;
};
QVariantMap postDetail(const ScheduledPost &post, const QDateTime &now, DetailActions actions);
// The actions the card offers its post's sheet.
DetailActions cardActions(const ScheduledPost &post);

// Everything one content plan card shows, with "plan" holding the row itself.
QVariantMap planCard(const ContentPlan &plan);

// The posts of a day after the filter (none: all).
// Whether a post shows under a status filter other than "planned": "approved_scheduled"
// pending, "posted" published, "failed" failed, "cancelled" cancelled, any other text
// that exact status.
bool matchesPostFilter(const ScheduledPost &post, const QString &filter);
QList<ScheduledPost> filteredPosts(const QList<ScheduledPost> &posts, const std::optional<QString> &filter);

// The day a reschedule starts on: the post's time (or an hour from now), held inside
// today .. today + 60 days.
QDateTime rescheduleStart(const std::optional<QDateTime> &publishAt, const QDateTime &nowLocal);

// The key of a day in the plans' calendar ("2025-03-05").
QString dayKey(const QDate &day);
// The month key of a load ("2025-03").
QString monthKey(const QDate &day);
// The first and the last moment of the month, in UTC.
QDateTime monthStart(const QDate &day);
QDateTime monthEnd(const QDate &day);

} // namespace qm::scheduler
