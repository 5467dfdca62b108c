#pragma once
// The video device tools: rendering a composition, exporting a project, the blocks
// library and recording an app demo.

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
    // Whether projects can be exported here: not until the export runner is built.
    static bool exportAvailable() { return false; }
    // ctx carries the tool step whose stop ends the renderer.
    static QCoro::Task<DeviceToolResult> renderComposition(const DeviceTools *tools, QVariantMap args,
                                                           DeviceToolProgress onProgress, RunContext ctx = {});
    static QCoro::Task<DeviceToolResult> exportProject(const DeviceTools *tools, QVariantMap args,
                                                       DeviceToolProgress onProgress);
    static QCoro::Task<DeviceToolResult> hyperframesAdd(QVariantMap args);
    static QCoro::Task<DeviceToolResult> listBlocks();
    static QCoro::Task<DeviceToolResult> saveBlock(QVariantMap args);
};

class AppDemoRecorder {
public:
    // Whether app demos can be recorded here: not until local video production is built.
    static bool available() { return false; }
    static AppDemoRecorder &instance();
    // "path" of the recording, "scout" true for a look-around run, else "error".
    QCoro::Task<QVariantMap> record(QVariantMap args, DeviceToolProgress onProgress);
};

} // namespace qm
