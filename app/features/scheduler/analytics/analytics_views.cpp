#include "features/scheduler/analytics/analytics_views.h"

#include "common/text/english_names.h"
#include "common/text/time_text.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace qm::analytics {

namespace {

qint64 num(const QVariantMap &map, const char *key) {
    return qint64(std::trunc(map.value(QString::fromLatin1(key)).toDouble()));
}

QString oneDecimal(double value) { return QString::number(value, 'f', 1); }

QString capitalisedKey(const QString &key) {
    if (key.trimmed().isEmpty())
        return key;
    return key.left(1).toUpper() + key.mid(1).toLower();
}

QVariantMap asMap(const QVariant &value) {
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

// Entries sorted by a score, highest first, equal ones in the answer's order.
template <class Score>
QList<std::pair<QString, QVariantMap>> ranked(const QVariantMap &map, Score score) {
    QList<std::pair<QString, QVariantMap>> entries;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        entries.append({it.key(), asMap(it.value())});
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const auto &a, const auto &b) { return score(a.second) > score(b.second); });
    return entries;
}

} // namespace

QString fmtNum(qint64 n) {
    if (n >= 1000000)
        return oneDecimal(double(n) / 1e6) + QLatin1Char('M');
    if (n >= 1000)
        return oneDecimal(double(n) / 1e3) + QLatin1Char('K');
    return QString::number(n);
}

QString tzLabel(const QTimeZone &zone, const QDateTime &at) {
    const QString name = zone.abbreviation(at);
    if (!name.isEmpty() && !name.contains(QLatin1String("GMT")) && name.size() <= 5)
        return name;
    const int offset = zone.offsetFromUtc(at);
    const int minutes = std::abs(offset) / 60;
    return QStringLiteral("UTC%1%2:%3")
        .arg(offset < 0 ? QStringLiteral("-") : QStringLiteral("+"))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString lastSyncText(const std::optional<QString> &iso, const QDateTime &now) {
    if (!iso)
        return QStringLiteral("Never synced");
    const QDateTime when = QDateTime::fromString(*iso, Qt::ISODateWithMs);
    if (!when.isValid())
        return QStringLiteral("Recently");
    return *shortAgo(when.secsTo(now), {.daysBelow = std::nullopt});
}

QString syncErrorMessage(const QString &error) { return QStringLiteral("Sync failed: ") + error.left(80); }

QString syncedMessage(const QVariantMap &reply) {
    const QStringList scraped = reply.value(QStringLiteral("platforms_scraped")).toStringList();
    const QStringList skipped = reply.value(QStringLiteral("platforms_skipped")).toStringList();
    QString message = QStringLiteral("Synced ") +
                      (scraped.isEmpty() ? QStringLiteral("no platforms") : scraped.join(QLatin1String(", ")));
    if (!skipped.isEmpty())
        message += QStringLiteral(" \u00b7 skipped: ") + skipped.join(QLatin1String(", "));
    return message;
}

QVariantMap hero(const std::optional<SchedulerAnalytics> &analytics, const QVariantMap &summary) {
    const int posted = analytics ? analytics->postedCount : 0;
    const double success = std::clamp(analytics ? analytics->successRatePct : 0.0, 0.0, 100.0);
    const int periodDays = analytics ? analytics->periodDays : 30;
    const double perWeek = periodDays < 1 ? 0.0 : std::clamp(posted / (periodDays / 7.0), 0.0, 999.0);
    const QVariantMap engagement = asMap(summary.value(QStringLiteral("engagement")));
    const qint64 views = num(engagement, "totalViews");
    const qint64 likes = num(engagement, "totalLikes");
    const qint64 comments = num(engagement, "totalComments");
    const qint64 shares = num(engagement, "totalShares");
    const qint64 saves = num(engagement, "totalSaves");
    const qint64 score = views + 3 * likes + 5 * comments + 4 * shares + 2 * saves;
    const double rate = views > 0 ? double(likes + comments + shares) / double(views) * 100.0 : 0.0;
    QString rateTone = QStringLiteral("hint");
    if (rate >= 5)
        rateTone = QStringLiteral("green");
    else if (rate >= 2)
        rateTone = QStringLiteral("amber");
    QString ringTone = QStringLiteral("red");
    if (success >= 80)
        ringTone = QStringLiteral("green");
    else if (success >= 50)
        ringTone = QStringLiteral("amber");
    return {{QStringLiteral("score"), score},
            {QStringLiteral("scoreText"), fmtNum(score)},
            {QStringLiteral("rate"), rate},
            {QStringLiteral("hasRate"), rate > 0},
            {QStringLiteral("rateText"), oneDecimal(rate) + QStringLiteral("% rate")},
            {QStringLiteral("rateTone"), rateTone},
            {QStringLiteral("success"), success / 100.0},
            {QStringLiteral("successText"), QString::number(std::lround(success)) + QLatin1Char('%')},
            {QStringLiteral("ringTone"), ringTone},
            {QStringLiteral("posted"), QString::number(posted)},
            {QStringLiteral("perWeek"), oneDecimal(perWeek)}};
}

QVariantList engagementStrip(const QVariantMap &engagement) {
    struct Kpi {
        const char *label;
        const char *icon;
        const char *color;
        const char *key;
    };
    const Kpi kpis[] = {{"Views", "\uf06e", "#60A5FA", "totalViews"},
                        {"Likes", "\uf004", "#F472B6", "totalLikes"},
                        {"Comments", "\uf075", "#34D399", "totalComments"},
                        {"Shares", "\uf1e0", "#F59E0B", "totalShares"},
                        {"Saves", "\uf02e", "#8B7CF6", "totalSaves"}};
    QVariantList tiles;
    for (const Kpi &kpi : kpis)
        tiles << QVariantMap{{QStringLiteral("label"), QString::fromLatin1(kpi.label)},
                             {QStringLiteral("icon"), QString::fromUtf8(kpi.icon)},
                             {QStringLiteral("color"), QString::fromLatin1(kpi.color)},
                             {QStringLiteral("value"), fmtNum(num(engagement, kpi.key))}};
    return tiles;
}

QString platformLabel(const QString &key) {
    const QString lower = key.toLower();
    if (lower == QLatin1String("twitter") || lower == QLatin1String("x"))
        return QStringLiteral("X / Twitter");
    if (lower == QLatin1String("youtube"))
        return QStringLiteral("YouTube");
    if (lower == QLatin1String("tiktok"))
        return QStringLiteral("TikTok");
    if (lower == QLatin1String("tiktok-shop"))
        return QStringLiteral("TikTok Shop");
    if (lower.isEmpty())
        return key;
    return lower.left(1).toUpper() + lower.mid(1);
}

QVariantMap platformMark(const QString &key) {
    const QString lower = key.toLower();
    struct Mark {
        const char *icon;
        bool brand;
        const char *color;
        const char *tone;
    };
    Mark mark{"\uf0ac", false, "", "muted"};
    if (lower == QLatin1String("instagram"))
        mark = {"\uf030", false, "#E4405F", ""};
    else if (lower == QLatin1String("x") || lower == QLatin1String("twitter"))
        mark = {"\uf1fa", false, "", "ink"};
    else if (lower == QLatin1String("tiktok"))
        mark = {"\uf87c", false, "#00F2EA", ""};
    else if (lower == QLatin1String("youtube"))
        mark = {"\uf144", false, "#FF0000", ""};
    else if (lower == QLatin1String("linkedin"))
        mark = {"\uf0b1", false, "#0A66C2", ""};
    else if (lower == QLatin1String("reddit"))
        mark = {"\uf1a1", true, "#FF4500", ""};
    else if (lower == QLatin1String("facebook"))
        mark = {"\uf09a", true, "#1877F2", ""};
    else if (lower == QLatin1String("quillmere"))
        mark = {"\uf0ac", false, "#8B7CF6", ""};
    return {{QStringLiteral("icon"), QString::fromUtf8(mark.icon)},
            {QStringLiteral("brand"), mark.brand},
            {QStringLiteral("color"), QString::fromLatin1(mark.color)},
            {QStringLiteral("tone"), QString::fromLatin1(mark.tone)},
            {QStringLiteral("isApp"), lower == QLatin1String("quillmere")}};
}

QString utcToLocal(int hourUtc, const QDateTime &nowLocal) {
    // The hour on today's local calendar date in UTC (an hour past 23 runs into the next day).
    const QDateTime utc = QDateTime(nowLocal.date(), QTime(0, 0), Qt::UTC).addSecs(qint64(hourUtc) * 3600);
    return QStringLiteral("%1:00").arg(utc.toLocalTime().time().hour(), 2, 10, QLatin1Char('0'));
}

int engScore(const QVariantMap &counts) {
    return int(3 * num(counts, "likes") + num(counts, "views") + 5 * num(counts, "comments") +
               4 * num(counts, "shares") + 2 * num(counts, "saves"));
}

namespace {

QVariantMap statusPill(const QString &status) {
    auto pill = [](const QString &text, const char *tone) {
        return QVariantMap{{QStringLiteral("text"), text}, {QStringLiteral("tone"), QString::fromLatin1(tone)}};
    };
    if (status == QLatin1String("ok"))
        return pill(QStringLiteral("live"), "green");
    if (status == QLatin1String("failed"))
        return pill(QStringLiteral("failed"), "red");
    if (status == QLatin1String("no_handle"))
        return pill(QStringLiteral("no handle"), "amber");
    if (status.isEmpty())
        return pill(QStringLiteral("\u2014"), "muted");
    return pill(status, "muted");
}

QVariantList rollingCards(const QVariantMap &platforms) {
    QVariantList cards;
    for (const auto &[key, stats] : ranked(platforms, [](const QVariantMap &m) { return num(m, "totalLikes"); })) {
        const QString status = stats.value(QStringLiteral("syncStatus")).toString();
        const QString handle = stats.value(QStringLiteral("handle")).toString();
        const qint64 postCount = num(stats, "postCount");
        QVariantMap card{{QStringLiteral("key"), key},
                         {QStringLiteral("label"), platformLabel(key)},
                         {QStringLiteral("mark"), platformMark(key)},
                         {QStringLiteral("pill"), statusPill(status)}};
        if (!handle.isEmpty())
            card.insert(QStringLiteral("handleLine"), QStringLiteral("@%1  \u00b7  %2 post%3")
                                                          .arg(handle)
                                                          .arg(postCount)
                                                          .arg(postCount == 1 ? QString() : QStringLiteral("s")));
        const QString syncError = stats.value(QStringLiteral("syncError")).toString();
        if (status != QLatin1String("ok") && !syncError.isEmpty())
            card.insert(QStringLiteral("error"), syncError);
        if (status == QLatin1String("ok")) {
            QVariantList cells{
                QVariantMap{{"label", "Views"}, {"icon", "\uf06e"}, {"value", fmtNum(num(stats, "totalViews"))}},
                QVariantMap{{"label", "Likes"}, {"icon", "\uf004"}, {"value", fmtNum(num(stats, "totalLikes"))}},
                QVariantMap{{"label", "Comments"}, {"icon", "\uf075"}, {"value", fmtNum(num(stats, "totalComments"))}},
                QVariantMap{{"label", "Shares"}, {"icon", "\uf1e0"}, {"value", fmtNum(num(stats, "totalShares"))}}};
            if (num(stats, "totalSaves") > 0)
                cells << QVariantMap{
                    {"label", "Saves"}, {"icon", "\uf02e"}, {"value", fmtNum(num(stats, "totalSaves"))}};
            card.insert(QStringLiteral("cells"), cells);
        }
        QVariantList posts;
        for (const QVariant &post : stats.value(QStringLiteral("topPosts")).toList().mid(0, 3)) {
            const QVariantMap p = asMap(post);
            const QString title = p.value(QStringLiteral("title")).toString();
            const qint64 views = num(p, "views");
            posts << QVariantMap{{QStringLiteral("title"), title.isEmpty() ? QStringLiteral("(no caption)") : title},
                                 {QStringLiteral("figure"), views > 0
                                                                ? fmtNum(views) + QStringLiteral(" v")
                                                                : fmtNum(num(p, "likes")) + QStringLiteral(" \u2665")}};
        }
        if (!posts.isEmpty())
            card.insert(QStringLiteral("topPosts"), posts);
        cards << card;
    }
    return cards;
}

QVariantList leaderboard(const QVariantMap &engagement) {
    const auto entries = ranked(engagement, [](const QVariantMap &m) { return engScore(m); });
    const int top = entries.isEmpty() ? 1 : engScore(entries.first().second);
    QVariantList rows;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const auto &[key, counts] = entries.at(i);
        const int score = engScore(counts);
        const qint64 views = num(counts, "views");
        const qint64 posts = num(counts, "posts");
        const double rate =
            posts >= 1 && views >= 1
                ? double(num(counts, "likes") + num(counts, "comments") + num(counts, "shares")) / double(views) * 100.0
                : 0.0;
        QString tone = QStringLiteral("hint");
        if (rate >= 5)
            tone = QStringLiteral("green");
        else if (rate >= 2)
            tone = QStringLiteral("amber");
        rows << QVariantMap{{QStringLiteral("key"), key},
                            {QStringLiteral("rank"), int(i)},
                            {QStringLiteral("name"), capitalisedKey(key)},
                            {QStringLiteral("mark"), platformMark(key)},
                            {QStringLiteral("posts"), QStringLiteral("%1 posts").arg(posts)},
                            {QStringLiteral("rate"), oneDecimal(rate) + QLatin1Char('%')},
                            {QStringLiteral("rateTone"), tone},
                            {QStringLiteral("fill"), top < 1 ? 0.0 : std::clamp(double(score) / top, 0.0, 1.0)},
                            {QStringLiteral("views"), fmtNum(views)},
                            {QStringLiteral("likes"), fmtNum(num(counts, "likes"))},
                            {QStringLiteral("comments"), fmtNum(num(counts, "comments"))},
                            {QStringLiteral("shares"), fmtNum(num(counts, "shares"))},
                            {QStringLiteral("score"), fmtNum(score)}};
    }
    return rows;
}

QVariantList topPosts(const QVariantList &posts) {
    QVariantList rows;
    for (qsizetype i = 0; i < std::min<qsizetype>(posts.size(), 5); ++i) {
        const QVariantMap post = asMap(posts.at(i));
        QVariantList marks;
        for (const QString &platform : post.value(QStringLiteral("platforms")).toStringList().mid(0, 3))
            marks << platformMark(platform);
        QVariantMap row{
            {QStringLiteral("rank"), QStringLiteral("#%1").arg(i + 1)},
            {QStringLiteral("gold"), i == 0},
            {QStringLiteral("title"), post.value(QStringLiteral("title"), QStringLiteral("Untitled")).toString()},
            {QStringLiteral("marks"), marks},
            {QStringLiteral("score"), fmtNum(num(post, "engagementScore"))},
            {QStringLiteral("views"), fmtNum(num(post, "views"))},
            {QStringLiteral("likes"), fmtNum(num(post, "likes"))},
            {QStringLiteral("comments"), fmtNum(num(post, "comments"))}};
        const QDateTime published =
            QDateTime::fromString(post.value(QStringLiteral("publishedAt")).toString(), Qt::ISODateWithMs);
        if (published.isValid())
            row.insert(QStringLiteral("date"),
                       QLocale().toString(published.toLocalTime().date(), QStringLiteral("MMM d")));
        rows << row;
    }
    return rows;
}

QVariantList contentMix(const QVariantMap &types) {
    const auto entries = ranked(types, [](const QVariantMap &m) { return num(m, "views"); });
    const qint64 maxViews = entries.isEmpty() ? 1 : num(entries.first().second, "views");
    QVariantList rows;
    for (const auto &[type, counts] : entries) {
        const QString lower = type.toLower();
        QString icon = QStringLiteral("\uf15c");
        QString color = QStringLiteral("#34D399");
        if (lower == QLatin1String("video") || lower == QLatin1String("music_video")) {
            icon = QStringLiteral("\uf03d");
            color = QStringLiteral("#FF6B6B");
        } else if (lower == QLatin1String("image") || lower == QLatin1String("photo")) {
            icon = QStringLiteral("\uf03e");
            color = QStringLiteral("#60A5FA");
        } else if (lower == QLatin1String("reel") || lower == QLatin1String("short")) {
            icon = QStringLiteral("\uf144");
            color = QStringLiteral("#A78BFA");
        } else if (lower == QLatin1String("story") || lower == QLatin1String("stories")) {
            icon = QStringLiteral("\uf5fd");
            color = QStringLiteral("#F59E0B");
        }
        QStringList words = type.split(QLatin1Char(' '));
        for (QString &word : words)
            word = capitalisedKey(word);
        const qint64 views = num(counts, "views");
        rows << QVariantMap{
            {QStringLiteral("label"), words.join(QLatin1Char(' '))},
            {QStringLiteral("icon"), icon},
            {QStringLiteral("color"), color},
            {QStringLiteral("fill"), maxViews < 1 ? 0.0 : std::clamp(double(views) / maxViews, 0.0, 1.0)},
            {QStringLiteral("views"), fmtNum(views) + QStringLiteral(" views")},
            {QStringLiteral("posts"), QStringLiteral("%1 posts").arg(num(counts, "posts"))}};
    }
    return rows;
}

} // namespace

QVariantMap summarySections(const QVariantMap &summary, const QDateTime &) {
    QVariantMap out;
    const QVariantMap platforms = asMap(summary.value(QStringLiteral("platforms")));
    const QVariantMap engagement = asMap(summary.value(QStringLiteral("platformEngagement")));
    if (!platforms.isEmpty()) {
        const QVariant window = summary.value(QStringLiteral("windowDays"));
        const qint64 days = window.isValid() && !window.isNull() ? num(summary, "windowDays") : 30;
        out.insert(QStringLiteral("platformsTitle"),
                   QStringLiteral("Platform Performance \u00b7 last %1 days").arg(days));
        out.insert(QStringLiteral("rolling"), rollingCards(platforms));
    } else if (!engagement.isEmpty()) {
        out.insert(QStringLiteral("platformsTitle"), QStringLiteral("Platform Performance"));
        out.insert(QStringLiteral("leaderboard"), leaderboard(engagement));
    }
    const QVariantList posts = summary.value(QStringLiteral("topPosts")).toList();
    if (!posts.isEmpty())
        out.insert(QStringLiteral("topPosts"), topPosts(posts));
    const QVariantMap types = asMap(summary.value(QStringLiteral("contentTypeEngagement")));
    if (!types.isEmpty())
        out.insert(QStringLiteral("contentMix"), contentMix(types));
    return out;
}

QVariantMap insights(const std::optional<SchedulerAnalytics> &analytics, const QList<OptimalSlot> &offered,
                     const QString &tz, const QDateTime &nowLocal) {
    if (!analytics)
        return {};
    QVariantMap out;
    int best = 0;
    std::optional<int> bestDay;
    for (const auto &[day, count] : analytics->postingByWeekday)
        if (count > best) {
            best = count;
            bestDay = day;
        }
    if (bestDay)
        out.insert(QStringLiteral("bestDay"),
                   QStringLiteral("%1 (%2 posts)").arg(englishDayName(std::clamp(*bestDay, 0, 6) + 1)).arg(best));
    if (!analytics->bestHoursByEngagement.isEmpty()) {
        const QVariantMap first = asMap(analytics->bestHoursByEngagement.first());
        const int hour = int(num(first, "hour_utc"));
        const double avg = first.value(QStringLiteral("avg_engagement")).toDouble();
        out.insert(QStringLiteral("peakHour"),
                   QStringLiteral("%1 %2 (%3 avg)").arg(utcToLocal(hour, nowLocal)).arg(tz).arg(std::lround(avg)));
    }
    if (!bestDay && !out.contains(QStringLiteral("peakHour")) && offered.isEmpty() &&
        analytics->postingByWeekday.isEmpty())
        return {};
    if (!analytics->postingByWeekday.isEmpty()) {
        int max = 1;
        for (const auto &[day, count] : analytics->postingByWeekday)
            if (day >= 0 && day <= 6)
                max = std::max(max, count);
        QVariantList cells;
        for (int day = 0; day < 7; ++day) {
            int count = 0;
            for (const auto &[d, c] : analytics->postingByWeekday)
                if (d == day)
                    count = c;
            const double t = std::clamp(double(count) / max, 0.0, 1.0);
            cells << QVariantMap{
                {QStringLiteral("count"), count},
                {QStringLiteral("text"), count > 0 ? QString::number(count) : QStringLiteral("\u2013")},
                {QStringLiteral("alpha"), 0.15 + (0.70 - 0.15) * t},
                {QStringLiteral("initial"), englishDayName(day + 1, QLocale::NarrowFormat)}};
        }
        out.insert(QStringLiteral("heatmap"), cells);
    }
    QVariantList tiles;
    for (const OptimalSlot &slot : offered.mid(0, 3)) {
        const QDateTime local = slot.publishAtUtc.toLocalTime();
        tiles << QVariantMap{{QStringLiteral("when"), QLocale().toString(local, QStringLiteral("ddd, MMM d")) +
                                                          QStringLiteral(" at ") +
                                                          local.toString(QStringLiteral("HH:mm"))},
                             {QStringLiteral("tz"), tz},
                             {QStringLiteral("reason"), slot.reason}};
    }
    if (!tiles.isEmpty())
        out.insert(QStringLiteral("slots"), tiles);
    out.insert(QStringLiteral("shown"), true);
    return out;
}

} // namespace qm::analytics
