#include "services/device/video/video_tools.h"

#include "foundation/services.h"
#include "services/device/video/blocks_library.h"
#include "services/device/video/composition_render.h"
#include "services/device/video/video_export_runner.h"
#include "services/shell/child_process.h"
#include "services/shell/node_runtime.h"

#include <QDir>
#include <QFileInfo>

namespace qm {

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

bool VideoTools::exportAvailable() { return VideoExportRunner::instance().available(); }

QCoro::Task<DeviceToolResult> VideoTools::exportProject(const DeviceTools *, QVariantMap args,
                                                        DeviceToolProgress onProgress) {
    return VideoExportRunner::exportTool(std::move(args), std::move(onProgress));
}

QCoro::Task<DeviceToolResult> VideoTools::hyperframesAdd(QVariantMap args) {
    return BlocksLibrary::hyperframesAdd(std::move(args));
}

QCoro::Task<DeviceToolResult> VideoTools::listBlocks() { return BlocksLibrary::listBlocks(); }

QCoro::Task<DeviceToolResult> VideoTools::saveBlock(QVariantMap args) {
    return BlocksLibrary::saveBlock(std::move(args));
}

} // namespace qm
