#include "features/approvals/sheets/social_post/social_post_rules.h"

#include "features/loops/model/activity_contract.h"
#include "features/loops/model/board/post_review.h"
#include "features/requests/request_model.h"
#include "services/requests/review_media.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QUrl>

#include <algorithm>

namespace qm {

namespace {

QString spNormalised(const QString &text) {
    QString value = text.trimmed().toLower();
    if (value.endsWith(QLatin1String("...")))
        value.chop(3);
    else if (value.endsWith(QChar(0x2026)))
        value.chop(1);
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    value.replace(spaces, QStringLiteral(" "));
    return value.trimmed();
}

QString spConfig(const std::optional<QString> &value) { return value.value_or(QString()); }

QString spAnswered(const char *answer) {
    QString words = ActivityContract::word(QStringLiteral("answered"));
    words.replace(QStringLiteral("{answer}"), QString::fromLatin1(answer));
    return words;
}

} // namespace

bool SocialPostRules::isGenericPostTitle(const QString &title) {
    const QString value = title.trimmed().toLower();
    return value.isEmpty() || value == QLatin1String("review post") || value == QLatin1String("action required") ||
           value.startsWith(QLatin1String("video by ")) || value.startsWith(QLatin1String("post by ")) ||
           value.startsWith(QLatin1String("approval required"));
}

bool SocialPostRules::isCaptionStart(const QString &title, const QString &caption) {
    const QString head = spNormalised(title);
    if (head.size() < 12)
        return false;
    return spNormalised(caption).startsWith(head);
}

QString SocialPostRules::startingCaption(const ActionRequiredItem &item) {
    return item.description.isEmpty() ? item.body : item.description;
}

QString SocialPostRules::startingTitle(const ActionRequiredItem &item) {
    const QString title = item.title.trimmed();
    if (isGenericPostTitle(title) || isCaptionStart(title, startingCaption(item)))
        return {};
    return title;
}

QString SocialPostRules::inferContentType(const ActionRequiredItem &item) {
    if (item.widgetType == ActionWidgetType::interactionApproval) {
        const QString type = spConfig(item.config.interactionType).toLower();
        return type.isEmpty() ? QStringLiteral("interaction") : type;
    }
    const QString contentType = spConfig(item.config.contentType);
    if (!contentType.isEmpty() && contentType != QLatin1String("text"))
        return contentType;
    const QString mediaType = spConfig(item.config.mediaType);
    if (mediaType == QLatin1String("video"))
        return QStringLiteral("video");
    if (mediaType == QLatin1String("music") || mediaType == QLatin1String("audio"))
        return QStringLiteral("music");
    if (mediaType == QLatin1String("image"))
        return contentType.isEmpty() ? QStringLiteral("image") : QStringLiteral("text");
    if (item.widgetType != ActionWidgetType::mediaPreview)
        return QStringLiteral("text");
    const QString url = spConfig(item.config.mediaUrl);
    for (const char *ext : {".mp4", ".mov", ".webm"}) {
        if (url.contains(QLatin1String(ext)))
            return QStringLiteral("video");
    }
    for (const char *ext : {".mp3", ".aac", ".wav", ".m4a"}) {
        if (url.contains(QLatin1String(ext)))
            return QStringLiteral("music");
    }
    return contentType.isEmpty() ? QStringLiteral("image") : QStringLiteral("text");
}

std::optional<int> SocialPostRules::characterLimit(const QString &key) {
    const QString id = key.toLower();
    if (id == QLatin1String("bluesky"))
        return 300;
    if (id == QLatin1String("threads") || id == QLatin1String("pinterest"))
        return 500;
    if (id == QLatin1String("instagram") || id == QLatin1String("tiktok"))
        return 2200;
    if (id == QLatin1String("linkedin"))
        return 3000;
    if (id == QLatin1String("youtube"))
        return 5000;
    return std::nullopt;
}

std::optional<std::pair<QString, int>> SocialPostRules::activeLimit(const QStringList &chosen) {
    std::optional<std::pair<QString, int>> best;
    for (const QString &platform : chosen) {
        const QString key = platform.toLower();
        const std::optional<int> limit = characterLimit(key);
        if (limit && (!best || *limit < best->second))
            best = std::make_pair(key, *limit);
    }
    return best;
}

QString SocialPostRules::platformLabel(const QString &key) {
    static const QList<std::pair<const char *, const char *>> labels = {{"x", "X"},
                                                                        {"linkedin", "LinkedIn"},
                                                                        {"youtube", "YouTube"},
                                                                        {"tiktok", "TikTok"},
                                                                        {"instagram", "Instagram"},
                                                                        {"facebook", "Facebook"},
                                                                        {"threads", "Threads"},
                                                                        {"bluesky", "Bluesky"},
                                                                        {"pinterest", "Pinterest"},
                                                                        {"reddit", "Reddit"},
                                                                        {"quillmere", "Quillmere"}};
    const QString id = key.toLower();
    for (const auto &[known, label] : labels) {
        if (id == QLatin1String(known))
            return QString::fromLatin1(label);
    }
    if (key.isEmpty())
        return {};
    return key.left(1).toUpper() + key.mid(1);
}

QString SocialPostRules::sectionLabel(const QString &key) {
    static const QList<std::pair<const char *, const char *>> labels = {
        {"quillmere", "Quillmere"}, {"youtube", "YouTube"},   {"yt", "YouTube"},    {"instagram", "Instagram"},
        {"facebook", "Facebook"},   {"whatsapp", "WhatsApp"}, {"x", "X"},           {"twitter", "X"},
        {"linkedin", "LinkedIn"},   {"reddit", "Reddit"},     {"tiktok", "TikTok"}, {"threads", "Threads"},
        {"bluesky", "Bluesky"}};
    const QString id = key.toLower();
    for (const auto &[known, label] : labels) {
        if (id == QLatin1String(known))
            return QString::fromLatin1(label);
    }
    return key;
}

QColor SocialPostRules::sectionColor(const QString &key, bool light) {
    const QString id = key.toLower();
    const auto rgb = [](int r, int g, int b) { return QColor(r, g, b); };
    if (id == QLatin1String("quillmere"))
        return rgb(0x7B, 0x61, 0xFF);
    if (id == QLatin1String("youtube") || id == QLatin1String("yt"))
        return rgb(0xFF, 0x00, 0x00);
    if (id == QLatin1String("instagram"))
        return rgb(0xE1, 0x30, 0x6C);
    if (id == QLatin1String("facebook"))
        return rgb(0x18, 0x77, 0xF2);
    if (id == QLatin1String("x") || id == QLatin1String("twitter") || id == QLatin1String("threads"))
        return light ? rgb(0x1A, 0x1A, 0x2E) : rgb(0xFF, 0xFF, 0xFF);
    if (id == QLatin1String("linkedin"))
        return rgb(0x0A, 0x66, 0xC2);
    if (id == QLatin1String("reddit"))
        return rgb(0xFF, 0x45, 0x00);
    if (id == QLatin1String("tiktok"))
        return rgb(0xFF, 0x00, 0x50);
    if (id == QLatin1String("bluesky"))
        return rgb(0x00, 0x85, 0xFF);
    return light ? rgb(0x6B, 0x6B, 0x6B) : QColor::fromRgbF(1, 1, 1, 0.7f);
}

bool SocialPostRules::usesTitle(const QStringList &chosen) {
    for (const QString &platform : chosen) {
        const QString key = platform.toLower();
        if (key == QLatin1String("youtube") || key == QLatin1String("yt") || key == QLatin1String("reddit") ||
            key == QLatin1String("pinterest"))
            return true;
    }
    return false;
}

int SocialPostRules::graphemeCount(const QString &text) {
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

int SocialPostRules::graphemeOffset(const QString &text, int count) {
    if (count <= 0)
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    qsizetype at = 0;
    while (seen < count) {
        at = finder.toNextBoundary();
        if (at < 0)
            return int(text.size());
        ++seen;
    }
    return int(at);
}

CaptionMeter SocialPostRules::meter(const QString &caption, const QStringList &chosen, const QLocale &locale) {
    CaptionMeter meter;
    const auto active = activeLimit(chosen);
    if (!active)
        return meter;
    meter.shown = true;
    meter.key = active->first;
    meter.limit = active->second;
    meter.count = graphemeCount(caption);
    meter.over = std::max(0, meter.count - meter.limit);
    meter.label = platformLabel(meter.key);
    QLocale grouped = locale;
    grouped.setNumberOptions(grouped.numberOptions() & ~QLocale::OmitGroupSeparator);
    meter.countLine =
        QString::number(meter.count) + QStringLiteral(" of ") + grouped.toString(meter.limit) + QStringLiteral(" · ");
    if (meter.over >= 1) {
        meter.message = QString::number(meter.over) +
                        (meter.over == 1 ? QStringLiteral(" character") : QStringLiteral(" characters")) +
                        QStringLiteral(" over the ") + meter.label + QStringLiteral(" limit — trim to publish");
        meter.overflowAt = graphemeOffset(caption, meter.limit);
    } else {
        meter.amber = double(meter.count) > 0.9 * double(meter.limit);
    }
    return meter;
}

QString SocialPostRules::closedLine(const QString &status) {
    const QString value = status.trimmed().toLower();
    if (value == QLatin1String("expired"))
        return ActivityContract::word(QStringLiteral("lapsed"));
    if (value == QLatin1String("stopped") || value == QLatin1String("cancelled") || value == QLatin1String("withdrawn"))
        return RequestModel::stoppedWord();
    if (value == QLatin1String("rejected") || value == QLatin1String("dismissed"))
        return spAnswered("Reject");
    if (value == QLatin1String("approved") || value == QLatin1String("published") || value == QLatin1String("posted"))
        return spAnswered("Post now");
    if (value == QLatin1String("scheduled"))
        return spAnswered("Schedule");
    return {};
}

std::optional<QString> SocialPostRules::accountFor(const QString &platform, const QVariantMap &socialHandles,
                                                   const QString &avatarName, const QString &subreddit) {
    const QString id = PostReview::platformId(platform);
    const QString sub = id == QLatin1String("reddit") ? subreddit : QString();
    return PostReview::accountLabel(id, socialHandles.value(id), avatarName, sub);
}

QString SocialPostRules::blocker(const PostBlockerInput &input) {
    if (input.chosen.isEmpty())
        return QStringLiteral("Pick at least one place to post.");
    QStringList lower;
    for (const QString &platform : input.chosen)
        lower.append(platform.toLower());
    if (input.viaBrowser) {
        QVariantList values;
        for (const QString &platform : input.chosen)
            values.append(platform);
        QStringList missing;
        for (const QString &id : PostReview::sortPlatforms(values)) {
            if (id == QLatin1String("quillmere"))
                continue;
            if (!accountFor(id, input.socialHandles, input.avatarName, input.subreddit))
                missing.append(PostReview::platformName(id));
        }
        if (!missing.isEmpty())
            return missing.join(QStringLiteral(", ")) +
                   QStringLiteral(": Set up which account posts here first, or turn it off.");
        if (PostReview::isStory(input.placement) && lower.contains(QStringLiteral("instagram")) &&
            !accountFor(QStringLiteral("facebook"), input.socialHandles, input.avatarName, input.subreddit))
            return QStringLiteral("Instagram Stories go out through Meta Business Suite: set up the Facebook page "
                                  "this Instagram is linked to first.");
    }
    if (lower.contains(QStringLiteral("reddit")) && input.subreddit.trimmed().isEmpty())
        return QStringLiteral("Reddit needs a subreddit.");
    return {};
}

bool SocialPostRules::isFutureTime(const std::optional<QDateTime> &time, const QDateTime &now) {
    return time && time->isValid() && time->toMSecsSinceEpoch() > now.toMSecsSinceEpoch() + kFutureMarginMs;
}

bool SocialPostRules::isValidNetworkUrl(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

std::optional<QUrl> SocialPostRules::downloadTarget(const QString &address) {
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    if (isValidNetworkUrl(trimmed))
        return url.userInfo().isEmpty() ? std::optional<QUrl>(url) : std::nullopt;
    if (url.isLocalFile() && isOurStorageUrl(trimmed))
        return url;
    return std::nullopt;
}

bool SocialPostRules::isAudioUrl(const QString &address) {
    const QUrl url(address);
    QString path = url.isValid() && !url.scheme().isEmpty() ? url.path() : address;
    path = path.toLower();
    for (const char *ext : {".mp3", ".aac", ".wav", ".m4a", ".ogg", ".flac"}) {
        if (path.endsWith(QLatin1String(ext)))
            return true;
    }
    return path.contains(QLatin1String("/audio/")) || path.contains(QLatin1String("/music/"));
}

QString SocialPostRules::placeholderLabel(const QString &kind) {
    if (kind == QLatin1String("video"))
        return QStringLiteral("Rendering your video…");
    if (kind == QLatin1String("music"))
        return QStringLiteral("Composing your track…");
    if (kind == QLatin1String("carousel"))
        return QStringLiteral("Painting your images…");
    return QStringLiteral("Painting your image…");
}

double SocialPostRules::videoAspect(double width, double height) {
    if (!(width > 0) || !(height > 0))
        return 16.0 / 9.0;
    return std::clamp(width / height, 0.5, 2.0);
}

} // namespace qm
