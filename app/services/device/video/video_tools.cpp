#include "services/device/video/video_tools.h"

#include "foundation/services.h"
#include "services/agent/contract/tool_errors.h"
#include "services/device/video/blocks_library.h"
#include "services/device/video/composition_render.h"
#include "services/shell/child_process.h"
#include "services/shell/node_runtime.h"

#include <QDir>
#include <QFileInfo>

namespace qm {

namespace {

ToolStateError videoNotAvailable(const QString &facility) {
    return ToolStateError::notAvailable(facility, QStringLiteral("Tell the user this computer cannot make videos "
                                                                 "yet; do not retry it or look for another way."));
}

} // namespace

bool VideoTools::available() {
    const auto holdsNpx = [](const QString &folder) {
        if (folder.isEmpty())
            return false;
        const QFileInfo npx(QDir(folder).filePath(QStringLiteral("npx")));
        return npx.isFile() && npx.isExecutable();
    };
    return holdsNpx(qEnvironmentVariable("QUILLMERE_NODE_BIN").trimmed()) || holdsNpx(NodeRuntime::bundledBinDir()) ||
           !findProgram(QStringLiteral("npx")).isEmpty();
}

QCoro::Task<DeviceToolResult> VideoTools::renderComposition(const DeviceTools *tools, QVariantMap args,
                                                            DeviceToolProgress onProgress, RunContext ctx) {
    Q_UNUSED(tools);
    return CompositionRender::render(std::move(args), std::move(onProgress), std::move(ctx));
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
    return BlocksLibrary::hyperframesAdd(std::move(args));
}

QCoro::Task<DeviceToolResult> VideoTools::listBlocks() { return BlocksLibrary::listBlocks(); }

QCoro::Task<DeviceToolResult> VideoTools::saveBlock(QVariantMap args) {
    return BlocksLibrary::saveBlock(std::move(args));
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
