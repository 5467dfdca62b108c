#pragma once
// The shared wording of a social post under review: the ids, names and order of the
// platforms a post can go to, the name of a placement (a platform's feed or its
// story), the one-line summary of a post (who, where, when), its title, the time it is
// planned for, and the labels of the account it goes out from. The board's post
// approval cards, the post approval sheet and the list of connected accounts all read
// a post through these, so it reads alike everywhere.
//
// Static functions without state. "As text" means: a text trimmed, a number in its
// decimal form, anything else (none included) the empty text.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <optional>

namespace qm {

// An account a post goes out from, read from an avatar's social handle for a platform.
struct PostAccount {
    QString handle;
    QString businessId; // Facebook only
    QString name;
    QString subreddit; // Reddit only
    bool operator==(const PostAccount &) const = default;
};

class PostReview {
public:
    // The platform id of a value: as text, lower case, "twitter" read as "x", "fb" as
    // "facebook", "ig" as "instagram", "yt" as "youtube".
    static QString platformId(const QVariant &value);
    // The display name of the value's platform; an unknown id capitalised; empty for none.
    static QString platformName(const QVariant &value);
    // The distinct non-empty platform ids of the values in review order (Quillmere,
    // YouTube, Instagram, Facebook, WhatsApp, X, LinkedIn, Reddit, TikTok, Threads),
    // other ids after them in first-seen order.
    static QStringList sortPlatforms(const QVariantList &values);
    static bool isStory(const QVariant &placement);
    // The platform's name, or its story's ("WhatsApp Status", "Instagram Story").
    static QString placeName(const QVariant &platform, const QVariant &placement);
    // "<avatar> · <places> · <time>", the parts that are there; "No time set" without a time.
    static QString metaLine(const QVariant &avatarName, const QVariant &placement, const QVariantList &platforms,
                            const std::optional<QDateTime> &time);
    // "Tue 3 Mar, 9:05 AM" in local time, with the year when it is not the current year
    // (of `now`, by default the program's clock).
    static QString formatPostTime(const QDateTime &time, const std::optional<QDateTime> &now = std::nullopt);
    // A date-time, milliseconds since the epoch or ISO-8601 text, in local time.
    static std::optional<QDateTime> postTime(const QVariant &value);
    // The title, else the body's first non-empty line (without a leading "review social
    // post:"), else "Untitled post"; cut to 90 characters with "…".
    static QString postTitle(const QVariant &title, const QVariant &body);
    static bool isPlaceholderTitle(const QVariant &value);
    // The platforms the computer's own browser can post a kind of media to.
    static QStringList browserPlatformsFor(const QVariant &mediaKind, const QVariant &placement);
    static QString approveFor(const QString &platformName);
    static QString browserNotice(const std::optional<QString> &plannedTime);
    static std::optional<PostAccount> readAccount(const QString &platformId, const QVariant &account);
    // How the account a post goes out from is named; none when the account says nothing.
    static std::optional<QString> accountLabel(const QVariant &platform, const QVariant &account,
                                               const QVariant &avatarName, const QString &subreddit = {});
    // The ids behind the account ("Page id …"), or the empty text.
    static QString accountDetail(const QVariant &platform, const QVariant &account);
    // A YouTube channel id: "UC" and at least 20 letters, digits, "_" or "-".
    static bool isYoutubeId(const QString &text);
};

} // namespace qm
