#include "services/device/video/video_tools.h"

#include "foundation/services.h"
#include "services/agent/contract/tool_errors.h"
#include "services/device/video/video_export_runner.h"

namespace qm {

namespace {

ToolStateError videoNotAvailable(const QString &facility) {
    return ToolStateError::notAvailable(facility, QStringLiteral("Tell the user this computer cannot make videos "
                                                                 "yet; do not retry it or look for another way."));
}

} // namespace

QCoro::Task<DeviceToolResult> VideoTools::renderComposition(const DeviceTools *tools, QVariantMap args,
                                                            DeviceToolProgress onProgress) {
    Q_UNUSED(tools);
    Q_UNUSED(args);
    Q_UNUSED(onProgress);
    throw videoNotAvailable(QStringLiteral("Rendering compositions"));
    co_return DeviceToolResult();
}

QCoro::Task<DeviceToolResult> VideoTools::exportProject(const DeviceTools *, QVariantMap args,
                                                        DeviceToolProgress onProgress) {
    return VideoExportRunner::exportTool(std::move(args), std::move(onProgress));
}

QCoro::Task<DeviceToolResult> VideoTools::hyperframesAdd(QVariantMap args) {
    Q_UNUSED(args);
    throw videoNotAvailable(QStringLiteral("Adding composition blocks"));
    co_return DeviceToolResult();
}

QCoro::Task<DeviceToolResult> VideoTools::listBlocks() {
    throw videoNotAvailable(QStringLiteral("The composition blocks library"));
    co_return DeviceToolResult();
}

QCoro::Task<DeviceToolResult> VideoTools::saveBlock(QVariantMap args) {
    Q_UNUSED(args);
    throw videoNotAvailable(QStringLiteral("Saving composition blocks"));
    co_return DeviceToolResult();
}

} // namespace qm
