#pragma once
// The embedded backend's stand-ins for the website's editors and for what the website
// publishes to the program's browser and video tools. None of it runs on this computer,
// so each answer says so at once instead of leaving a tool to wait:
//
//   GET  /, /ai, /ai/, /ai/board, /ai/image
//        200 text/html: one page naming the editor (board, image, video, or music for
//        "/ai?mode=music") and saying kEditorsNotServed; every text taken from the
//        request is HTML-escaped. These are browser pages: they need no ID token, so
//        the agent's browser can show them (and the origin check of "/" sees the
//        website up).
//   POST /api/agent/server-tools/editors/execute
//        200 {"success": false, "result": {"error": kEditorsNotServed}}: the editor
//        window list (and every other action of the website tool "editors") fails.
//   /api/auth/browser-handoff, /studio/tools/export-worker.mjs, /tools/video-driver.mjs,
//   /api/studio/local-asset, /api/agent/browser/llm (and below it)
//        404 {"error": "<what it is> is not served by Quillmere on this computer"}.
//
// Another method on the page paths is 405.

#include "platform/backend/server/http_server.h"

#include <QString>

#include <memory>
#include <optional>

namespace qm::platform {

class EditorRoutes {
public:
    static constexpr const char *kEditorsNotServed = "The website's editors are not served on this computer.";
    static constexpr const char *kEditorsToolPath = "/api/agent/server-tools/editors/execute";

    // A browser page of the website (a GET of a page path): answered without an
    // ID token.
    static bool isPage(const QByteArray &method, const QString &path);
    static bool handles(const QString &path);
    static void serve(const HttpRequest &request, const std::shared_ptr<HttpExchange> &exchange);

    // The sentence a 404 stand-in answers for path; none for paths served otherwise.
    static std::optional<QString> notServedSentence(const QString &path);
    // The name of the editor a page shows ("Board editor", ...); empty for "/".
    static QString editorNameOf(const QString &path, const QString &mode);
    // Text made safe inside HTML: & < > " ' as entities.
    static QString escapeHtml(const QString &text);
};

} // namespace qm::platform
