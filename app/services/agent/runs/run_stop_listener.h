#pragma once
// Notices a stop asked for one run of this computer. Another device (or the
// backend) asks by writing "phase" "stopping" or a "stopRequestedAt" into the run's
// record (users/{uid}/agent_runs/{runId}); the listener watches that one document
// for the length of a local turn and runs its action once.

#include "platform/documents/document_store.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace qm {

class RunStopListener {
public:
    // Watches the run's record and calls onStop at most once, on the first value
    // that asks for a stop. With a blank user or run id nothing is watched and the
    // action never runs. Stream errors are ignored; the watch lasts until the
    // returned registration is removed or destroyed.
    static platform::ListenerRegistration watch(std::function<void()> onStop, const QString &runId,
                                                const QString &userId);

    // Whether a record's data asks its run to stop: a non-blank "stopRequestedAt",
    // else a "phase" of "stopping" (trimmed).
    static bool stopAsked(const std::optional<QVariantMap> &data);
};

} // namespace qm
