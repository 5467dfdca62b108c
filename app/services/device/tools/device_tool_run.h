#pragma once
// The facts of one device tool call that the handlers and their approval gates share:
// whether a person watches the call, the conversation it belongs to, whether it brings
// in outside words, the approval context and the path probe.

#include "foundation/run_context.h"
#include "services/device/approvals/approval_policy.h"
#include "services/device/device_tools.h"

#include <QString>
#include <QVariantMap>

#include <optional>

namespace qm::device_run {

// Nobody watches an unattended instance or a request from another device; otherwise a
// call is attended unless its "attended" argument is the value false.
bool attendedFor(const DeviceTools &tools, const QVariantMap &args, bool remote);
// The "_conversation_id" argument, else the instance's conversation, else the run's
// (each trimmed); none when all are empty.
std::optional<QString> conversationFor(const DeviceTools &tools, const QVariantMap &args, const RunContext &ctx);
// Outside words were seen in the run, or the requesting device taints it.
bool taintedFor(const DeviceTools &tools, const std::optional<QVariantMap> &requester);
// The approval context of one call.
ApprovalRun approvalRunFor(const DeviceTools &tools, const QVariantMap &args,
                           const std::optional<QVariantMap> &requester, bool remote, const RunContext &ctx);
// This computer's path probe with the run's mass-delete guard.
PathProbe probeFor(DeviceTools &tools);

} // namespace qm::device_run
