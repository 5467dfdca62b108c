#pragma once
// The embedded backend's stand-in for the website's video studio, which is not served
// on this computer. It is a browser page (the desktop's Video Studio page hands its
// address to the browser), so it needs no ID token:
//
//   GET /studio, /studio/   200 text/html: "Video Studio" and kStudioNotServed.
//   Another method there     405 with "Allow: GET".
//
// What lies below /studio (the export worker, …) is the editor routes'.

#include "platform/backend/server/http_server.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace qm::platform {

class StudioRoutes {
public:
    static constexpr const char *kStudioNotServed =
        "The video studio is not served on this computer. Open the studio on the Quillmere website to edit videos.";

    static bool handles(const QString &path);
    static bool isPage(const QByteArray &method, const QString &path) { return method == "GET" && handles(path); }
    static void serve(const HttpRequest &request, const std::shared_ptr<HttpExchange> &exchange);
    static QByteArray page();
};

} // namespace qm::platform
