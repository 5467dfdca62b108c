#include "program.h"

#include "command_line.h"
#include "foundation/diagnostics.h"
#include "foundation/host.h"
#include "foundation/method_channel.h"
#include "host_window.h"
#include "native_guard.h"
#include "platform/desktop/file_dialog_theme.h"
#include "platform/desktop/quit_signals.h"
#include "platform/desktop/single_instance_guard.h"
#include "platform/desktop/system_theme.h"
#include "platform/desktop/window_system.h"
#include "platform/log_folder.h"
#include "platform/secret_environment.h"
#include "startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QQuickWindow>

#include <cstdio>
#include <optional>
#include <utility>

#include <unistd.h>

namespace qm {

namespace {

constexpr int kWindowX = 10;
constexpr int kWindowY = 10;
constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 720;

// A later start: hand the running copy the links of its command line (a
// "quillmere://" link a browser opened with this program) and ask it to raise its
// window, then end with 0 whether or not that worked. Options are not passed on.
int handOverToRunningCopy(platform::SingleInstanceGuard &guard, int argc, char **argv) {
    QStringList links;
    for (const QString &argument : collectEngineArguments(argc, argv)) {
        if (!argument.startsWith(QLatin1Char('-')))
            links.append(argument);
    }
    QCoreApplication app(argc, argv);
    QCoro::waitFor(guard.requestRaise(links));
    return 0;
}

// The running copy hands links of later starts to the application; links that come
// while the application is still starting wait until it listens for them.
class ForwardedLinks {
public:
    explicit ForwardedLinks(Messenger &messenger) : m_messenger(messenger) {}

    bool take(const QStringList &links) {
        constexpr qsizetype kMostWaiting = 64;
        const bool waitingAlready = !m_waiting.isEmpty();
        for (const QString &link : links) {
            if (m_waiting.size() < kMostWaiting)
                m_waiting.append(link);
        }
        if (!waitingAlready)
            m_messenger.whenHandled(QString::fromLatin1(kAppLinksChannel), [this] { open(); });
        return true;
    }

private:
    void open() {
        const QStringList links = std::exchange(m_waiting, {});
        for (const QString &link : links) {
            // A refused link (not one of this application's) is answered and dropped.
            const MethodResult result =
                m_messenger.invoke(QString::fromLatin1(kAppLinksChannel), MethodCall{QStringLiteral("openLink"), link});
            if (result.kind() != MethodResult::Kind::Success)
                std::fprintf(stderr, "[runner] a link of a later start was refused\n");
        }
    }

    Messenger &m_messenger;
    QStringList m_waiting;
};

} // namespace

int runProgram(int argc, char **argv) {
    // --help and --version are answered at once, whether or not a copy runs.
    if (const std::optional<int> answered = answerCommandLine(argc, argv))
        return *answered;

    // The program's secrets given in its environment (the model provider's key) are kept
    // in memory and taken out of the environment before anything can start a child.
    platform::takeProgramSecrets();

    // One running copy per user session.
    platform::SingleInstanceGuard guard(QString::fromLatin1(kSingletonName));
    if (guard.acquire() == platform::SingleInstanceGuard::Acquire::AlreadyRunning)
        return handOverToRunningCopy(guard, argc, argv);
    // When the lock cannot be set up at all, this process carries on unguarded.

    // SIGTERM, SIGINT and SIGHUP quit the way the tray's Quit does, once the event
    // loop runs (the application sets what the quit does); a second one ends at once.
    auto &quitSignals = platform::QuitSignals::instance();
    quitSignals.install();

    // The Windows build also sets an invalid-parameter handler, opts out of power
    // throttling, attaches a console and initialises COM here; none of these has a
    // counterpart on Linux (standard streams are inherited as they are).

    // The media engine's folders.
    configureMpvFolders();
    // The graphics driver's shader cache, off for the run when its disk is full.
    configureShaderCache();

    // The logs live in the XDG state folder; those an earlier version kept in the data
    // folder move there (this copy alone runs now).
    if (guard.isHeld())
        platform::moveLogsFromDataFolder();

    // Said once, at the start: the agent's children run as the window's user.
    if (::geteuid() == 0)
        log::print(log::tagged(QStringLiteral("runner"),
                               QStringLiteral("Quillmere runs as root, so the agent's commands, tool servers and "
                                              "coding agent run as root too. Install packages with sudo, and build "
                                              "and run Quillmere as yourself.")));

    // The arguments for the application, before Qt takes its own options out.
    const QStringList arguments = collectEngineArguments(argc, argv);

    // The file pickers: the desktop's own dialog through the portal when one answers.
    platform::choosePortalDialogTheme();
    // Wayland's own window where the compositor has a seat, else X11 through XWayland.
    platform::chooseWindowSystemBeforeStart();
    GuardedApplication app(argc, argv);
    platform::forgetChosenDialogTheme();
    platform::forgetChosenWindowSystem();
    QGuiApplication::setDesktopFileName(QStringLiteral("quillmere"));
    // The window's end is the program's end (see below), not the last window.
    QGuiApplication::setQuitOnLastWindowClosed(false);

    Messenger messenger;
    messenger.setGuard(nativeExceptionMessengerGuard());

    platform::SystemTheme systemTheme;
    HostWindow host(&messenger, &systemTheme);
    ForwardedLinks forwarded(messenger);
    if (guard.isHeld())
        guard.listen([&host] { return host.raise(); },
                     [&forwarded](const QStringList &links) { return forwarded.take(links); });

    // The engine, the hidden main window and the application code.
    if (!host.create(QStringLiteral("Quillmere"), QPoint(kWindowX, kWindowY), QSize(kWindowWidth, kWindowHeight))) {
        std::fprintf(stderr, "[runner] the main window could not be created\n");
        return 1;
    }
    const QDir programDir(QCoreApplication::applicationDirPath());
    QLibrary library(programDir.filePath(QStringLiteral("libapp.so")));
    if (!library.load()) {
        std::fprintf(stderr, "[runner] the application code could not be loaded: %s\n",
                     qPrintable(library.errorString()));
        return 1;
    }
    auto start = reinterpret_cast<AppStartFunction>(library.resolve(kAppStartSymbol));
    if (!start) {
        std::fprintf(stderr, "[runner] the application code has no entry point %s\n", kAppStartSymbol);
        return 1;
    }
    HostContext context;
    context.engine = host.engine();
    context.window = host.window();
    context.messenger = &messenger;
    context.arguments = arguments;
    context.dataDir = programDir.filePath(QStringLiteral("data"));
    if (!start(&context)) {
        std::fprintf(stderr, "[runner] the application code did not start\n");
        return 1;
    }

    // Shown when the application's first frame is ready.
    host.showAfterFirstFrame();

    // The loop lasts as long as the main window.
    QObject::connect(&host, &HostWindow::windowGone, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    quitSignals.watch();
    QGuiApplication::exec();

    guard.release();
    host.destroy(); // the engine goes down before the rest of the program
    // The application library stays loaded until the process ends: objects and
    // types it registered may be torn down after this point.
    return 0;
}

} // namespace qm
