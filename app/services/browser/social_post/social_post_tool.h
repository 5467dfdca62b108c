#pragma once
// The device tool "social_post_browser": the gate in front of the posting flow. A real
// WhatsApp post is refused (only a dry run goes to the local helper service); the run of
// an approved post card keeps to the approved platforms and caption (and is refused
// "not_approved" when its approved post cannot be read); the outcome guard answers an
// already-made or unclear post; outside an approved run the person is asked first (165 s
// for a request from another device, 600 s here); only then does PostOutcomes.attempt
// post. The tool's answer is always a result map; its own "ok" tells success.

#include "foundation/ordered_map.h"
#include "foundation/values.h"
#include "services/browser/social_post/post_outcomes.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

// One call of the tool with the facts its approval card needs.
struct SocialPostCall {
    QVariantMap args;
    bool remote = false;  // the request came from another of the person's devices
    bool attended = true; // the person is at this computer
    std::optional<QString> conversationId;
    std::optional<QVariantMap> requester;
    std::optional<QString> agentId;
    // Inside the run of an approved post card: the mark, and the approved post as stored.
    bool approvedRun = false;
    QVariant approvedPayload;
};

class SocialPostTool {
public:
    static constexpr qint64 kRemoteWaitMs = 165'000;
    static constexpr qint64 kLocalWaitMs = 600'000;
    static constexpr qint64 kWhatsAppWaitMs = 180'000;
    static constexpr int kDetailCut = 280;

    // What the tool uses of the rest of the program; each has a working default.
    struct Hooks {
        // The local helper service (method, parameters, time-out).
        std::function<QCoro::Task<QVariantMap>(QString method, OrderedMap params, qint64 timeoutMs)> invokeLocal;
        // Raises the approval card; gives whether the person could be reached. The answer
        // arrives through onAnswer (true for an approval), at most once.
        struct Ask {
            QString question;
            QString approvalId;
            bool attended = true;
            QString detail;
            QString runId;
            QString url;
            std::optional<QString> conversationId;
            std::optional<QVariantMap> requester;
            std::optional<QString> agentId;
        };
        std::function<QCoro::Task<bool>(Ask ask, std::function<void(bool approved)> onAnswer)> raise;
        std::function<QCoro::Task<void>(QString approvalId)> settle;
        std::function<QCoro::Task<void>(QString approvalId)> close;
    };

    static Hooks &hooks();
    static void resetHooks();

    static QCoro::Task<QVariantMap> run(SocialPostCall call, PostProgress progress);
};

} // namespace qm
