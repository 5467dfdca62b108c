#pragma once
// The application's start-up order: brings the process-wide services up in a fixed
// order, decides whether the splash can be skipped and builds the root.
//
// Steps that only start work let it run on; the others are awaited in order, so the
// theme, the window set-up, the document store, the translations, the journal's
// device-entry sync, the session state and app links are ready before the root is
// built. Optional steps catch their own failures and go on. Each step taken is
// appended to trace() so the order can be followed.

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

class QQmlEngine;
class QQuickWindow;

namespace qm {

class Messenger;
class RootApp;

struct StartupContext {
    QQmlEngine *engine = nullptr; // null: no view is built (tests)
    QQuickWindow *window = nullptr;
    Messenger *messenger = nullptr;
    QStringList arguments; // the program's arguments (for the launch link)
    QString dataDir;       // the application's assets
};

class AppStartup {
public:
    static constexpr const char *kSelfTestVariable = "QUILLMERE_SCREENSHARE_SELFTEST";
    static constexpr const char *kOnboardingCompleteKey = "onboardingComplete";
    static constexpr const char *kAppInitializedKey = "app_initialized";

    // Runs the whole order and gives the root (owned by the window, else by the
    // caller).
    static QCoro::Task<RootApp *> run(StartupContext context);

    // The skip-splash decision: a signed-in person whose preferences hold
    // "app_initialized" and "onboardingComplete" true.
    static bool shouldSkipSplash();

    // Tells the tool-server registry how stdio servers are launched (the Node runtime for
    // "node" and "npx") and gives it the built-in "Computer" server with the driver's
    // agent tools: the registry cannot include the local execution tools, which use it.
    static void installToolServerHooks();
    // The agent's tools that other services answer (the coding agent, the editor
    // hand-off, the plugin catalogue), the named-board lookup before open_editor and
    // the website tools runner those services share.
    static void installAgentToolHandlers();

    // The steps taken so far, in order.
    static const QStringList &trace();
    static void resetForTests();
};

} // namespace qm
