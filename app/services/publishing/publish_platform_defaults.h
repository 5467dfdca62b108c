#pragma once
// Helpers shared by every place that publishes to social platforms: the platforms'
// names, the default destinations of an avatar's connected accounts, the Facebook page
// ids and subreddits dug out of the loosely shaped account details the automation
// server stores (avatar_automation_subscriptions/{uid} → "automationAvatars" →
// "socialAccountDetails"), and a short video title taken from a draft. All immediate;
// none fails: a value that cannot be read is left out.

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace qm {

class PublishPlatformDefaults {
public:
    static constexpr const char *kOwnFeed = "quillmere";
    static constexpr qsizetype kVideoTitleMaxChars = 200;

    // The platform's name as shown, on an exact match of its id; any other id as it is.
    static QString platformDisplayName(const QString &id);
    // Their names joined with ", ".
    static QString platformDisplayNames(const QStringList &ids);
    // The own feed first, then each connected id once, in the given order.
    static QStringList buildDefaultPlatforms(const QStringList &connected);

    // Page ids, normalised to their digits, without repeats, in the order found.
    static QStringList facebookPageIds(const QVariantMap &details);
    static std::optional<QString> facebookPageId(const QVariantMap &details);
    // Subreddit names without "r/", lower-case, without repeats.
    static QStringList redditSubreddits(const QVariantMap &details);
    static std::optional<QString> redditSubreddit(const QVariantMap &details);

    // The first line of the first title field of the draft that holds text, at most
    // 200 characters.
    static std::optional<QString> structuredVideoTitleFromDraft(const std::optional<QVariantMap> &draft);

    // One platform's settings inside the details: under its key exactly, else under a
    // key equal to it in any letter case; none when neither holds a map.
    static std::optional<QVariantMap> mapForPlatform(const QVariantMap &details, const QString &platform);
    static std::optional<QString> normalizePageId(const QVariant &value);
    static std::optional<QString> normalizeSubreddit(const QVariant &value);
};

} // namespace qm
