#include "services/publishing/scheduled_posts_service.h"

#include "core/api_client.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "models/publishing/calendar_rows.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <vector>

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
// is not a map or does not read is skipped with a line (into `notes`) naming the day and
// its place.
template <class Row, class Read>
QList<Row> readDay(const QString &operation, const QString &key, const QVariant &value, Read read, QStringList &notes) {
    QList<Row> rows;
    if (!isList(value)) {
        notes << QStringLiteral("⚠️ %1: day %2 is not a list; skipped").arg(operation, key);
        return rows;
    }
    const QVariantList elements = value.toList();
    rows.reserve(elements.size());
    for (qsizetype i = 0; i < elements.size(); ++i) {
        if (!isMap(elements.at(i))) {
            notes << QStringLiteral("⚠️ %1: element %2 of %3 is not an object; skipped")
                         .arg(operation)
                         .arg(i)
                         .arg(key);
            continue;
        }
        try {
            rows << read(mapOf(elements.at(i)));
        } catch (const std::exception &error) {
            notes << QStringLiteral("⚠️ %1: element %2 of %3 skipped: %4")
                         .arg(operation)
                         .arg(i)
                         .arg(key, errorText(error));
        }
    }
    return rows;
}

// The readers proper. They touch nothing shared, so a worker thread may run them; the
// lines for the developer log come back in `notes` and are written by the caller.
void readPostDays(const QList<std::pair<QString, QVariant>> &days, PostCalendar &out, QStringList &notes,
                  QMap<QDate, QStringList> *leading) {
    for (const auto &[key, value] : days) {
        const auto day = ScheduledPostsService::dayOfKey(key);
        if (!day) {
            notes << QStringLiteral("⚠️ calendarPosts: key %1 is not a date; skipped").arg(key);
            continue;
        }
        QList<ScheduledPost> posts = readDay<ScheduledPost>(
            QStringLiteral("calendarPosts"), key, value,
            [](const QVariantMap &row) { return ScheduledPost::fromJson(row); }, notes);
        // Two keys may name one day ("2025-03-08" and "2025-03-08T00:00:00Z"): the last wins.
        if (leading)
            leading->insert(*day, ScheduledPostsService::leadingStatuses(posts));
        out.insert(*day, std::move(posts));
    }
}

PostCalendar readPosts(const QVariantMap &answer, QStringList &notes) {
    QList<std::pair<QString, QVariant>> days;
    const QVariantMap calendar = mapOf(answer.value(QStringLiteral("calendar")));
    for (auto it = calendar.cbegin(); it != calendar.cend(); ++it)
        days.append({it.key(), it.value()});
    PostCalendar out;
    readPostDays(days, out, notes, nullptr);
    return out;
}

PlanCalendar readPlans(const QVariantMap &answer, QStringList &notes) {
    PlanCalendar out;
    const QVariantMap calendar = mapOf(answer.value(QStringLiteral("calendar")));
    for (auto it = calendar.cbegin(); it != calendar.cend(); ++it)
        out.insert(it.key(), readDay<ContentPlan>(
                                 QStringLiteral("calendarContentPlans"), it.key(), it.value(),
                                 [](const QVariantMap &row) { return ContentPlan::fromJson(row); }, notes));
    return out;
}

// Plans decoded and read on a worker thread, with the lines for the log.
struct ReadPlans {
    PlanCalendar plans;
    QStringList notes;
};

std::optional<QVariantMap> decodedMap(const char *operation, const QByteArray &body, QStringList &notes) {
    const auto decoded = json::decode(body);
    if (!decoded || !isMap(*decoded)) {
        notes << QStringLiteral("❌ %1 error: the answer is not a JSON object").arg(QString::fromLatin1(operation));
        return std::nullopt;
    }
    return mapOf(*decoded);
}

ReadPlans readPlansAnswer(const QByteArray &body) {
    ReadPlans read;
    if (const auto answer = decodedMap("calendarContentPlans", body, read.notes))
        read.plans = readPlans(*answer, read.notes);
    return read;
}

// Days read from their parsed form, with the lines for the log.
struct ReadRun {
    PostDays days;
    QStringList notes;
};

ReadRun readPostRun(const QList<std::pair<QString, QJsonValue>> &run) {
    QList<std::pair<QString, QVariant>> days;
    days.reserve(run.size());
    for (const auto &[key, value] : run)
        days.append({key, json::fromJsonValue(value)});
    ReadRun read;
    readPostDays(days, read.days.posts, read.notes, &read.days.leadingStatuses);
    return read;
}

qsizetype rowsOf(const QJsonValue &day) { return day.isArray() ? day.toArray().size() : 1; }

// The statuses a day's markers show, from the parsed rows without reading them: the
// rows' "status" in the text form the record takes. A row the reader will skip may
// still count here; the read of the day puts that right.
QStringList quickStatuses(const QJsonValue &day) {
    QStringList statuses;
    const QJsonArray rows = day.toArray();
    for (const QJsonValue &row : rows) {
        if (statuses.size() >= 3)
            break;
        if (!row.isObject())
            continue;
        const QVariantMap status{
            {QStringLiteral("status"), json::fromJsonValue(row.toObject().value(QLatin1String("status")))}};
        const QString text = calendar_rows::text(status, "status", QStringLiteral("unknown"));
        if (!statuses.contains(text))
            statuses << text;
    }
    return statuses;
}

// A posts answer parsed on a worker: `firstDay` read, the statuses of every other day,
// and the other days cut in about `runCount` runs of about equal rows (so one crowded
// day does not leave the other readers idle).
struct ParsedMonth {
    ReadRun first;
    PendingPostDays rest;
    QStringList notes;
};

ParsedMonth parsePostsAnswer(const QByteArray &body, const QDate &firstDay, int runCount) {
    ParsedMonth parsed;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        parsed.notes << QStringLiteral("❌ calendarPosts error: the answer is not a JSON object");
        return parsed;
    }
    const QJsonObject calendar = document.object().value(QLatin1String("calendar")).toObject();
    QList<std::pair<QString, QJsonValue>> firstDays;
    QList<std::pair<QString, QJsonValue>> others;
    QMap<QDate, QStringList> statuses;
    qsizetype rows = 0;
    for (auto it = calendar.constBegin(); it != calendar.constEnd(); ++it) {
        const auto day = ScheduledPostsService::dayOfKey(it.key());
        if (day && firstDay.isValid() && *day == firstDay) {
            firstDays.append({it.key(), it.value()});
            continue;
        }
        if (day)
            statuses.insert(*day, quickStatuses(it.value()));
        rows += rowsOf(it.value());
        others.append({it.key(), it.value()});
    }
    parsed.first = readPostRun(firstDays);
    for (auto it = statuses.cbegin(); it != statuses.cend(); ++it)
        if (!parsed.first.days.posts.contains(it.key()))
            parsed.first.days.leadingStatuses.insert(it.key(), it.value());
    const qsizetype share = std::max<qsizetype>(1, (rows + runCount - 1) / std::max(1, runCount));
    QList<std::pair<QString, QJsonValue>> run;
    qsizetype inRun = 0;
    for (auto &day : others) {
        inRun += rowsOf(day.second);
        run.append(std::move(day));
        if (inRun >= share) {
            parsed.rest.runs.append(std::move(run));
            run = {};
            inRun = 0;
        }
    }
    if (!run.isEmpty())
        parsed.rest.runs.append(std::move(run));
    return parsed;
}

int readerCount() { return std::clamp(QThread::idealThreadCount() / 2, 1, 4); }

void noteAll(const QStringList &lines) {
    for (const QString &line : lines)
        note(line);
}

// The body of a 200 answer to a GET; another status or a failure on the way gives none
// and a line in the log.
QCoro::Task<std::optional<QByteArray>> getBody(const char *operation, QString path) {
    try {
        auto getting = ApiClient::get(path);
        const ApiResponse response = co_await std::move(getting);
        if (response.statusCode != 200) {
            note(QStringLiteral("⚠️ %1 HTTP %2").arg(QString::fromLatin1(operation)).arg(response.statusCode));
            co_return std::nullopt;
        }
        std::optional<QByteArray> body = response.body;
        co_return body;
    } catch (const std::exception &error) {
        note(QStringLiteral("❌ %1 error: %2").arg(QString::fromLatin1(operation), errorText(error)));
        co_return std::nullopt;
    }
}

QString postsPath(const QString &uid, const QDateTime &start, const QDateTime &end) {
    return QString::fromLatin1(ScheduledPostsService::kPostsCalendarPath) + QLatin1Char('?') +
           query({{QStringLiteral("user_id"), uid},
                  {QStringLiteral("start_date"), start.toString(Qt::ISODate).left(10)},
                  {QStringLiteral("end_date"), end.toString(Qt::ISODate).left(10)}});
}

QString plansPath(const QString &uid, const QString &month) {
    return QString::fromLatin1(ScheduledPostsService::kPlansCalendarPath) + QLatin1Char('?') +
           query({{QStringLiteral("user_id"), uid}, {QStringLiteral("month"), month}});
}

// Parses a posts answer on a worker (see parsePostsAnswer); an absent body reads as an
// empty month.
QCoro::Task<ParsedMonth> parsePostsOnWorker(std::optional<QByteArray> body, QDate firstDay) {
    if (!body)
        co_return ParsedMonth();
    auto job = [bytes = std::move(*body), firstDay, runs = readerCount()] {
        return parsePostsAnswer(bytes, firstDay, runs);
    };
    ParsedMonth parsed = co_await runOnWorker(std::move(job));
    noteAll(parsed.notes);
    noteAll(parsed.first.notes);
    co_return parsed;
}

QCoro::Task<ReadPlans> readPlansOnWorker(std::optional<QByteArray> body) {
    if (!body)
        co_return ReadPlans();
    auto job = [bytes = std::move(*body)] { return readPlansAnswer(bytes); };
    ReadPlans read = co_await runOnWorker(std::move(job));
    noteAll(read.notes);
    co_return read;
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
    const auto at = calendar_rows::parseDate(key);
    if (!at)
        return std::nullopt;
    // A key with a zone or an offset names its day in UTC; one without, as written.
    return at->timeSpec() == Qt::LocalTime ? at->date() : at->toUTC().date();
}

PostCalendar ScheduledPostsService::readPostCalendar(const QVariantMap &answer) {
    QStringList notes;
    PostCalendar out = readPosts(answer, notes);
    noteAll(notes);
    return out;
}

PlanCalendar ScheduledPostsService::readPlanCalendar(const QVariantMap &answer) {
    QStringList notes;
    PlanCalendar out = readPlans(answer, notes);
    noteAll(notes);
    return out;
}

QStringList ScheduledPostsService::leadingStatuses(const QList<ScheduledPost> &posts, int count) {
    QStringList statuses;
    for (const ScheduledPost &post : posts) {
        if (statuses.size() >= count)
            break;
        if (!statuses.contains(post.status))
            statuses << post.status;
    }
    return statuses;
}

QCoro::Task<PostDays> ScheduledPostsService::readPostDays(PendingPostDays days) {
    std::vector<QCoro::Task<ReadRun>> reading;
    reading.reserve(days.runs.size());
    for (QList<std::pair<QString, QJsonValue>> &run : days.runs) {
        auto job = [part = std::move(run)] { return readPostRun(part); };
        reading.push_back(runOnWorker(std::move(job)));
    }
    PostDays all;
    for (QCoro::Task<ReadRun> &task : reading) {
        ReadRun read = co_await std::move(task);
        noteAll(read.notes);
        for (auto it = read.days.posts.begin(); it != read.days.posts.end(); ++it)
            all.posts.insert(it.key(), std::move(it.value()));
        for (auto it = read.days.leadingStatuses.begin(); it != read.days.leadingStatuses.end(); ++it)
            all.leadingStatuses.insert(it.key(), std::move(it.value()));
    }
    co_return all;
}

QCoro::Task<PostCalendar> ScheduledPostsService::calendarPosts(QDateTime start, QDateTime end) {
    const auto uid = scheduleUid();
    if (!uid)
        co_return PostCalendar();
    std::optional<QByteArray> body = co_await getBody("calendarPosts", postsPath(*uid, start, end));
    ParsedMonth parsed = co_await parsePostsOnWorker(std::move(body), QDate());
    PostDays read = co_await readPostDays(std::move(parsed.rest));
    PostCalendar posts = std::move(read.posts);
    co_return posts;
}

QCoro::Task<PlanCalendar> ScheduledPostsService::calendarContentPlans(QString month) {
    const auto uid = scheduleUid();
    if (!uid)
        co_return PlanCalendar();
    std::optional<QByteArray> body = co_await getBody("calendarContentPlans", plansPath(*uid, month));
    ReadPlans read = co_await readPlansOnWorker(std::move(body));
    PlanCalendar plans = std::move(read.plans);
    co_return plans;
}

QCoro::Task<CalendarMonth> ScheduledPostsService::calendarMonth(QDateTime start, QDateTime end, QString month,
                                                                QDate firstDay) {
    const auto uid = scheduleUid();
    if (!uid)
        co_return CalendarMonth();
    // The posts (the larger answer) are parsed while the plans are still on their way or
    // being read.
    auto postsCall = getBody("calendarPosts", postsPath(*uid, start, end));
    auto plansCall = getBody("calendarContentPlans", plansPath(*uid, month));
    std::optional<QByteArray> postsBody = co_await std::move(postsCall);
    auto parsingPosts = parsePostsOnWorker(std::move(postsBody), firstDay);
    std::optional<QByteArray> plansBody = co_await std::move(plansCall);
    auto readingPlans = readPlansOnWorker(std::move(plansBody));
    ParsedMonth posts = co_await std::move(parsingPosts);
    ReadPlans plans = co_await std::move(readingPlans);
    CalendarMonth out{std::move(posts.first.days.posts), std::move(posts.first.days.leadingStatuses),
                      std::move(plans.plans), std::move(posts.rest)};
    co_return out;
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

// A GET whose decoded map answer (200) goes to `read`; anything else gives none. A
// failure is logged; another status is not (the analytics calls leave it quiet).
template <class Result, class Read>
QCoro::Task<std::optional<Result>> getMap(QString operation, QString path, Read read) {
    try {
        auto getting = ApiClient::get(path);
        const ApiResponse response = co_await std::move(getting);
        if (response.statusCode != 200)
            co_return std::nullopt;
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
