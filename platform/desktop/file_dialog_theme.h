#pragma once
// The file pickers use the desktop's own dialog through the XDG desktop portal
// (org.freedesktop.portal.FileChooser) when one answers, Qt Quick's own dialog
// otherwise. Qt's "xdgdesktopportal" platform theme does the asking: it wraps the
// desktop's usual theme, asks the portal for its version when the application
// starts, and gives Qt Quick's FileDialog the portal's dialog only when the portal
// answered; without an answer Qt Quick draws its own. Qt loads that theme by itself
// only inside Flatpak and Snap, so the program names it for its own start.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace qm::platform {

inline constexpr const char *kPortalThemeName = "xdgdesktopportal";

// The platform theme the program starts Qt with: kPortalThemeName when the person
// chose no theme (QT_QPA_PLATFORMTHEME is unset), Qt draws on a desktop (QT_QPA_PLATFORM
// unset, xcb or wayland), a session bus can be reached (DBUS_SESSION_BUS_ADDRESS, or
// the bus socket in XDG_RUNTIME_DIR) and the theme's plugin is in one of
// pluginFolders ("platformthemes/libqxdgdesktopportal.so"); else empty: Qt's choice.
QString portalDialogTheme(const QProcessEnvironment &environment, const QStringList &pluginFolders);

// Names the theme for the application about to be created (sets QT_QPA_PLATFORMTHEME
// of this process when portalDialogTheme gives one). Returns whether it did.
bool choosePortalDialogTheme();
// Once the application exists: takes the name out again, so that the program's
// children (Qt programs among them) make their own choice.
void forgetChosenDialogTheme();

} // namespace qm::platform
