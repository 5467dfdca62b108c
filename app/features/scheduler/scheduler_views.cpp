#include "features/scheduler/scheduler_views.h"

#include <QLocale>
#include <QUrl>

namespace qm::scheduler {

namespace {

QString lower(const QString &text) { return text.trimmed().toLower(); }

bool present(const std::optional<QString> &text) { return text && !text->isEmpty(); }

} // namespace

Tone postStatusChip(const QString &status) {
    if (status == QLatin1String("approved_scheduled"))
        return {QStringLiteral("Scheduled"), QStringLiteral("violet")};
    if (status == QLatin1String("publishing"))
        return {QStringLiteral("Publishing..."), QStringLiteral("amber")};
    if (status == QLatin1String("posted"))
        return {QStringLiteral("Published"), QStringLiteral("green")};
    if (status == QLatin1String("error"))
        return {QStringLiteral("Error"), QStringLiteral("red")};
    if (status == QLatin1String("failed_permanent"))
        return {QStringLiteral("Failed"), QStringLiteral("red")};
    if (status == QLatin1String("cancelled"))
        return {QStringLiteral("Cancelled"), QStringLiteral("subtle")};
    return {status, QStringLiteral("muted")};
}

QString postBorderTone(const QString &status) {
    const Tone chip = postStatusChip(status);
    return chip.tone == QLatin1String("muted") ? QStringLiteral("divider") : chip.tone;
}

QString markerTone(const QString &status) {
    if (status == QLatin1String("approved_scheduled"))
        return QStringLiteral("violet");
    if (status == QLatin1String("publishing"))
        return QStringLiteral("amber");
    if (status == QLatin1String("posted"))
        return QStringLiteral("green");
    if (status == QLatin1String("error") || status == QLatin1String("failed_permanent"))
        return QStringLiteral("red");
    if (status == QLatin1String("cancelled"))
        return QStringLiteral("subtle");
    return QStringLiteral("muted");
}

Tone planStatusChip(const QString &status) {
    if (status == QLatin1String("planned"))
        return {QStringLiteral("Planned"), QStringLiteral("amber")};
    if (status == QLatin1String("generating"))
        return {QStringLiteral("Generating..."), QStringLiteral("violet")};
    if (status == QLatin1String("generated"))
        return {QStringLiteral("Generated"), QStringLiteral("green")};
    if (status == QLatin1String("failed"))
        return {QStringLiteral("Failed"), QStringLiteral("red")};
    if (status == QLatin1String("paused"))
        return {QStringLiteral("Paused"), QStringLiteral("red")};
    return {status, QStringLiteral("muted")};
}

const QList<FilterChip> &filterChips() {
    static const QList<FilterChip> chips = {
        {QString(), QStringLiteral("All"), QStringLiteral("violet")},
        {QStringLiteral("planned"), QStringLiteral("Planned"), QStringLiteral("amber")},
        {QStringLiteral("approved_scheduled"), QStringLiteral("Scheduled"), QStringLiteral("violet")},
        {QStringLiteral("posted"), QStringLiteral("Published"), QStringLiteral("green")},
        {QStringLiteral("failed"), QStringLiteral("Failed"), QStringLiteral("red")},
        {QStringLiteral("cancelled"), QStringLiteral("Cancelled"), QStringLiteral("subtle")},
    };
    return chips;
}

QVariantList dayMarkers(const QList<ScheduledPost> &posts, int planCount) {
    QStringList keys;
    QVariantList markers;
    for (const ScheduledPost &post : posts) {
        if (keys.size() >= 3)
            break;
        if (keys.contains(post.status))
            continue;
        keys << post.status;
        markers << QVariantMap{{QStringLiteral("key"), post.status}, {QStringLiteral("tone"), markerTone(post.status)}};
    }
    if (planCount > 0 && keys.size() < 3)
        markers << QVariantMap{{QStringLiteral("key"), QStringLiteral("planned")},
                               {QStringLiteral("tone"), QStringLiteral("amber")}};
    return markers;
}

QString capitalised(const QString &text) {
    if (text.trimmed().isEmpty())
        return text;
    return text.left(1).toUpper() + text.mid(1).toLower();
}

QString postPlatformLabel(const QString &platform, const ScheduledPost &post) {
    const QString key = lower(platform);
    if (key == QLatin1String("reddit")) {
        QString sub = post.subreddit.value_or(QString()).trimmed();
        if (sub.startsWith(QLatin1String("r/"), Qt::CaseInsensitive))
            sub = sub.mid(2);
        if (!sub.isEmpty())
            return QStringLiteral("r/") + sub;
    } else if (key == QLatin1String("facebook")) {
        const QString name = post.facebookPageName.value_or(QString()).trimmed();
        if (!name.isEmpty())
            return name;
        const QString id = post.facebookPageId.value_or(QString()).trimmed();
        if (!id.isEmpty())
            return QStringLiteral("Page ") + id;
    }
    return capitalised(platform);
}

QVariantMap platformBadge(const QString &platform, const QString &label) {
    QString key = lower(platform);
    if (key == QLatin1String("twitter"))
        key = QStringLiteral("x");
    struct Brand {
        const char *glyph;
        bool brand;
        const char *color;
        const char *tone;
    };
    Brand brand{"\uf0ac", false, "", "muted"};
    if (key == QLatin1String("instagram"))
        brand = {"\uf030", false, "#FFE4405F", ""};
    else if (key == QLatin1String("x"))
        brand = {"\uf1fa", false, "", "ink"};
    else if (key == QLatin1String("tiktok"))
        brand = {"\uf87c", false, "#FF00F2EA", ""};
    else if (key == QLatin1String("youtube"))
        brand = {"\uf144", false, "#FFFF0000", ""};
    else if (key == QLatin1String("linkedin"))
        brand = {"\uf0b1", false, "#FF0A66C2", ""};
    else if (key == QLatin1String("reddit"))
        brand = {"\uf1a1", true, "#FFFF4500", ""};
    else if (key == QLatin1String("facebook"))
        brand = {"\uf09a", true, "#FF1877F2", ""};
    const bool isApp = key == QLatin1String("quillmere");
    return {{QStringLiteral("key"), key},
            {QStringLiteral("label"), label},
            {QStringLiteral("icon"), isApp ? QString() : QString::fromUtf8(brand.glyph)},
            {QStringLiteral("brand"), brand.brand},
            {QStringLiteral("iconColor"), QString::fromLatin1(brand.color)},
            {QStringLiteral("iconTone"), QString::fromLatin1(brand.tone)},
            {QStringLiteral("isApp"), isApp}};
}

QString platformFromUrl(const QString &url) {
    const QString host = QUrl(url.trimmed()).host().toLower();
    auto on = [&host](const char *domain) {
        const QString d = QString::fromLatin1(domain);
        return host == d || host.endsWith(QLatin1Char('.') + d);
    };
    if (on("instagram.com"))
        return QStringLiteral("Instagram");
    if (on("twitter.com") || on("x.com"))
        return QStringLiteral("X");
    if (on("tiktok.com"))
        return QStringLiteral("TikTok");
    if (on("youtube.com") || on("youtu.be"))
        return QStringLiteral("YouTube");
    if (on("linkedin.com"))
        return QStringLiteral("LinkedIn");
    if (on("reddit.com"))
        return QStringLiteral("Reddit");
    if (on("facebook.com") || on("fb.com"))
        return QStringLiteral("Facebook");
    return {};
}

bool isOpenableLink(const QString &url) {
    const QUrl link(url.trimmed());
    const QString scheme = link.scheme().toLower();
    return link.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !link.host().isEmpty();
}

QString relativeTime(const QDateTime &when, const QDateTime &now) {
    const qint64 seconds = qAbs(when.secsTo(now));
    if (seconds < 60)
        return QStringLiteral("just now");
    if (seconds < 3600)
        return QStringLiteral("%1m ago").arg(seconds / 60);
    if (seconds < 86400)
        return QStringLiteral("%1h ago").arg(seconds / 3600);
    if (seconds < 7 * 86400)
        return QStringLiteral("%1d ago").arg(seconds / 86400);
    return QLocale().toString(when.toLocalTime().date(), QStringLiteral("MMM d"));
}

bool isVideoPost(const ScheduledPost &post) {
    const QString type = post.contentType.toLower();
    return present(post.videoUrl) || type.contains(QLatin1String("video")) || type == QLatin1String("narration");
}

bool hasMedia(const ScheduledPost &post) {
    return present(post.imageUrl) || !post.imageUrls.isEmpty() || present(post.videoUrl) || present(post.audioUrl) ||
           isVideoPost(post);
}

std::optional<QString> thumbnailUrl(const ScheduledPost &post) {
    if (present(post.imageUrl))
        return post.imageUrl;
    if (!post.imageUrls.isEmpty())
        return post.imageUrls.first();
    if (present(post.thumbnailUrl))
        return post.thumbnailUrl;
    return std::nullopt;
}

QVariantMap postCard(const ScheduledPost &post, const QDateTime &now) {
    const Tone chip = postStatusChip(post.status);
    const QLocale locale;
    QVariantMap card{
        {QStringLiteral("post"), post.toMap()},
        {QStringLiteral("draftId"), post.draftId},
        {QStringLiteral("status"), post.status},
        {QStringLiteral("chipLabel"), chip.label},
        {QStringLiteral("chipTone"), chip.tone},
        {QStringLiteral("borderTone"), postBorderTone(post.status)},
        {QStringLiteral("avatarName"), post.avatarName.isEmpty() ? QStringLiteral("Unknown") : post.avatarName},
        {QStringLiteral("text"), post.content.isEmpty() ? post.description : post.content}};
    if (post.publishAtUtc) {
        const QDateTime local = post.publishAtUtc->toLocalTime();
        card.insert(QStringLiteral("timeText"), locale.toString(local.time(), QLocale::ShortFormat));
        card.insert(QStringLiteral("dateText"), locale.toString(local.date(), QStringLiteral("MMM d, yyyy")));
    }
    if (post.status == QLatin1String("posted") && post.postedAt)
        card.insert(QStringLiteral("publishedLine"), QStringLiteral("Published ") + relativeTime(*post.postedAt, now));
    QVariantList links;
    if (post.isPublished()) {
        for (const QString &url : post.postUrls) {
            const QString name = platformFromUrl(url);
            links << QVariantMap{{QStringLiteral("url"), url},
                                 {QStringLiteral("label"),
                                  name.isEmpty() ? QStringLiteral("View post") : QStringLiteral("View on ") + name}};
        }
    }
    card.insert(QStringLiteral("links"), links);
    if (hasMedia(post)) {
        const auto thumb = thumbnailUrl(post);
        const bool video = isVideoPost(post);
        QString icon = QStringLiteral("\uf03e"); // a picture
        if (video)
            icon = QStringLiteral("\uf03d"); // a video camera
        else if (present(post.audioUrl))
            icon = QStringLiteral("\uf025"); // headphones
        card.insert(QStringLiteral("thumbnail"),
                    QVariantMap{{QStringLiteral("url"), thumb.value_or(QString())},
                                {QStringLiteral("icon"), icon},
                                {QStringLiteral("video"), video},
                                {QStringLiteral("more"), post.imageUrls.size() >= 2
                                                             ? QStringLiteral("+%1").arg(post.imageUrls.size() - 1)
                                                             : QString()}});
    }
    QVariantList badges;
    for (const QString &platform : post.platforms)
        badges << platformBadge(platform, postPlatformLabel(platform, post));
    card.insert(QStringLiteral("platforms"), badges);
    if (present(post.scheduleReason))
        card.insert(QStringLiteral("reason"), *post.scheduleReason);
    if (post.hasFailed() && post.lastError)
        card.insert(QStringLiteral("error"), *post.lastError);
    const bool actionable = post.isPending() || post.hasFailed();
    card.insert(QStringLiteral("canPublishNow"), actionable);
    card.insert(QStringLiteral("canCancel"), actionable);
    card.insert(QStringLiteral("canReschedule"), post.isPending());
    return card;
}

QVariantMap planCard(const ContentPlan &plan) {
    const Tone chip = planStatusChip(plan.status);
    QVariantList badges;
    for (const QString &platform : plan.platforms)
        badges << platformBadge(platform, capitalised(platform));
    QVariantMap card{{QStringLiteral("plan"), plan.toMap()},
                     {QStringLiteral("planId"), plan.planId},
                     {QStringLiteral("typeLabel"), capitalised(plan.contentType)},
                     {QStringLiteral("statusLabel"), chip.label},
                     {QStringLiteral("tone"), chip.tone},
                     {QStringLiteral("auto"), plan.autoApprove},
                     {QStringLiteral("brief"), plan.brief},
                     {QStringLiteral("platforms"), badges},
                     {QStringLiteral("tags"), plan.tags},
                     {QStringLiteral("editable"), plan.isEditable()}};
    if ((plan.isFailed() || plan.isPaused()) && plan.lastError)
        card.insert(QStringLiteral("error"), *plan.lastError);
    return card;
}

QList<ScheduledPost> filteredPosts(const QList<ScheduledPost> &posts, const std::optional<QString> &filter) {
    if (!filter)
        return posts;
    if (*filter == QLatin1String("planned"))
        return {};
    QList<ScheduledPost> shown;
    for (const ScheduledPost &post : posts) {
        bool keep = false;
        if (*filter == QLatin1String("approved_scheduled"))
            keep = post.isPending();
        else if (*filter == QLatin1String("posted"))
            keep = post.isPublished();
        else if (*filter == QLatin1String("failed"))
            keep = post.hasFailed();
        else if (*filter == QLatin1String("cancelled"))
            keep = post.isCancelled();
        else
            keep = post.status == *filter;
        if (keep)
            shown << post;
    }
    return shown;
}

QDateTime rescheduleStart(const std::optional<QDateTime> &publishAt, const QDateTime &nowLocal) {
    QDateTime start = publishAt ? publishAt->toLocalTime() : nowLocal.addSecs(3600);
    const QDate first = nowLocal.date();
    const QDate last = first.addDays(kRescheduleDays);
    if (start.date() < first)
        start.setDate(first);
    else if (start.date() > last)
        start.setDate(last);
    return start;
}

QString dayKey(const QDate &day) { return day.toString(QStringLiteral("yyyy-MM-dd")); }

QString monthKey(const QDate &day) {
    return QStringLiteral("%1-%2").arg(day.year()).arg(day.month(), 2, 10, QLatin1Char('0'));
}

QDateTime monthStart(const QDate &day) { return QDateTime(QDate(day.year(), day.month(), 1), QTime(0, 0), Qt::UTC); }

QDateTime monthEnd(const QDate &day) {
    const QDate first(day.year(), day.month(), 1);
    return QDateTime(first.addMonths(1).addDays(-1), QTime(23, 59, 59), Qt::UTC);
}

} // namespace qm::scheduler
