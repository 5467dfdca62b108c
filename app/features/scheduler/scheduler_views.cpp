#include "features/scheduler/scheduler_views.h"

#include "common/text/time_text.h"
#include "services/publishing/scheduled_posts_service.h"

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

QString statusBorderColor(const QString &status) {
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
    return markersOf(ScheduledPostsService::leadingStatuses(posts), planCount);
}

QVariantList markersOf(const QStringList &leadingStatuses, int planCount) {
    QVariantList markers;
    const qsizetype shown = std::min<qsizetype>(leadingStatuses.size(), 3);
    for (qsizetype i = 0; i < shown; ++i)
        markers << QVariantMap{{QStringLiteral("key"), leadingStatuses.at(i)},
                               {QStringLiteral("tone"), markerTone(leadingStatuses.at(i))}};
    if (planCount > 0 && shown < 3)
        markers << QVariantMap{{QStringLiteral("key"), QStringLiteral("planned")},
                               {QStringLiteral("tone"), QStringLiteral("amber")}};
    return markers;
}

QString capitalised(const QString &text) {
    if (text.trimmed().isEmpty())
        return text;
    return text.left(1).toUpper() + text.mid(1).toLower();
}

QString displayLabel(const QString &platform, const ScheduledPost &post) {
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

QString platformFromUrl(const QString &url, OwnSite ownSite) {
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
    if (ownSite == OwnSite::Named && on("quillmere.app"))
        return QStringLiteral("Quillmere");
    return {};
}

QVariantMap linkIcon(const QString &platformName) {
    struct Icon {
        const char *name;
        const char *glyph;
        bool brand;
        bool outlined;
    };
    static constexpr Icon icons[] = {
        {"Instagram", "\uf030", false, false}, // a camera (no outlined one in the free faces)
        {"X", "\uf1fa", false, false},         // an at sign
        {"TikTok", "\uf87c", false, false},    // a music video
        {"YouTube", "\uf144", false, true},    // a play symbol in a circle
        {"LinkedIn", "\uf0b1", false, false},  // a briefcase (no outlined one either)
        {"Reddit", "\uf1a1", true, false},     // its logo
        {"Facebook", "\uf09a", true, false},   // its logo
        {"Quillmere", "\uf144", false, false}, // a filled play circle
    };
    for (const Icon &icon : icons) {
        if (platformName == QLatin1String(icon.name))
            return {{QStringLiteral("icon"), QString::fromUtf8(icon.glyph)},
                    {QStringLiteral("brand"), icon.brand},
                    {QStringLiteral("outlined"), icon.outlined}};
    }
    return {{QStringLiteral("icon"), QStringLiteral("\uf0c1")}, // a chain link
            {QStringLiteral("brand"), false},
            {QStringLiteral("outlined"), false}};
}

bool isOpenableLink(const QString &url) {
    const QUrl link(url.trimmed());
    const QString scheme = link.scheme().toLower();
    return link.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !link.host().isEmpty();
}

QString formatRelativeTime(const QDateTime &when, const QDateTime &now) {
    if (const std::optional<QString> ago = shortAgo(qAbs(when.secsTo(now)), {.justNow = QStringLiteral("just now")}))
        return *ago;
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
        {QStringLiteral("borderTone"), statusBorderColor(post.status)},
        {QStringLiteral("avatarName"), post.avatarName.isEmpty() ? QStringLiteral("Unknown") : post.avatarName},
        {QStringLiteral("text"), post.content.isEmpty() ? post.description : post.content}};
    if (post.publishAtUtc) {
        const QDateTime local = post.publishAtUtc->toLocalTime();
        card.insert(QStringLiteral("timeText"), locale.toString(local.time(), QLocale::ShortFormat));
        card.insert(QStringLiteral("dateText"), locale.toString(local.date(), QStringLiteral("MMM d, yyyy")));
    }
    if (post.status == QLatin1String("posted") && post.postedAt)
        card.insert(QStringLiteral("publishedLine"),
                    QStringLiteral("Published ") + formatRelativeTime(*post.postedAt, now));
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
        badges << platformBadge(platform, displayLabel(platform, post));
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

QString timelineTime(const QDateTime &when, const QDateTime &now) {
    const QDateTime local = when.toLocalTime();
    const qint64 seconds = qAbs(when.secsTo(now));
    const QLocale locale;
    const QString clock = locale.toString(local.time(), QLocale::ShortFormat);
    if (seconds < 3600)
        return *shortAgo(seconds, {.justNow = QStringLiteral("Just now")});
    if (seconds < 86400)
        return clock;
    if (seconds < 7 * 86400)
        return locale.dayName(local.date().dayOfWeek(), QLocale::ShortFormat) + QStringLiteral(", ") + clock;
    return locale.toString(local, QStringLiteral("MMM d, yyyy \u2022 h:mm AP"));
}

DetailActions cardActions(const ScheduledPost &post) {
    const bool actionable = post.isPending() || post.hasFailed();
    return {actionable, post.isPending(), actionable};
}

namespace {

QVariantMap toned(const char *label, const char *tone, const char *icon) {
    return {{QStringLiteral("label"), QString::fromUtf8(label)},
            {QStringLiteral("tone"), QString::fromLatin1(tone)},
            {QStringLiteral("icon"), QString::fromUtf8(icon)}};
}

QVariantMap detailStatus(const QString &status) {
    if (status == QLatin1String("approved_scheduled"))
        return toned("Scheduled", "violet", "\uf017");
    if (status == QLatin1String("publishing"))
        return toned("Publishing...", "amber", "\uf093");
    if (status == QLatin1String("posted"))
        return toned("Published", "green", "\uf058");
    if (status == QLatin1String("error"))
        return toned("Error \u2014 Will Retry", "red", "\uf071");
    if (status == QLatin1String("failed_permanent"))
        return toned("Failed", "red", "\uf06a");
    if (status == QLatin1String("cancelled"))
        return toned("Cancelled", "subtle", "\uf057");
    QVariantMap other = toned("", "muted", "\uf059");
    other.insert(QStringLiteral("label"), status);
    return other;
}

QVariantMap contentType(const QString &type) {
    const QString key = type.toLower();
    if (key == QLatin1String("video"))
        return toned("Video", "", "\uf03d");
    if (key == QLatin1String("narration"))
        return toned("Narration", "", "\uf03d");
    if (key == QLatin1String("music_video"))
        return toned("Music Video", "", "\uf03d");
    if (key == QLatin1String("image"))
        return toned("Image", "", "\uf03e");
    if (key == QLatin1String("carousel"))
        return toned("Carousel", "", "\uf03e");
    if (key == QLatin1String("music") || key == QLatin1String("audio"))
        return toned("Audio", "", "\uf025");
    return toned("Text", "", "\uf15c");
}

QString bareSubreddit(const ScheduledPost &post) {
    QString sub = post.subreddit.value_or(QString()).trimmed();
    if (sub.toLower().startsWith(QLatin1String("r/")))
        sub = sub.mid(2);
    return sub;
}

QString facebookTarget(const ScheduledPost &post) {
    const QString name = post.facebookPageName.value_or(QString()).trimmed();
    if (!name.isEmpty())
        return name;
    const QString id = post.facebookPageId.value_or(QString()).trimmed();
    return id.isEmpty() ? QString() : QStringLiteral("Page ") + id;
}

QString capitalizeFirst(const QString &text) { return text.isEmpty() ? text : text.left(1).toUpper() + text.mid(1); }

QVariantMap detailChip(const QString &platform, const ScheduledPost &post) {
    const QString key = platform.toLower();
    QString label = capitalizeFirst(platform);
    if (key == QLatin1String("reddit")) {
        const QString sub = bareSubreddit(post);
        label = sub.isEmpty() ? QStringLiteral("Reddit") : QStringLiteral("Reddit \u00b7 r/") + sub;
    } else if (key == QLatin1String("facebook")) {
        const QString target = facebookTarget(post);
        label = target.isEmpty() ? QStringLiteral("Facebook") : QStringLiteral("Facebook \u00b7 ") + target;
    }
    QVariantMap chip = platformBadge(platform, label);
    if (post.isPublished()) {
        chip.insert(QStringLiteral("iconColor"), QString());
        chip.insert(QStringLiteral("iconTone"), QStringLiteral("green"));
    } else if (chip.value(QStringLiteral("isApp")).toBool()) {
        chip.insert(QStringLiteral("iconTone"), QStringLiteral("violet"));
    }
    chip.insert(QStringLiteral("published"), post.isPublished());
    return chip;
}

QVariantMap step(const char *label, const std::optional<QDateTime> &time, bool done, const char *tone,
                 const QDateTime &now) {
    QVariantMap out{{QStringLiteral("label"), QString::fromLatin1(label)},
                    {QStringLiteral("done"), done},
                    {QStringLiteral("tone"), QString::fromLatin1(tone)}};
    if (time)
        out.insert(QStringLiteral("time"), timelineTime(*time, now));
    return out;
}

} // namespace

QVariantMap postDetail(const ScheduledPost &post, const QDateTime &now, DetailActions actions) {
    QVariantMap header = detailStatus(post.status);
    if (!post.avatarName.isEmpty())
        header.insert(QStringLiteral("by"), QStringLiteral("by ") + post.avatarName);
    const QVariantMap type = contentType(post.contentType);
    header.insert(QStringLiteral("typeLabel"), type.value(QStringLiteral("label")));
    header.insert(QStringLiteral("typeIcon"), type.value(QStringLiteral("icon")));
    QVariantMap detail{{QStringLiteral("header"), header}};

    const bool hasImage = present(post.imageUrl);
    const bool hasImages = !post.imageUrls.isEmpty();
    const bool hasVideo = present(post.videoUrl);
    const bool hasAudio = present(post.audioUrl);
    if (hasImage || hasImages || hasVideo || hasAudio) {
        QVariantMap media;
        if (hasVideo) {
            const QString thumb = post.thumbnailUrl ? *post.thumbnailUrl : post.imageUrl.value_or(QString());
            media.insert(QStringLiteral("video"), QVariantMap{{QStringLiteral("thumbnail"), thumb}});
        }
        if (hasImages || (hasImage && !hasVideo))
            media.insert(QStringLiteral("gallery"), hasImages ? post.imageUrls : QStringList{*post.imageUrl});
        if (hasAudio)
            media.insert(QStringLiteral("audio"), true);
        detail.insert(QStringLiteral("media"), media);
    }

    const QString text = post.content.isEmpty() ? post.description : post.content;
    if (!text.isEmpty()) {
        QVariantMap content{{QStringLiteral("text"), text}};
        if (!post.content.isEmpty() && !post.description.isEmpty())
            content.insert(QStringLiteral("description"), post.description);
        detail.insert(QStringLiteral("content"), content);
    }

    QVariantList chips;
    for (const QString &platform : post.platforms)
        chips << detailChip(platform, post);
    QVariantMap platforms{{QStringLiteral("chips"), chips}};
    if (const QString sub = bareSubreddit(post); !sub.isEmpty())
        platforms.insert(QStringLiteral("reddit"), QStringLiteral("Reddit target: r/") + sub);
    if (const QString fb = facebookTarget(post); !fb.isEmpty())
        platforms.insert(QStringLiteral("facebook"), QStringLiteral("Facebook target: ") + fb);
    detail.insert(QStringLiteral("platforms"), platforms);

    if (post.isPublished() && !post.postUrls.isEmpty()) {
        QVariantList links;
        for (const QString &url : post.postUrls) {
            const QString name = platformFromUrl(url, OwnSite::Named);
            QVariantMap link = linkIcon(name);
            link.insert(QStringLiteral("url"), url);
            link.insert(QStringLiteral("label"),
                        name.isEmpty() ? QStringLiteral("View post") : QStringLiteral("View on ") + name);
            links << link;
        }
        detail.insert(QStringLiteral("links"), links);
    }

    const bool scheduledDone = post.isPending() || post.isPublished() || post.hasFailed();
    QVariantList timeline{step("Created", post.createdAt, post.createdAt.has_value(), "", now),
                          step("Approved", post.approvedAt, post.approvedAt.has_value(), "", now),
                          step("Scheduled", post.publishAtUtc, scheduledDone, "", now)};
    if (post.isPublished())
        timeline << step("Published", post.postedAt, true, "green", now);
    else if (post.hasFailed())
        timeline << step(post.status == QLatin1String("failed_permanent") ? "Failed" : "Error", std::nullopt, true,
                         "red", now);
    else if (post.isCancelled())
        timeline << step("Cancelled", std::nullopt, true, "subtle", now);
    else
        timeline << step("Publish", post.publishAtUtc, false, "", now);
    detail.insert(QStringLiteral("timeline"), timeline);

    QVariantList details;
    auto row = [&details](const char *label, const char *icon, const std::optional<QString> &value) {
        if (present(value))
            details << QVariantMap{{QStringLiteral("label"), QString::fromLatin1(label) + QLatin1Char(':')},
                                   {QStringLiteral("icon"), QString::fromUtf8(icon)},
                                   {QStringLiteral("value"), *value}};
    };
    row("Strategy", "\uf0d0", post.schedulingStrategy);
    row("Mode", "\uf013", post.schedulingMode);
    row("Mood", "\uf118", post.mood);
    if (post.attemptCount > 0)
        row("Attempts", "\uf2f9", QString::number(post.attemptCount));
    if (!details.isEmpty())
        detail.insert(QStringLiteral("details"), details);

    if (post.hasFailed() && post.lastError) {
        QVariantMap error{{QStringLiteral("text"), *post.lastError}};
        if (post.attemptCount > 0)
            error.insert(QStringLiteral("attempts"), QStringLiteral("%1 attempt(s) made").arg(post.attemptCount));
        detail.insert(QStringLiteral("error"), error);
    }
    if (present(post.scheduleReason))
        detail.insert(QStringLiteral("reason"), *post.scheduleReason);
    if (!post.hashtags.isEmpty()) {
        QStringList tags;
        for (const QString &tag : post.hashtags)
            tags << (tag.startsWith(QLatin1Char('#')) ? tag : QStringLiteral("#") + tag);
        detail.insert(QStringLiteral("hashtags"), tags);
    }
    if (post.isPending() || post.hasFailed())
        detail.insert(QStringLiteral("actions"),
                      QVariantMap{{QStringLiteral("publishNow"), actions.publishNow},
                                  {QStringLiteral("reschedule"), actions.reschedule && post.isPending()},
                                  {QStringLiteral("cancel"), actions.cancel}});
    return detail;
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

bool matchesPostFilter(const ScheduledPost &post, const QString &filter) {
    if (filter == QLatin1String("approved_scheduled"))
        return post.isPending();
    if (filter == QLatin1String("posted"))
        return post.isPublished();
    if (filter == QLatin1String("failed"))
        return post.hasFailed();
    if (filter == QLatin1String("cancelled"))
        return post.isCancelled();
    return post.status == filter;
}

QList<ScheduledPost> filteredPosts(const QList<ScheduledPost> &posts, const std::optional<QString> &filter) {
    if (!filter)
        return posts;
    if (*filter == QLatin1String("planned"))
        return {};
    QList<ScheduledPost> shown;
    for (const ScheduledPost &post : posts)
        if (matchesPostFilter(post, *filter))
            shown << post;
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
