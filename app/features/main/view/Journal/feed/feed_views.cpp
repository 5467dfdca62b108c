#include "features/main/view/Journal/feed/feed_views.h"

#include "common/text/time_text.h"
#include "features/main/controller/journal_feed_controller.h"
#include "features/main/view/Journal/feed/feed_video_thumbnail.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "services/app_links/app_link_service.h"
#include "services/avatar/social/block_service.h"
#include "services/feed/feed_impressions.h"

#include <algorithm>
#include <cmath>

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>

#include <cmath>

namespace qm {

namespace {

QString feedViewText(const QVariantMap &post, const char *key, const QString &fallback = QString()) {
    const QVariant value = post.value(QLatin1String(key));
    if (!value.isValid() || isNull(value))
        return fallback;
    return stringText(value);
}

// A post given as a map or as the controller's shared entry.
QVariantMap feedPostMap(const QVariant &given) {
    if (auto *entry = qobject_cast<FeedEntry *>(given.value<QObject *>()))
        return entry->toMap();
    return given.toMap();
}

} // namespace

FeedViews *FeedViews::create(QQmlEngine *, QJSEngine *) {
    static FeedViews *views = new FeedViews();
    QQmlEngine::setObjectOwnership(views, QQmlEngine::CppOwnership);
    return views;
}

JournalFeedController *FeedViews::controller() { return JournalFeedController::shared(); }

bool FeedViews::hasComposer() {
    return QFile::exists(QStringLiteral(":/qt/qml/Quillmere/features/main/view/Journal/feed/FeedComposerBar.qml"));
}

QVariantMap FeedViews::postValues(const QVariant &given) { return feedPostMap(given); }

QString FeedViews::formatCount(int n) {
    if (n >= 1'000'000)
        return QString::number(n / 1'000'000.0, 'f', 1) + QLatin1Char('M');
    if (n >= 1000) {
        if (n < 10'000)
            return QString::number(n / 1000.0, 'f', 1) + QLatin1Char('K');
        return QString::number(std::lround(n / 1000.0)) + QLatin1Char('K');
    }
    return QString::number(n);
}

QString FeedViews::formatPageCount(int n) {
    const auto shortForm = [](double v, QChar unit) {
        return (v >= 10 ? QString::number(std::lround(v)) : QString::number(v, 'f', 1)) + unit;
    };
    if (n > 999'999)
        return shortForm(n / 1'000'000.0, QLatin1Char('M'));
    if (n < 1000)
        return QString::number(n);
    return shortForm(n / 1000.0, QLatin1Char('K'));
}

QString FeedViews::formatTimeAgo(const QDateTime &time, const QDateTime &now) {
    // A time ahead of the clock gives a negative age, shown as "-Ns".
    const qint64 seconds = time.secsTo(now);
    // "12s", "5m", "3h", "6d": seconds counted too, and no " ago".
    if (const std::optional<QString> ago = shortAgo(seconds, {.secondUnit = QStringLiteral("s"), .after = QString()}))
        return *ago;
    const QDate date = time.toLocalTime().date();
    return englishMonthName(date.month(), true) + QLatin1Char(' ') + QString::number(date.day());
}

QString FeedViews::formatCommentTime(const QDateTime &time, const QDateTime &now) {
    const qint64 seconds = time.secsTo(now);
    if (seconds < 60)
        return QStringLiteral("Just now");
    if (seconds < 3600)
        return QString::number(seconds / 60) + QStringLiteral("m ago");
    if (seconds < 86400)
        return QString::number(seconds / 3600) + QStringLiteral("h ago");
    if (seconds < 7 * 86400)
        return QString::number(seconds / 86400) + QStringLiteral("d ago");
    const QDate date = time.toLocalTime().date();
    return QStringLiteral("%1/%2/%3").arg(date.month()).arg(date.day()).arg(date.year());
}

QString FeedViews::formatTimeAgo(const QVariant &time) {
    const QDateTime now = Clock::instance().now();
    QDateTime at = now;
    if (time.metaType().id() == QMetaType::QDateTime)
        at = time.toDateTime();
    else if (isMap(time))
        at = toDateTime(time).value_or(now);
    if (!at.isValid())
        at = now;
    return formatTimeAgo(at, now);
}

QString FeedViews::fullDateLine(const QDateTime &time) {
    const QDateTime local = time.toLocalTime();
    const QDate date = local.date();
    const int hour = local.time().hour();
    const int shownHour = hour == 0 ? 12 : hour > 12 ? hour - 12 : hour;
    return englishMonthName(date.month(), true) + QLatin1Char(' ') + QString::number(date.day()) +
           QStringLiteral(", ") + QString::number(date.year()) + QStringLiteral(" \u00b7 ") +
           QString::number(shownHour) + QLatin1Char(':') +
           QStringLiteral("%1").arg(local.time().minute(), 2, 10, QLatin1Char('0')) +
           (hour < 12 ? QStringLiteral(" AM") : QStringLiteral(" PM"));
}

QString FeedViews::fullDateLine(const QVariant &time) {
    QDateTime at;
    if (time.metaType().id() == QMetaType::QDateTime)
        at = time.toDateTime();
    else if (isMap(time))
        at = toDateTime(time).value_or(QDateTime());
    return fullDateLine(at.isValid() ? at : Clock::instance().now());
}

QStringList FeedViews::energyColors(const QVariant &scores, bool light) {
    struct Centre {
        QString name;
        double weight;
    };
    QList<Centre> centres;
    for (const QVariant &entry : scores.toList()) {
        const QVariantMap map = entry.toMap();
        centres.append(
            {map.value(QStringLiteral("name")).toString(), std::abs(map.value(QStringLiteral("score")).toDouble())});
    }
    std::stable_sort(centres.begin(), centres.end(),
                     [](const Centre &a, const Centre &b) { return a.weight > b.weight; });
    static const QList<std::pair<QStringList, QString>> colours = {
        {{"Primal Frequency", "Root Chakra"}, "#F44336"},
        {{"Creative Frequency", "Sacral Chakra"}, "#FF9800"},
        {{"Power Frequency", "Solar Plexus Chakra"}, "#FFEB3B"},
        {{"Love Frequency", "Heart Chakra"}, "#4CAF50"},
        {{"Truth Frequency", "Throat Chakra"}, "#2196F3"},
        {{"Perception Frequency", "Third Eye Chakra"}, "#3F51B5"},
        {{"Enlightenment Frequency", "Crown Chakra"}, "#9C27B0"},
    };
    QStringList out;
    for (const Centre &centre : centres.mid(0, 3)) {
        QString colour = light ? QStringLiteral("#6B6B6B") : QStringLiteral("#B3FFFFFF");
        for (const auto &[names, hex] : colours)
            if (names.contains(centre.name))
                colour = hex;
        out << colour;
    }
    return out;
}

QVariantMap FeedViews::badgeInfo(const QString &sourceType, const QString &contentType) {
    const QString source = sourceType.isEmpty() ? QStringLiteral("post") : sourceType;
    const QString content = contentType.isEmpty() ? QStringLiteral("text") : contentType;
    static const QStringList quiet{QStringLiteral("post"), QStringLiteral("journal"), QStringLiteral("video"),
                                   QStringLiteral("music")};
    if (quiet.contains(source) || content == QLatin1String("video") || content == QLatin1String("music"))
        return {{QStringLiteral("shown"), false}};
    struct Row {
        bool matches;
        const char *label;
        const char *icon;
        const char *color;
    };
    const Row rows[] = {
        {source == QLatin1String("loop"), "Loop", "\uf03d", "#7856FF"},
        {source == QLatin1String("ad"), "Sponsored", "\uf0a1", "#F4212E"},
        {source == QLatin1String("news"), "News", "\uf1ea", "#FFA500"},
        {source == QLatin1String("poll"), "Poll", "\uf080", "#1D9BF0"},
        {content == QLatin1String("loop"), "Video", "\uf144", "#7856FF"},
        {true, "Post", "\uf15c", "#71767B"},
    };
    for (const Row &row : rows) {
        if (row.matches)
            return {{QStringLiteral("shown"), true},
                    {QStringLiteral("label"), QString::fromUtf8(row.label)},
                    {QStringLiteral("icon"), QString::fromUtf8(row.icon)},
                    {QStringLiteral("color"), QString::fromLatin1(row.color)}};
    }
    return {{QStringLiteral("shown"), false}};
}

QStringList FeedViews::pictures(const QVariant &given) {
    const QVariantMap post = feedPostMap(given);
    QStringList urls;
    for (const QVariant &url : listOf(post.value(QStringLiteral("mediaUrls")))) {
        const QString text = stringText(url);
        if (!text.isEmpty())
            urls.append(text);
    }
    if (urls.isEmpty()) {
        const QString one = feedViewText(post, "mediaUrl");
        if (!one.isEmpty())
            urls.append(one);
    }
    return urls;
}

bool FeedViews::isMusicPost(const QVariant &given) {
    const QVariantMap post = feedPostMap(given);
    return feedViewText(post, "contentType") == QLatin1String("music") ||
           feedViewText(post, "sourceType") == QLatin1String("music");
}

bool FeedViews::isVideoPost(const QVariant &given) {
    const QVariantMap post = feedPostMap(given);
    const QString content = feedViewText(post, "contentType", QStringLiteral("text"));
    return !feedViewText(post, "videoUrl").isEmpty() || content == QLatin1String("video") ||
           content == QLatin1String("loop") || feedViewText(post, "sourceType") == QLatin1String("video");
}

QString FeedViews::cardMedia(const QVariant &given) {
    const QVariantMap post = feedPostMap(given);
    if (isMusicPost(post))
        return QStringLiteral("music");
    if (isVideoPost(post))
        return QStringLiteral("video");
    if (!pictures(post).isEmpty())
        return QStringLiteral("pictures");
    return QStringLiteral("none");
}

QString FeedViews::authorName(const QVariant &given) {
    const QVariantMap post = feedPostMap(given);
    const QString avatar = feedViewText(post, "avatarName");
    if (!avatar.isEmpty())
        return avatar;
    return feedViewText(post, "userName", QStringLiteral("Anonymous"));
}

bool FeedViews::isOwnPost(const QVariant &given) {
    const QVariantMap post = feedPostMap(given);
    const auto user = platform::Platform::instance().auth().currentUser();
    const QString author = feedViewText(post, "userId");
    return user && !author.isEmpty() && author == user->uid;
}

bool FeedViews::profileReachable(const QVariant &given) {
    const QVariantMap post = feedPostMap(given);
    return !feedViewText(post, "userId").isEmpty() && !feedViewText(post, "avatarId").isEmpty() &&
           authorName(post) != QLatin1String("Anonymous") && !feedViewText(post, "userAvatar").isEmpty();
}

QVariantMap FeedViews::profileArguments(const QVariant &given) {
    const QVariantMap post = feedPostMap(given);
    return {{QStringLiteral("userId"), feedViewText(post, "userId")},
            {QStringLiteral("avatarId"), feedViewText(post, "avatarId")}};
}

QString FeedViews::postUserName(const QVariant &given) {
    return feedViewText(feedPostMap(given), "userName", QStringLiteral("Anonymous"));
}

bool FeedViews::authorLinkable(const QVariant &given) {
    const QVariantMap post = feedPostMap(given);
    QString avatarId = feedViewText(post, "avatarId");
    if (avatarId.isEmpty())
        avatarId = feedViewText(post, "avatar_id");
    const QVariant deleted = post.value(QStringLiteral("deletedAt"));
    return !feedViewText(post, "userId").isEmpty() && !avatarId.isEmpty() && (!deleted.isValid() || isNull(deleted)) &&
           postUserName(post) != QLatin1String("Anonymous") && !feedViewText(post, "userAvatar").isEmpty();
}

QVariantList FeedViews::menuEntries(const QVariant &given) {
    const QVariantMap post = feedPostMap(given);
    const auto entry = [](const char *key, const QString &label, const char *icon, bool destructive) {
        return QVariantMap{{QStringLiteral("key"), QString::fromLatin1(key)},
                           {QStringLiteral("label"), label},
                           {QStringLiteral("icon"), QString::fromUtf8(icon)},
                           {QStringLiteral("destructive"), destructive}};
    };
    QVariantList entries{entry("share", QStringLiteral("Share post via..."), "\uf1e0", false),
                         entry("copy", QStringLiteral("Copy link"), "\uf0c1", false)};
    if (isOwnPost(post)) {
        entries.append(entry("delete", QStringLiteral("Delete"), "\uf1f8", true));
        return entries;
    }
    entries.append(entry("report", QStringLiteral("Report post"), "\uf024", false));
    if (!feedViewText(post, "avatarId").isEmpty()) {
        const QString name = feedViewText(post, "avatarName", QStringLiteral("this person"));
        entries.append(entry("block",
                             QStringLiteral("Block ") + (name.isEmpty() ? QStringLiteral("this person") : name),
                             "\uf05e", true));
    }
    return entries;
}

QString FeedViews::shareText(const QString &byName, const QString &link) {
    const QString name = byName.trimmed();
    const QString lead = name.isEmpty()
                             ? QStringLiteral("Check out this post on Quillmere:")
                             : QStringLiteral("Check out this post by ") + name + QStringLiteral(" on Quillmere:");
    return lead + QStringLiteral("\n\n") + link;
}

QString FeedViews::bannerText(int count) {
    if (count == 1)
        return QStringLiteral("See new post");
    return QStringLiteral("See ") + QString::number(count) + QStringLiteral(" new posts");
}

bool FeedViews::isAtTop(double offset) { return std::isfinite(offset) && offset <= kAtTopPx; }

bool FeedViews::wantsNextPage(double offset, double maxExtent, bool loading, bool hasMore) {
    return maxExtent > 0 && offset >= kNextPageAt * maxExtent && !loading && hasMore;
}

double FeedViews::visibleFraction(QQuickItem *item, QQuickItem *viewport) {
    if (!item || !viewport || !item->isVisible() || item->width() <= 0 || item->height() <= 0)
        return 0;
    const QRectF mine = item->mapRectToItem(viewport, QRectF(0, 0, item->width(), item->height()));
    const QRectF shown = mine.intersected(QRectF(0, 0, viewport->width(), viewport->height()));
    if (shown.isEmpty())
        return 0;
    return std::clamp((shown.width() * shown.height()) / (mine.width() * mine.height()), 0.0, 1.0);
}

void FeedViews::updateVisibleShares(QQuickItem *list, bool covered) {
    if (!list)
        return;
    auto *content = list->property("contentItem").value<QQuickItem *>();
    if (!content)
        return;
    FeedVideoThumbnail::noteListMoved();
    static const QByteArray share("visibleShare");
    for (QQuickItem *card : content->childItems()) {
        const QVariant held = card->property(share.constData());
        if (!held.isValid())
            continue;
        const double fraction = covered ? 0.0 : visibleFraction(card, list);
        if (held.toDouble() != fraction)
            card->setProperty(share.constData(), fraction);
    }
}

QVariantList FeedViews::reportReasons() { return BlockService::reportReasons(); }

void FeedViews::reportVisibility(const QString &postId, double fraction) {
    FeedImpressions::instance().onVisibilityChanged(postId, fraction);
}

bool FeedViews::copyPostLink(const QString &postId) {
    if (postId.isEmpty())
        return false;
    const QString link = AppLinkService::createFeedPostLink(postId);
    if (link.isEmpty()) {
        log::print(QStringLiteral("[feed] copy link failed: no link"));
        return false;
    }
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(link);
    spawn(JournalFeedController::ensureRegistered()->recordShare(postId));
    return true;
}

bool FeedViews::sharePost(const QString &postId, const QString &byName, const QString &tag) {
    if (postId.isEmpty())
        return false;
    const QString link = AppLinkService::createFeedPostLink(postId);
    if (link.isEmpty()) {
        log::print(tag + QStringLiteral(" share failed: no link"));
        return false;
    }
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(shareText(byName, link));
    spawn(JournalFeedController::ensureRegistered()->recordShare(postId));
    return true;
}

} // namespace qm
