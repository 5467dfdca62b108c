#pragma once
// What the desktop program hands the application code when it loads it. The
// program owns everything here; the application only uses it.

#include <QString>
#include <QStringList>

class QQmlEngine;
class QQuickWindow;

namespace qm {

class Messenger;

struct HostContext {
    QQmlEngine *engine = nullptr;   // the UI engine the application builds its views in
    QQuickWindow *window = nullptr; // the main window; its content item holds the root view
    Messenger *messenger = nullptr; // method channels to the program (window chrome ...)
    QStringList arguments;          // the program's arguments after its name (unused by the app)
    QString dataDir;                // the folder with the application's assets
};

// The application library's entry point, resolved by name by the program.
// Returns false when the application cannot start (the program then exits with 1).
using AppStartFunction = bool (*)(HostContext *context);
inline constexpr const char *kAppStartSymbol = "quillmere_app_start";

// The method channel on which the program hands the application the links of later
// starts (method "openLink", the link text).
inline constexpr const char *kAppLinksChannel = "quillmere/app_links";

} // namespace qm
