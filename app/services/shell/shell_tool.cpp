#include "services/shell/shell_tool.h"

#include "foundation/services.h"
#include "platform/paths.h"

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

} // namespace qm
