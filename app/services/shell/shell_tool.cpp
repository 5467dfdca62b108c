#include "services/shell/shell_tool.h"

#include "foundation/services.h"
#include "platform/paths.h"
#include "services/agent/contract/tool_errors.h"

#include <QDir>
#include <QFileInfo>

namespace qm {

ShellTool &ShellTool::instance() { return StaticService<ShellTool>::instance(); }

QString ShellTool::workspace() {
    const QString folder = QDir(platform::homeDir()).filePath(QStringLiteral("Quillmere"));
    QDir().mkpath(folder);
    return folder;
}

QString ShellTool::cwdFor(const QString &given, const QString &fallback) {
    if (!m_folder.isEmpty() && !QFileInfo(m_folder).isDir())
        m_folder.clear();
    const QString trimmed = given.trimmed();
    if (!trimmed.isEmpty())
        return trimmed;
    if (!m_folder.isEmpty())
        return m_folder;
    return fallback;
}

QCoro::Task<QVariantMap> ShellTool::run(ShellRun request, RunContext ctx) {
    Q_UNUSED(request);
    Q_UNUSED(ctx);
    throw ToolStateError::notAvailable(QStringLiteral("Running commands"),
                                       QStringLiteral("Tell the user this computer cannot run commands for you yet; "
                                                      "do not retry it or look for another way."));
    co_return QVariantMap();
}

QCoro::Task<QVariantMap> ShellTool::python(ShellRun request, RunContext ctx) {
    Q_UNUSED(request);
    Q_UNUSED(ctx);
    throw ToolStateError::notAvailable(QStringLiteral("Running Python"),
                                       QStringLiteral("Tell the user this computer cannot run Python for you yet; "
                                                      "do not retry it or look for another way."));
    co_return QVariantMap();
}

} // namespace qm
