#include "services/device/video/video_tools.h"

#include "foundation/services.h"
#include "services/agent/contract/tool_errors.h"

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

QCoro::Task<DeviceToolResult> VideoTools::exportProject(const DeviceTools *tools, QVariantMap args,
                                                        DeviceToolProgress onProgress) {
    Q_UNUSED(tools);
    Q_UNUSED(args);
    Q_UNUSED(onProgress);
    throw videoNotAvailable(QStringLiteral("Exporting video projects"));
    co_return DeviceToolResult();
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

AppDemoRecorder &AppDemoRecorder::instance() { return StaticService<AppDemoRecorder>::instance(); }

QCoro::Task<QVariantMap> AppDemoRecorder::record(QVariantMap args, DeviceToolProgress onProgress) {
    Q_UNUSED(args);
    Q_UNUSED(onProgress);
    co_return QVariantMap{{QStringLiteral("error"),
                           QStringLiteral("Recording app demos is not available on this computer, so nothing was "
                                          "recorded. Tell the user this computer cannot record demos yet; do not "
                                          "retry it.")}};
}

} // namespace qm
