#include "services/publishing/publish_platform_defaults.h"

#include "utils/code_points.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <cmath>

namespace qm {

namespace {

const QStringList kDefaultsFacebookKeys = {"page_ids",         "pageIds",           "page_id",
                                           "pageId",           "facebook_page_ids", "facebookPageIds",
                                           "facebook_page_id", "facebookPageId"};
const QStringList kDefaultsFacebookTopKeys = {"facebook_page_ids", "facebookPageIds", "facebook_page_id",
                                              "facebookPageId"};
const QStringList kDefaultsRedditKeys = {"subreddits", "allowed_subreddits", "allowedSubreddits",
                                         "subreddit",  "subreddit_name",     "subredditName"};
const QStringList kDefaultsRedditTopKeys = {"subreddit"};
const QStringList kDefaultsVideoTitleKeys = {"video_title",    "post_title",  "scene_list_title",
                                             "sceneListTitle", "short_title", "list_title"};

bool defaultsIsNumber(const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// A text or a number as text; none for anything else.
std::optional<QString> defaultsScalarText(const QVariant &value) {
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    if (!defaultsIsNumber(value))
        return std::nullopt;
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double d = value.toDouble();
        // A whole number stored as a double (JSON numbers are) keeps all its digits.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e18)
            return QString::number(static_cast<qint64>(d));
    }
    return value.toString();
}

bool defaultsIsMap(const QVariant &value) {
    return value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantHash;
}

QVariantMap defaultsAsMap(const QVariant &value) {
    if (value.typeId() == QMetaType::QVariantHash) {
        QVariantMap copy;
        const QVariantHash hash = value.toHash();
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            copy.insert(it.key(), it.value());
        return copy;
    }
    return value.toMap();
}

void defaultsFlattenInto(const QVariant &value, QVariantList &out) {
    if (!value.isValid() || value.isNull() || defaultsIsMap(value))
        return;
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
        for (const QVariant &element : value.toList())
            out.append(element);
        return;
    }
    if (value.typeId() == QMetaType::QString) {
        static const QRegularExpression separators(QStringLiteral("[\n,]"));
        const QString text = value.toString();
        if (text.contains(separators)) {
            for (const QString &part : text.split(separators))
                out.append(part);
            return;
        }
    }
    out.append(value);
}

QStringList defaultsCollect(const std::optional<QVariantMap> &settings, const QStringList &keys,
                            const QVariantMap &details, const QStringList &topKeys,
                            std::optional<QString> (*normalise)(const QVariant &)) {
    QVariantList candidates;
    if (settings) {
        for (const QString &key : keys)
            defaultsFlattenInto(settings->value(key), candidates);
    }
    for (const QString &key : topKeys)
        defaultsFlattenInto(details.value(key), candidates);
    QStringList result;
    QSet<QString> seen;
    for (const QVariant &candidate : candidates) {
        const std::optional<QString> normalised = normalise(candidate);
        if (!normalised || seen.contains(*normalised))
            continue;
        seen.insert(*normalised);
        result.append(*normalised);
    }
    return result;
}

} // namespace

QString PublishPlatformDefaults::platformDisplayName(const QString &id) {
    static const QHash<QString, QString> names = {
        {"quillmere", "Quillmere"}, {"tiktok", "TikTok"}, {"instagram", "Instagram"}, {"youtube", "YouTube"},
        {"facebook", "Facebook"},   {"x", "X"},           {"threads", "Threads"},     {"linkedin", "LinkedIn"},
        {"pinterest", "Pinterest"}, {"reddit", "Reddit"}, {"bluesky", "Bluesky"},
    };
    return names.value(id, id);
}

QString PublishPlatformDefaults::platformDisplayNames(const QStringList &ids) {
    QStringList names;
    names.reserve(ids.size());
    for (const QString &id : ids)
        names.append(platformDisplayName(id));
    return names.join(QStringLiteral(", "));
}

QStringList PublishPlatformDefaults::buildDefaultPlatforms(const QStringList &connected) {
    QStringList platforms{QString::fromLatin1(kOwnFeed)};
    for (const QString &id : connected) {
        if (!platforms.contains(id))
            platforms.append(id);
    }
    return platforms;
}

std::optional<QVariantMap> PublishPlatformDefaults::mapForPlatform(const QVariantMap &details,
                                                                   const QString &platform) {
    const QVariant exact = details.value(platform);
    if (defaultsIsMap(exact))
        return defaultsAsMap(exact);
    const QString wanted = platform.toLower();
    for (auto it = details.cbegin(); it != details.cend(); ++it) {
        if (it.key().toLower() == wanted && defaultsIsMap(it.value()))
            return defaultsAsMap(it.value());
    }
    return std::nullopt;
}

std::optional<QString> PublishPlatformDefaults::normalizePageId(const QVariant &value) {
    const std::optional<QString> text = defaultsScalarText(value);
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    static const QRegularExpression allDigits(QStringLiteral("^\\d+$"));
    if (allDigits.match(trimmed).hasMatch())
        return trimmed;
    static const QRegularExpression longRun(QStringLiteral("\\d{5,}"));
    QString last;
    for (auto it = longRun.globalMatch(trimmed); it.hasNext();)
        last = it.next().captured();
    if (!last.isEmpty())
        return last;
    static const QRegularExpression nonDigit(QStringLiteral("\\D"));
    QString digits = trimmed;
    digits.remove(nonDigit);
    digits = digits.trimmed();
    if (digits.isEmpty())
        return std::nullopt;
    return digits;
}

std::optional<QString> PublishPlatformDefaults::normalizeSubreddit(const QVariant &value) {
    const std::optional<QString> text = defaultsScalarText(value);
    if (!text)
        return std::nullopt;
    QString name = text->trimmed();
    if (name.isEmpty())
        return std::nullopt;
    static const QRegularExpression prefix(QStringLiteral("^/?r/"), QRegularExpression::CaseInsensitiveOption);
    name.remove(prefix);
    static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9_]"));
    name.remove(other);
    name = name.toLower().trimmed();
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

QStringList PublishPlatformDefaults::facebookPageIds(const QVariantMap &details) {
    std::optional<QVariantMap> settings = mapForPlatform(details, QStringLiteral("facebook"));
    if (!settings)
        settings = mapForPlatform(details, QStringLiteral("meta"));
    return defaultsCollect(settings, kDefaultsFacebookKeys, details, kDefaultsFacebookTopKeys, &normalizePageId);
}

std::optional<QString> PublishPlatformDefaults::facebookPageId(const QVariantMap &details) {
    const QStringList ids = facebookPageIds(details);
    if (ids.isEmpty())
        return std::nullopt;
    return ids.first();
}

QStringList PublishPlatformDefaults::redditSubreddits(const QVariantMap &details) {
    return defaultsCollect(mapForPlatform(details, QStringLiteral("reddit")), kDefaultsRedditKeys, details,
                           kDefaultsRedditTopKeys, &normalizeSubreddit);
}

std::optional<QString> PublishPlatformDefaults::redditSubreddit(const QVariantMap &details) {
    const QStringList names = redditSubreddits(details);
    if (names.isEmpty())
        return std::nullopt;
    return names.first();
}

std::optional<QString> PublishPlatformDefaults::structuredVideoTitleFromDraft(const std::optional<QVariantMap> &draft) {
    const QVariantMap map = draft.value_or(QVariantMap());
    static const QRegularExpression lineBreak(QStringLiteral("\r?\n"));
    for (const QString &key : kDefaultsVideoTitleKeys) {
        const QVariant value = map.value(key);
        if (value.typeId() != QMetaType::QString || value.toString().trimmed().isEmpty())
            continue;
        QString line = value.toString().split(lineBreak).first().trimmed();
        if (codePointCount(line) > kVideoTitleMaxChars)
            line = firstCodePoints(line, kVideoTitleMaxChars).trimmed();
        if (!line.isEmpty())
            return line;
    }
    return std::nullopt;
}

} // namespace qm
