// When the program names Qt's portal theme for its start (the file pickers then use the
// desktop's own dialog when a portal answers).
#include "platform/desktop/file_dialog_theme.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm::platform;

TEST(FileDialogThemeTest, ThePortalThemeIsNamedOnlyOnADesktopWithABusThePluginAndNoThemeOfThePersons) {
    QTemporaryDir plugins;
    QTemporaryDir empty;
    QTemporaryDir runtime;
    ASSERT_TRUE(plugins.isValid() && empty.isValid() && runtime.isValid());
    ASSERT_TRUE(QDir(plugins.path()).mkpath(QStringLiteral("platformthemes")));
    QFile plugin(plugins.path() + QStringLiteral("/platformthemes/libqxdgdesktopportal.so"));
    ASSERT_TRUE(plugin.open(QIODevice::WriteOnly));
    plugin.close();
    QFile socket(runtime.path() + QStringLiteral("/bus"));
    ASSERT_TRUE(socket.open(QIODevice::WriteOnly));
    socket.close();

    struct Case {
        const char *what;
        QList<QPair<QString, QString>> variables;
        QStringList folders;
        bool portal;
    };
    const QString bus = QStringLiteral("DBUS_SESSION_BUS_ADDRESS");
    const QString address = QStringLiteral("unix:path=/run/user/1000/bus");
    const QList<Case> cases = {
        {"a desktop with a bus and the plugin", {{bus, address}}, {plugins.path()}, true},
        {"the plugin in a later folder", {{bus, address}}, {empty.path(), plugins.path()}, true},
        {"xcb named",
         {{bus, address}, {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")}},
         {plugins.path()},
         true},
        {"wayland named",
         {{bus, address}, {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland-egl")}},
         {plugins.path()},
         true},
        {"the bus found by its socket", {{QStringLiteral("XDG_RUNTIME_DIR"), runtime.path()}}, {plugins.path()}, true},
        {"no plugin", {{bus, address}}, {empty.path()}, false},
        {"no bus", {{QStringLiteral("XDG_RUNTIME_DIR"), empty.path()}}, {plugins.path()}, false},
        {"the person's own theme",
         {{bus, address}, {QStringLiteral("QT_QPA_PLATFORMTHEME"), QStringLiteral("gtk3")}},
         {plugins.path()},
         false},
        {"offscreen",
         {{bus, address}, {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")}},
         {plugins.path()},
         false},
    };
    for (const Case &c : cases) {
        QProcessEnvironment env;
        for (const auto &variable : c.variables)
            env.insert(variable.first, variable.second);
        EXPECT_EQ(portalDialogTheme(env, c.folders), c.portal ? QStringLiteral("xdgdesktopportal") : QString())
            << c.what;
    }
}
