#include "features/loops/model/board/post_review.h"

#include "features/loops/model/activity_contract.h"
#include "features/loops/model/time/activity_clock.h"
#include "foundation/values.h"
#include "utils/code_points.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

namespace qm {

namespace {

QString postReviewText(const QVariant &value) { return textOrNumber(value).trimmed(); }

// The platforms in review order; any other id ranks after them.
const QStringList &postReviewOrder() {
    static const QStringList order = {"quillmere", "youtube",  "instagram", "facebook", "whatsapp",
                                      "x",         "linkedin", "reddit",    "tiktok",   "threads"};
    return order;
}

qsizetype postReviewRank(const QString &id) {
    const qsizetype rank = postReviewOrder().indexOf(id);
    return rank < 0 ? 99 : rank;
}

// The text without one leading prefix of the list, compared in any case.
QString postReviewWithout(const QString &text, std::initializer_list<const char *> prefixes) {
    for (const char *prefix : prefixes) {
        if (text.startsWith(QLatin1String(prefix), Qt::CaseInsensitive))
            return text.mid(qsizetype(qstrlen(prefix)));
    }
    return text;
}

} // namespace

QString PostReview::platformId(const QVariant &value) {
    const QString id = postReviewText(value).toLower();
    if (id == QLatin1String("twitter"))
        return QStringLiteral("x");
    if (id == QLatin1String("fb"))
        return QStringLiteral("facebook");
    if (id == QLatin1String("ig"))
        return QStringLiteral("instagram");
    if (id == QLatin1String("yt"))
        return QStringLiteral("youtube");
    return id;
}

QString PostReview::platformName(const QVariant &value) {
    const QString id = platformId(value);
    if (id.isEmpty())
        return {};
    if (postReviewOrder().contains(id)) {
        const QString label = ActivityContract::platformLabel(id);
        if (!label.isEmpty())
            return label;
    }
    return id.left(1).toUpper() + id.mid(1);
}

QStringList PostReview::sortPlatforms(const QVariantList &values) {
    QStringList ids;
    for (const QVariant &value : values) {
        const QString id = platformId(value);
        if (!id.isEmpty() && !ids.contains(id))
            ids.append(id);
    }
    std::stable_sort(ids.begin(), ids.end(),
                     [](const QString &a, const QString &b) { return postReviewRank(a) < postReviewRank(b); });
    return ids;
}

bool PostReview::isStory(const QVariant &placement) {
    return postReviewText(placement).compare(QLatin1String("story"), Qt::CaseInsensitive) == 0;
}

QString PostReview::placeName(const QVariant &platform, const QVariant &placement) {
    const QString name = platformName(platform);
    if (!isStory(placement))
        return name;
    if (platformId(platform) == QLatin1String("whatsapp"))
        return QStringLiteral("WhatsApp Status");
    return name + QStringLiteral(" Story");
}

QString PostReview::metaLine(const QVariant &avatarName, const QVariant &placement, const QVariantList &platforms,
                             const std::optional<QDateTime> &time) {
    QStringList parts;
    const QString avatar = postReviewText(avatarName);
    if (!avatar.isEmpty())
        parts.append(avatar);
    QStringList places;
    for (const QString &id : sortPlatforms(platforms))
        places.append(placeName(id, placement));
    if (!places.isEmpty())
        parts.append(places.join(QStringLiteral(", ")));
    parts.append(time ? formatPostTime(*time) : QStringLiteral("No time set"));
    return parts.join(QStringLiteral(" · "));
}

QString PostReview::formatPostTime(const QDateTime &time, const std::optional<QDateTime> &now) {
    const QDateTime local = time.toLocalTime();
    const QDateTime current = now ? now->toLocalTime() : ActivityClock::now().toLocalTime();
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QString pattern = local.date().year() == current.date().year() ? QStringLiteral("ddd d MMM, h:mm AP")
                                                                         : QStringLiteral("ddd d MMM yyyy, h:mm AP");
    return english.toString(local, pattern);
}

std::optional<QDateTime> PostReview::postTime(const QVariant &value) {
    if (isNull(value))
        return std::nullopt;
    QDateTime time;
    if (value.typeId() == QMetaType::QDateTime)
        time = value.toDateTime();
    else if (isWholeNumber(value))
        time = QDateTime::fromMSecsSinceEpoch(value.toLongLong());
    else if (value.typeId() == QMetaType::QString)
        time = QDateTime::fromString(value.toString().trimmed(), Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return time.toLocalTime();
}

QString PostReview::postTitle(const QVariant &title, const QVariant &body) {
    QString text = isPlaceholderTitle(title) ? QString() : postReviewText(title);
    if (text.isEmpty()) {
        static const QRegularExpression lead(QStringLiteral("^review social post:\\s*"),
                                             QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression lineBreak(QStringLiteral("\\r?\\n"));
        const QString words = postReviewText(body).remove(lead);
        for (const QString &line : words.split(lineBreak)) {
            if (!line.trimmed().isEmpty()) {
                text = line.trimmed();
                break;
            }
        }
    }
    if (text.isEmpty())
        text = QStringLiteral("Untitled post");
    if (codePointCount(text) <= 90)
        return text;
    QString cut = firstCodePoints(text, 89);
    while (!cut.isEmpty() && cut.back().isSpace())
        cut.chop(1);
    return cut + QStringLiteral("…");
}

bool PostReview::isPlaceholderTitle(const QVariant &value) {
    const QString text = postReviewText(value).toLower();
    static const QStringList placeholders = {"social post ready for review", "action required", "approval required",
                                             "review social post draft"};
    return text.isEmpty() || placeholders.contains(text) || text.startsWith(QLatin1String("video by ")) ||
           text.startsWith(QLatin1String("post by "));
}

QStringList PostReview::browserPlatformsFor(const QVariant &mediaKind, const QVariant &placement) {
    const QString kind = postReviewText(mediaKind).toLower();
    const bool picture = kind == QLatin1String("video") || kind == QLatin1String("image");
    if (postReviewText(placement).toLower() == QLatin1String("story"))
        return picture ? QStringList{"instagram", "facebook", "whatsapp"} : QStringList{};
    if (kind == QLatin1String("music"))
        return {"quillmere"};
    if (kind == QLatin1String("video"))
        return {"quillmere", "youtube", "instagram", "facebook", "x", "linkedin", "reddit"};
    if (kind == QLatin1String("image") || kind == QLatin1String("carousel"))
        return {"quillmere", "instagram", "x", "linkedin", "reddit"};
    return {"quillmere", "x", "linkedin", "reddit"};
}

QString PostReview::approveFor(const QString &platformName) { return QStringLiteral("Approve for ") + platformName; }

QString PostReview::browserNotice(const std::optional<QString> &plannedTime) {
    if (!plannedTime)
        return QStringLiteral("Posts from your computer's browser. Your desktop app must be on.");
    return QStringLiteral("Posts from your computer's browser at ") + *plannedTime +
           QStringLiteral(". Your desktop app must be on.");
}

std::optional<PostAccount> PostReview::readAccount(const QString &platformId, const QVariant &account) {
    PostAccount read;
    if (isMap(account)) {
        const QVariantMap map = mapOf(account);
        for (const char *key : {"browserAccount", "account", "pageAssetId", "channelName", "handle", "username"}) {
            read.handle = postReviewText(map.value(QLatin1String(key)));
            if (!read.handle.isEmpty())
                break;
        }
        if (read.handle.isEmpty())
            return std::nullopt;
        if (read.handle.startsWith(QLatin1Char('@')))
            read.handle.remove(0, 1);
        read.name = postReviewText(map.value(QStringLiteral("name")));
        if (platformId == QLatin1String("reddit"))
            read.subreddit = postReviewWithout(postReviewText(map.value(QStringLiteral("subreddit"))), {"r/", "/r/"});
        if (platformId == QLatin1String("facebook")) {
            read.businessId = postReviewText(map.value(QStringLiteral("businessId")));
            if (read.businessId.isEmpty())
                read.businessId = postReviewText(map.value(QStringLiteral("business")));
        }
        return read;
    }
    QString handle = postReviewText(account);
    if (handle.isEmpty())
        return std::nullopt;
    if (handle.startsWith(QLatin1Char('@')))
        handle.remove(0, 1);
    read.handle = postReviewWithout(handle, {"u/", "/u/"});
    return read;
}

std::optional<QString> PostReview::accountLabel(const QVariant &platform, const QVariant &account,
                                                const QVariant &avatarName, const QString &subreddit) {
    const QString id = platformId(platform);
    QString owner = postReviewText(avatarName);
    if (owner.isEmpty())
        owner = QStringLiteral("this avatar");
    if (id == QLatin1String("quillmere"))
        return owner;
    if (id == QLatin1String("whatsapp"))
        return QStringLiteral("your WhatsApp, linked on your computer");
    const std::optional<PostAccount> read = readAccount(id, account);
    if (!read)
        return std::nullopt;
    if (id == QLatin1String("x") || id == QLatin1String("instagram"))
        return QStringLiteral("@") + read->handle;
    if (id == QLatin1String("youtube")) {
        if (!read->name.isEmpty())
            return read->name;
        return isYoutubeId(read->handle) ? owner + QStringLiteral("'s channel") : read->handle;
    }
    if (id == QLatin1String("facebook"))
        return read->name.isEmpty() ? owner + QStringLiteral("'s page") : QStringLiteral("page ") + read->name;
    if (id == QLatin1String("linkedin")) {
        if (read->handle == QLatin1String("me"))
            return QStringLiteral("your own profile");
        return read->name.isEmpty() ? owner + QStringLiteral("'s company page") : QStringLiteral("page ") + read->name;
    }
    if (id == QLatin1String("reddit")) {
        QString sub = postReviewWithout(subreddit.trimmed(), {"r/", "/r/"});
        if (sub.isEmpty())
            sub = read->subreddit;
        return QStringLiteral("u/") + read->handle + (sub.isEmpty() ? QString() : QStringLiteral(" in r/") + sub);
    }
    return read->name.isEmpty() ? read->handle : read->name;
}

QString PostReview::accountDetail(const QVariant &platform, const QVariant &account) {
    const QString id = platformId(platform);
    const std::optional<PostAccount> read = readAccount(id, account);
    if (!read)
        return {};
    if (id == QLatin1String("facebook"))
        return QStringLiteral("Page id ") + read->handle +
               (read->businessId.isEmpty() ? QString() : QStringLiteral(" · business id ") + read->businessId);
    if (id == QLatin1String("linkedin") && read->handle != QLatin1String("me"))
        return QStringLiteral("Company page id ") + read->handle;
    if (id == QLatin1String("youtube") && isYoutubeId(read->handle))
        return QStringLiteral("Channel id ") + read->handle;
    return {};
}

bool PostReview::isYoutubeId(const QString &text) {
    static const QRegularExpression channel(
        QRegularExpression::anchoredPattern(QStringLiteral("UC[A-Za-z0-9_-]{20,}")));
    return channel.match(text).hasMatch();
}

} // namespace qm
