#include "platform/backend/social/studio_routes.h"

namespace qm::platform {

bool StudioRoutes::handles(const QString &path) {
    return path == QLatin1String("/studio") || path == QLatin1String("/studio/");
}

QByteArray StudioRoutes::page() {
    return QByteArray("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                      "<title>Video Studio \xE2\x80\x94 Quillmere</title>\n</head>\n<body>\n<h1>Video Studio</h1>\n"
                      "<p id=\"not-served\">") +
           QByteArray(kStudioNotServed) + QByteArray("</p>\n</body>\n</html>\n");
}

void StudioRoutes::serve(const HttpRequest &request, const std::shared_ptr<HttpExchange> &exchange) {
    if (request.method != "GET") {
        exchange->respondError(405, QStringLiteral("Use GET for ") + request.path + QStringLiteral("."),
                               {{"Allow", "GET"}});
        return;
    }
    exchange->respond(200, "text/html; charset=utf-8", page(), {{"Cache-Control", "no-store"}});
}

} // namespace qm::platform
