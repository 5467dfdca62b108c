#pragma once
// The embedded backend's part of remote screens and the connections page:
//
//   POST /api/agent/tools/list_devices/execute
//        {"success": true, "result": {"devices": [...]}}: the person's connected
//        devices that share a screen (this computer among them), each {"id", "name",
//        "can": [{"kind": "desktop.screen", "name", "state": "running", "inUse"}]}.
//   POST /api/agent/tools/android_screen_{open,answer,sources,close}/execute
//        {"device", "arguments"}: relayed over the device channel to that device's
//        screen-share host (the device named by id or name among the person's
//        connected ones); its answer is {"success": true, "result": ...}, a refusal or
//        a device that cannot be reached {"success": false, "result": {"error"}}.
//   GET  /api/agent/turn-credentials  {"iceServers": []}: there is no TURN server
//        here; peers on this computer meet over their own host candidates.
//   GET  /api/v1/connectors  {"connectors": []}: no outside connectors are offered.
//   GET  /api/v1/connectors/{id}/connect, DELETE /api/v1/connectors/{id}, and every
//        path under /api/v1/asks/email/: 404 {"statusMessage": "… is not served by
//        Quillmere on this computer"}.

#include "platform/backend/server/http_server.h"

#include <QString>
#include <QVariantList>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm::platform {

class DeviceChannelHub;

class RemoteRoutes {
public:
    static constexpr const char *kListDevicesPath = "/api/agent/tools/list_devices/execute";
    static constexpr const char *kTurnCredentialsPath = "/api/agent/turn-credentials";
    static constexpr const char *kConnectorsPath = "/api/v1/connectors";
    static constexpr const char *kEmailPrefix = "/api/v1/asks/email/";
    static constexpr const char *kConnectorsNotServed =
        "Connecting outside accounts is not served by Quillmere on this computer";
    static constexpr const char *kEmailNotServed = "E-mail forwarding is not served by Quillmere on this computer";

    static bool handles(const QString &path);
    static QCoro::Task<void> serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid,
                                   DeviceChannelHub *hub);

    // The devices of a roster that share a screen, as list_devices gives them.
    static QVariantList screenDevices(const QVariantList &roster);
    // The screen tool a path relays ("android_screen_open", ...), or empty.
    static QString screenToolOf(const QString &path);
};

} // namespace qm::platform
