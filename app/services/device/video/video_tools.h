#pragma once
// The video device tools: rendering a composition, exporting a project, the blocks
// library. (App demos: app_demo_recorder.h.) They arrive with local video production; until
// then each raises a state error that tells the agent so.

#include "services/device/device_tools.h"

#include <QVariantMap>

#include <qcoro/qcorotask.h>

namespace qm {

class VideoTools {
public:
    // Whether the renderer and the blocks library work on this computer: not until
    // local video production is built.
    static bool available() { return false; }
    // The renderer and the exporter read the dispatcher's renderer settings.
    static QCoro::Task<DeviceToolResult> renderComposition(const DeviceTools *tools, QVariantMap args,
                                                           DeviceToolProgress onProgress);
    static QCoro::Task<DeviceToolResult> exportProject(const DeviceTools *tools, QVariantMap args,
                                                       DeviceToolProgress onProgress);
    static QCoro::Task<DeviceToolResult> hyperframesAdd(QVariantMap args);
    static QCoro::Task<DeviceToolResult> listBlocks();
    static QCoro::Task<DeviceToolResult> saveBlock(QVariantMap args);
};

} // namespace qm
