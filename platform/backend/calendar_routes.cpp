#include "platform/backend/calendar_routes.h"

#include "foundation/values.h"

#include <QVariantList>
#include <QVariantMap>

namespace qm::platform {

namespace {

const QString kVisits = QStringLiteral("/api/v1/life-track/visits");
const QString kPostsCalendar = QStringLiteral("/api/v1/scheduler/posts/calendar");
const QString kPlansCalendar = QStringLiteral("/api/v1/content-plans/calendar");
const QString kPostActions = QStringLiteral("/api/v1/scheduler/posts/");
const QString kPlans = QStringLiteral("/api/v1/content-plans/");

bool isPostAction(const QString &path) {
    const QString verb = path.mid(kPostActions.size());
    return path.startsWith(kPostActions) && (verb == QLatin1String("cancel") || verb == QLatin1String("publish-now") ||
                                             verb == QLatin1String("reschedule"));
}

bool isPlanPath(const QString &path) {
    const QString id = path.mid(kPlans.size());
    return path.startsWith(kPlans) && path != kPlansCalendar && !id.isEmpty() && !id.contains(QLatin1Char('/'));
}

} // namespace

bool CalendarRoutes::handles(const QString &path) {
    return path == kVisits || path == kPostsCalendar || path == kPlansCalendar || isPostAction(path) ||
           isPlanPath(path);
}

void CalendarRoutes::serve(const HttpRequest &request, const std::shared_ptr<HttpExchange> &exchange) {
    const QString &path = request.path;
    if (path == kVisits) {
        if (onlyMethod(request, *exchange, "GET"))
            exchange->respondJson(200, {{QStringLiteral("days"), QVariantList()}});
    } else if (path == kPostsCalendar || path == kPlansCalendar) {
        if (onlyMethod(request, *exchange, "GET"))
            exchange->respondJson(200, {{QStringLiteral("calendar"), QVariantMap()}});
    } else if (isPostAction(path)) {
        if (!onlyMethod(request, *exchange, "POST"))
            return;
        const QString draft = readString(json::decodeMap(request.body).value_or(QVariantMap()), "draft_id");
        exchange->respondError(404, QStringLiteral("There is no scheduled post %1.").arg(draft));
    } else if (isPlanPath(path)) {
        if (onlyMethod(request, *exchange, "PUT"))
            exchange->respondError(404, QStringLiteral("There is no content plan %1.").arg(path.mid(kPlans.size())));
    }
}

} // namespace qm::platform
