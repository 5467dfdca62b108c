#include "services/publishing/scheduled_posts_service.h"

#include "core/api_client.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "models/calendar_rows.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"

#include <QUrl>

#include <exception>

namespace qm {

namespace {

std::optional<QString> scheduleUid() {
    const auto user = platform::Platform::instance().auth().currentUser();
    if (!user || user->uid.isEmpty())
        return std::nullopt;
    return user->uid;
}

void note(const QString &line) { log::devLog(QString::fromLatin1(ScheduledPostsService::kChannel), line); }

QString errorText(const std::exception &error) { return QString::fromUtf8(error.what()); }

QString query(const QList<std::pair<QString, QString>> &pairs) {
    QStringList parts;
    for (const auto &[key, value] : pairs)
        parts << key + QLatin1Char('=') + QString::fromUtf8(QUrl::toPercentEncoding(value));
    return parts.join(QLatin1Char('&'));
}

// The elements of one day of a calendar answer, each read by `read`; an element that
// is not a map or does not read is skipped with a line naming the day and its place.
template <class Row, class Read>
QList<Row> readDay(const QString &operation, const QString &key, const QVariant &value, Read read) {
    QList<Row> rows;
    if (!isList(value)) {
        note(QStringLiteral("⚠️ %1: day %2 is not a list; skipped").arg(operation, key));
        return rows;
    }
    const QVariantList elements = value.toList();
    for (qsizetype i = 0; i < elements.size(); ++i) {
        if (!isMap(elements.at(i))) {
            note(
                QStringLiteral("⚠️ %1: element %2 of %3 is not an object; skipped").arg(operation).arg(i).arg(key));
            continue;
        }
        try {
            rows << read(mapOf(elements.at(i)));
        } catch (const std::exception &error) {
            note(QStringLiteral("⚠️ %1: element %2 of %3 skipped: %4")
                     .arg(operation)
                     .arg(i)
                     .arg(key, errorText(error)));
        }
    }
    return rows;
}

QCoro::Task<bool> postDraftAction(const char *operation, const char *path, QString draftId) {
    const auto uid = scheduleUid();
    if (!uid)
        co_return false;
    try {
        auto sending = ApiClient::post(QString::fromLatin1(path),
                                       {{QStringLiteral("user_id"), *uid}, {QStringLiteral("draft_id"), draftId}});
        const ApiResponse response = co_await std::move(sending);
        co_return response.statusCode == 200;
    } catch (const std::exception &error) {
        note(QStringLiteral("❌ %1 error: %2").arg(QString::fromLatin1(operation), errorText(error)));
        co_return false;
    }
}

} // namespace

std::optional<QDate> ScheduledPostsService::dayOfKey(const QString &key) {
    const auto at = calendar_rows::time(key);
    if (!at)
        return std::nullopt;
    return at->date();
}

PostCalendar ScheduledPostsService::readPostCalendar(const QVariantMap &answer) {
    PostCalendar out;
    const QVariantMap calendar = mapOf(answer.value(QStringLiteral("calendar")));
    for (auto it = calendar.cbegin(); it != calendar.cend(); ++it) {
        const auto day = dayOfKey(it.key());
        if (!day) {
            note(QStringLiteral("⚠️ calendarPosts: key %1 is not a date; skipped").arg(it.key()));
            continue;
        }
        out.insert(*day, readDay<ScheduledPost>(QStringLiteral("calendarPosts"), it.key(), it.value(),
                                                [](const QVariantMap &row) { return ScheduledPost::fromJson(row); }));
    }
    return out;
}

PlanCalendar ScheduledPostsService::readPlanCalendar(const QVariantMap &answer) {
    PlanCalendar out;
    const QVariantMap calendar = mapOf(answer.value(QStringLiteral("calendar")));
    for (auto it = calendar.cbegin(); it != calendar.cend(); ++it)
        out.insert(it.key(), readDay<ContentPlan>(QStringLiteral("calendarContentPlans"), it.key(), it.value(),
                                                  [](const QVariantMap &row) { return ContentPlan::fromJson(row); }));
    return out;
}

QCoro::Task<PostCalendar> ScheduledPostsService::calendarPosts(QDateTime start, QDateTime end) {
    const auto uid = scheduleUid();
    if (!uid)
        co_return PostCalendar();
    try {
        const QString path = QString::fromLatin1(kPostsCalendarPath) + QLatin1Char('?') +
                             query({{QStringLiteral("user_id"), *uid},
                                    {QStringLiteral("start_date"), start.toString(Qt::ISODate).left(10)},
                                    {QStringLiteral("end_date"), end.toString(Qt::ISODate).left(10)}});
        auto getting = ApiClient::get(path);
        const ApiResponse response = co_await std::move(getting);
        if (response.statusCode != 200) {
            note(QStringLiteral("⚠️ calendarPosts HTTP %1").arg(response.statusCode));
            co_return PostCalendar();
        }
        const auto decoded = response.json();
        if (!decoded || !isMap(*decoded)) {
            note(QStringLiteral("❌ calendarPosts error: the answer is not a JSON object"));
            co_return PostCalendar();
        }
        co_return readPostCalendar(mapOf(*decoded));
    } catch (const std::exception &error) {
        note(QStringLiteral("❌ calendarPosts error: ") + errorText(error));
        co_return PostCalendar();
    }
}

QCoro::Task<PlanCalendar> ScheduledPostsService::calendarContentPlans(QString month) {
    const auto uid = scheduleUid();
    if (!uid)
        co_return PlanCalendar();
    try {
        const QString path = QString::fromLatin1(kPlansCalendarPath) + QLatin1Char('?') +
                             query({{QStringLiteral("user_id"), *uid}, {QStringLiteral("month"), month}});
        auto getting = ApiClient::get(path);
        const ApiResponse response = co_await std::move(getting);
        if (response.statusCode != 200) {
            note(QStringLiteral("⚠️ calendarContentPlans HTTP %1").arg(response.statusCode));
            co_return PlanCalendar();
        }
        const auto decoded = response.json();
        if (!decoded || !isMap(*decoded)) {
            note(QStringLiteral("❌ calendarContentPlans error: the answer is not a JSON object"));
            co_return PlanCalendar();
        }
        co_return readPlanCalendar(mapOf(*decoded));
    } catch (const std::exception &error) {
        note(QStringLiteral("❌ calendarContentPlans error: ") + errorText(error));
        co_return PlanCalendar();
    }
}

QCoro::Task<bool> ScheduledPostsService::cancelPost(QString draftId) {
    return postDraftAction("cancelPost", kCancelPath, std::move(draftId));
}

QCoro::Task<bool> ScheduledPostsService::publishNow(QString draftId) {
    return postDraftAction("publishNow", kPublishNowPath, std::move(draftId));
}

QCoro::Task<std::optional<QVariantMap>> ScheduledPostsService::reschedulePost(QString draftId, QDateTime newTime) {
    const auto uid = scheduleUid();
    if (!uid)
        co_return std::nullopt;
    try {
        auto sending = ApiClient::post(QString::fromLatin1(kReschedulePath),
                                       {{QStringLiteral("user_id"), *uid},
                                        {QStringLiteral("draft_id"), draftId},
                                        {QStringLiteral("new_publish_at_utc"), isoString(newTime.toUTC())}});
        const ApiResponse response = co_await std::move(sending);
        if (response.statusCode != 200) {
            note(QStringLiteral("⚠️ reschedulePost HTTP %1").arg(response.statusCode));
            co_return std::nullopt;
        }
        const auto decoded = response.json();
        if (!decoded || !isMap(*decoded)) {
            note(QStringLiteral("❌ reschedulePost error: the answer is not a JSON object"));
            co_return std::nullopt;
        }
        co_return mapOf(*decoded);
    } catch (const std::exception &error) {
        note(QStringLiteral("❌ reschedulePost error: ") + errorText(error));
        co_return std::nullopt;
    }
}

namespace {

// A GET whose decoded map answer (200) goes to `read`; anything else gives none and a
// line in the log.
template <class Result, class Read>
QCoro::Task<std::optional<Result>> getMap(QString operation, QString path, Read read) {
    try {
        auto getting = ApiClient::get(path);
        const ApiResponse response = co_await std::move(getting);
        if (response.statusCode != 200) {
            note(QStringLiteral("⚠️ %1 HTTP %2").arg(operation).arg(response.statusCode));
            co_return std::nullopt;
        }
        const auto decoded = response.json();
        if (!decoded || !isMap(*decoded))
            throw std::runtime_error("the answer is not a JSON object");
        std::optional<Result> result = read(mapOf(*decoded));
        co_return result;
    } catch (const std::exception &error) {
        note(QStringLiteral("❌ %1 error: %2").arg(operation, errorText(error)));
        co_return std::nullopt;
    }
}

} // namespace

QString ScheduledPostsService::engagementPath(const QString &uid, const QString &avatarId) {
    return QStringLiteral("/api/v1/published-posts/") + QString::fromUtf8(QUrl::toPercentEncoding(uid)) +
           QStringLiteral("/avatar/") + QString::fromUtf8(QUrl::toPercentEncoding(avatarId)) +
           QStringLiteral("/engagement");
}

QCoro::Task<std::optional<QVariantMap>> ScheduledPostsService::getEngagementSummary(QString avatarId) {
    const auto uid = scheduleUid();
    if (!uid)
        co_return std::nullopt;
    auto getting = getMap<QVariantMap>(QStringLiteral("getEngagementSummary"), engagementPath(*uid, avatarId),
                                       [](const QVariantMap &map) { return map; });
    std::optional<QVariantMap> summary = co_await std::move(getting);
    co_return summary;
}

QCoro::Task<QList<OptimalSlot>> ScheduledPostsService::getOptimalTimes(std::optional<QString> avatarId) {
    const auto uid = scheduleUid();
    if (!uid)
        co_return QList<OptimalSlot>();
    QList<std::pair<QString, QString>> pairs{{QStringLiteral("user_id"), *uid},
                                             {QStringLiteral("platforms"), QStringLiteral("instagram,x,tiktok")},
                                             {QStringLiteral("count"), QStringLiteral("5")}};
    if (avatarId)
        pairs.append({QStringLiteral("avatar_id"), *avatarId});
    const QString path = QString::fromLatin1(kOptimalTimesPath) + QLatin1Char('?') + query(pairs);
    auto getting = getMap<QList<OptimalSlot>>(QStringLiteral("getOptimalTimes"), path, [](const QVariantMap &map) {
        QList<OptimalSlot> offered;
        const QVariant list = map.value(QStringLiteral("recommended_slots"));
        if (!list.isValid() || list.isNull())
            return offered;
        if (!isList(list))
            throw CalendarRowError(QStringLiteral("recommended_slots"));
        for (const QVariant &row : list.toList()) {
            if (!isMap(row))
                throw CalendarRowError(QStringLiteral("recommended_slots"));
            offered << OptimalSlot::fromJson(mapOf(row));
        }
        return offered;
    });
    const std::optional<QList<OptimalSlot>> offered = co_await std::move(getting);
    co_return offered.value_or(QList<OptimalSlot>());
}

QCoro::Task<std::optional<SchedulerAnalytics>> ScheduledPostsService::getAnalytics(std::optional<QString> avatarId,
                                                                                   int days) {
    const auto uid = scheduleUid();
    if (!uid)
        co_return std::nullopt;
    QList<std::pair<QString, QString>> pairs{{QStringLiteral("user_id"), *uid},
                                             {QStringLiteral("days"), QString::number(days)}};
    if (avatarId)
        pairs.append({QStringLiteral("avatar_id"), *avatarId});
    const QString path = QString::fromLatin1(kAnalyticsPath) + QLatin1Char('?') + query(pairs);
    auto getting = getMap<SchedulerAnalytics>(QStringLiteral("getAnalytics"), path,
                                              [](const QVariantMap &map) { return SchedulerAnalytics::fromJson(map); });
    std::optional<SchedulerAnalytics> analytics = co_await std::move(getting);
    co_return analytics;
}

QCoro::Task<std::optional<QVariantMap>> ScheduledPostsService::syncAnalytics(QString avatarId) {
    const auto uid = scheduleUid();
    if (!uid)
        co_return std::nullopt;
    try {
        auto sending = ApiClient::post(QString::fromLatin1(kSyncAnalyticsPath),
                                       {{QStringLiteral("user_id"), *uid}, {QStringLiteral("avatar_id"), avatarId}});
        const ApiResponse response = co_await std::move(sending);
        if (response.statusCode != 200) {
            note(QStringLiteral("❌ syncAnalytics HTTP %1: ").arg(response.statusCode) +
                 QString::fromUtf8(response.body).left(200));
            co_return std::nullopt;
        }
        const auto decoded = response.json();
        if (!decoded || !isMap(*decoded))
            throw std::runtime_error("the answer is not a JSON object");
        co_return mapOf(*decoded);
    } catch (const std::exception &error) {
        note(QStringLiteral("❌ syncAnalytics error: ") + errorText(error));
        co_return std::nullopt;
    }
}

QVariantMap ScheduledPostsService::updateBody(const QString &uid, const PlanChanges &changes) {
    QVariantMap body{{QStringLiteral("user_id"), uid}};
    if (changes.brief)
        body.insert(QStringLiteral("brief"), *changes.brief);
    if (changes.contentType)
        body.insert(QStringLiteral("content_type"), *changes.contentType);
    if (changes.platforms)
        body.insert(QStringLiteral("platforms"), *changes.platforms);
    if (changes.scheduledDate)
        body.insert(QStringLiteral("scheduled_date"), *changes.scheduledDate);
    if (changes.tags)
        body.insert(QStringLiteral("tags"), *changes.tags);
    if (changes.autoApprove)
        body.insert(QStringLiteral("auto_approve"), *changes.autoApprove);
    return body;
}

QCoro::Task<bool> ScheduledPostsService::updateContentPlan(QString planId, PlanChanges changes) {
    const auto uid = scheduleUid();
    if (!uid)
        co_return false;
    try {
        const QString path = QString::fromLatin1(kPlanPathPrefix) + QString::fromUtf8(QUrl::toPercentEncoding(planId));
        auto sending = ApiClient::put(path, updateBody(*uid, changes));
        const ApiResponse response = co_await std::move(sending);
        if (response.statusCode != 200)
            note(QStringLiteral("⚠️ updateContentPlan HTTP %1").arg(response.statusCode));
        co_return response.statusCode == 200;
    } catch (const std::exception &error) {
        note(QStringLiteral("❌ updateContentPlan error: ") + errorText(error));
        co_return false;
    }
}

} // namespace qm
