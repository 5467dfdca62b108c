#pragma once
// The device tool mcp_call: one tool of a tool-server app, guarded in a fixed order
// (the agent's app scope, secrets only the person types, spend controls of sponsored
// posts, scripts during a sponsored-post takeover, the approval rules for app calls),
// then run through the app registry in its browser lane, with the media the result
// declares filed into the person's library.

#include "services/device/device_tools.h"

#include <QVariantMap>

#include <qcoro/qcorotask.h>

namespace qm {

class McpCallTool {
public:
    static QCoro::Task<DeviceToolResult> call(DeviceTools *tools, QVariantMap args, DeviceToolProgress onProgress,
                                              bool remote, RunContext ctx);
};

} // namespace qm
