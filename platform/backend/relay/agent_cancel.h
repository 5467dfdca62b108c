#pragma once
// The embedded backend's stop of a running agent turn:
//
//   POST /api/agent/cancel  {"conversation_id", "run_id", "scope", "stop_delegated"}
//
// The turn is the person's live run record (users/{uid}/agent_runs, not "done", a beat
// within the last 20 s) with that run id, or without a run id the live records of that
// chat (ids compared trimmed and without a leading "c_legacy_"). Each is marked
// "stopping" with the time of the request, and an "agent_control" stop frame goes over
// the device channel to the device running it (the connected device of the person whose
// id, name or machine id is the record's device). The answer is {"state": "stopping"}
// (with "device" when one was reached), or {"state": "not_running"} when no live turn
// matches. The device answers the frame itself; nothing waits for it.

#include "platform/backend/server/http_server.h"

#include <QString>
#include <QVariantMap>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm::platform {

class DeviceChannelHub;

class AgentCancel {
public:
    static constexpr const char *kPath = "/api/agent/cancel";
    // A record's beat older than this is not a live turn.
    static constexpr qint64 kLiveWindowMs = 20'000;

    static bool handles(const QString &path) { return path == QLatin1String(kPath); }
    static QCoro::Task<void> serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid,
                                   DeviceChannelHub *hub);

    // The id trimmed, without a leading "c_legacy_".
    static QString chatKey(const QString &conversationId);
    // Whether a roster entry is the device a run record names.
    static bool runsOn(const QVariantMap &rosterEntry, const QString &recordDevice);
};

} // namespace qm::platform
