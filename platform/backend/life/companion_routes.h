#pragma once
// The embedded backend's side of the desktop companion and its night research. None of
// it calls the model: the computer holding the lease thinks, this side only keeps the
// lease, prepares the prompts and stores what comes back.
//
//   POST /api/agent/companion/lease          {"host_id"}: one host per person holds the
//                                            lease for kLeaseMs after its last renewal;
//                                            {"held", "holder"}
//   POST /api/agent/companion/lease/release  {"host_id"}: the holder lets go
//   POST /api/agent/companion/pulse          {"text", "to_thread", ...}: with to_thread a
//                                            line in the companion's conversation
//   POST /api/agent/companion/cadence        {"host_id", "next_check_minutes", ...} kept
//   GET  /api/agent/companion/bundle         {"system", "user", "sent_today",
//                                            "daily_limit"} with an ETag; 304 when the
//                                            request's If-None-Match is the same tag
//   POST /api/agent/companion/deliver        "not_lease_holder", "not_served" (ask_agent),
//                                            "reuse" (the same body within 24 h), else
//                                            "sent": stored in the companion thread and
//                                            the notification history and shown on the
//                                            person's devices as a "notification" frame
//   GET  /api/agent/companion/night          the night's material until the night of
//                                            the local date is stored ("?force=true"
//                                            asks again)
//   POST /api/agent/companion/night          stores the night's record under its date
//   GET  /api/agent/companion/night/history  {"nights": newest first, "?limit=" 1..30}
//   POST /api/agent/companion/night/feedback {"date", "index", "value"}
//
// The device channel's "companion_lease" frame {"host_id"} is answered like the lease
// call, with a "companion_lease" frame {"held", "holder"} on the same connection.
//
// Everything is the token user's own, under users/{uid}/: companion/lease,
// companion/state (cadence, the day's first look), companion_deliveries,
// companion_nights/{date}, notification_history, the conversation
// conversations/c_legacy_chat_companion and its messages; the daily limit is
// "daily_limit" of settings/notification_preferences (1 when missing, -1 unlimited);
// the recent context and sense events are read from context_events.

#include "platform/backend/server/http_server.h"

#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm::platform {

class DeviceChannelHub;

class CompanionRoutes {
public:
    static constexpr const char *kPrefix = "/api/agent/companion/";
    static constexpr const char *kThreadId = "c_legacy_chat_companion";
    static constexpr qint64 kLeaseMs = 15 * 60 * 1000;
    static constexpr qint64 kReuseWindowMs = 24LL * 3600 * 1000;

    static bool handles(const QString &path) { return path.startsWith(QLatin1String(kPrefix)); }
    // contextFile: the person's context text (context.md); hub: the device channel the
    // delivered notifications go out on (may be null).
    static QCoro::Task<void> serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid,
                                   DeviceChannelHub *hub, QString contextFile);
    // Answers the hub's "companion_lease" frames.
    static void attach(DeviceChannelHub &hub);

    // The answer of a lease claim by host for the person: {"held", "holder"}.
    static QCoro::Task<QVariantMap> claimLease(QString uid, QString hostId);
    // The decision format the companion's model is asked to answer in.
    static QString decisionFormat();
};

} // namespace qm::platform
