#include "platform/backend/avatars/recommendation_routes.h"

#include <QRegularExpression>
#include <QVariantList>

namespace qm::platform {

namespace {

const QRegularExpression &pattern() {
    static const QRegularExpression re(QStringLiteral("^/(scenario|character|avatars)/recommendations/.+$"));
    return re;
}

} // namespace

bool RecommendationRoutes::handles(const QString &path) { return pattern().match(path).hasMatch(); }

void RecommendationRoutes::serve(const HttpRequest &request, const std::shared_ptr<HttpExchange> &exchange,
                                 const QString &uid) {
    if (request.method != "GET") {
        exchange->respondError(405, QStringLiteral("Use GET for ") + request.path + QStringLiteral("."),
                               {{"Allow", "GET"}});
        return;
    }
    if (uid.isEmpty()) {
        exchange->respondError(401, QStringLiteral("Sign in first."));
        return;
    }
    const QString kind = pattern().match(request.path).captured(1);
    QVariantMap answer{{QStringLiteral("recommendation_type"), QStringLiteral("none")},
                       {QStringLiteral("user_profile_used"), false}};
    if (kind == QLatin1String("scenario")) {
        answer.insert(QStringLiteral("scenarios"), QVariantList());
        answer.insert(QStringLiteral("total_count"), 0);
    } else if (kind == QLatin1String("character")) {
        answer.insert(QStringLiteral("characters"), QVariantList());
        answer.insert(QStringLiteral("recommendations"), QVariantList());
        answer.insert(QStringLiteral("total"), 0);
    } else {
        const QString asked = request.query.queryItemValue(QStringLiteral("user_id"), QUrl::FullyDecoded);
        if (!asked.isEmpty() && asked != uid) {
            exchange->respondError(403, QStringLiteral("Recommendations are only given for your own account."));
            return;
        }
        answer.insert(QStringLiteral("avatars"), QVariantList());
    }
    exchange->respondJson(200, answer);
}

} // namespace qm::platform
