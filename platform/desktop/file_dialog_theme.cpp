#include "platform/desktop/file_dialog_theme.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>

namespace qm::platform {

namespace {
bool g_chosen = false;
} // namespace

QString portalDialogTheme(const QProcessEnvironment &environment, const QStringList &pluginFolders) {
    if (!environment.value(QStringLiteral("QT_QPA_PLATFORMTHEME")).isEmpty())
        return {};
    const QString platform = environment.value(QStringLiteral("QT_QPA_PLATFORM"));
    if (!platform.isEmpty() && !platform.startsWith(QLatin1String("xcb")) &&
        !platform.startsWith(QLatin1String("wayland")))
        return {};
    bool bus = !environment.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")).isEmpty();
    const QString runtime = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
    if (!bus && !runtime.isEmpty())
        bus = QFileInfo(QDir(runtime).filePath(QStringLiteral("bus"))).exists();
    if (!bus)
        return {};
    for (const QString &folder : pluginFolders) {
        if (folder.isEmpty())
            continue;
        if (QFileInfo::exists(QDir(folder).filePath(QStringLiteral("platformthemes/libqxdgdesktopportal.so"))))
            return QString::fromLatin1(kPortalThemeName);
    }
    return {};
}

bool choosePortalDialogTheme() {
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QStringList folders =
        environment.value(QStringLiteral("QT_PLUGIN_PATH")).split(QDir::listSeparator(), Qt::SkipEmptyParts);
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath);
    const QString theme = portalDialogTheme(environment, folders);
    if (theme.isEmpty())
        return false;
    qputenv("QT_QPA_PLATFORMTHEME", theme.toUtf8());
    g_chosen = true;
    return true;
}

void forgetChosenDialogTheme() {
    if (!g_chosen)
        return;
    qunsetenv("QT_QPA_PLATFORMTHEME");
    g_chosen = false;
}

} // namespace qm::platform
