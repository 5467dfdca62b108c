#pragma once
// The video device tools: rendering a composition, exporting a project, the blocks
// library. App demos: app_demo_recorder.h.

#include "foundation/run_context.h"
#include "services/device/device_tools.h"

#include <QVariantMap>

#include <qcoro/qcorotask.h>

namespace qm {

class VideoTools {
public:
    // Whether the renderer and the blocks library work on this computer: Node's npx is
    // here to run HyperFrames.
    static bool available();
    // Whether projects can be exported here (VideoExportRunner).
    static bool exportAvailable();
    // ctx carries the tool step whose stop ends the renderer.
    static QCoro::Task<DeviceToolResult> renderComposition(const DeviceTools *tools, QVariantMap args,
                                                           DeviceToolProgress onProgress, RunContext ctx = {});
    static QCoro::Task<DeviceToolResult> exportProject(const DeviceTools *tools, QVariantMap args,
                                                       DeviceToolProgress onProgress);
    static QCoro::Task<DeviceToolResult> hyperframesAdd(QVariantMap args);
    static QCoro::Task<DeviceToolResult> listBlocks();
    static QCoro::Task<DeviceToolResult> saveBlock(QVariantMap args);
};

} // namespace qm
