// The entry the desktop program calls once it has made the engine and the window.

#include "core/qml_module.h"
#include "core/shared_thread_pool.h"
#include "desktop/tokens/desktop_tokens.h"
#include "foundation/async.h"
#include "foundation/host.h"
#include "services/theme/bundled_fonts.h"
#include "shell/app_startup.h"
#include "widgets/backgrounds/animation_gate.h"
#include "widgets/backgrounds/idle_rest.h"
#include "widgets/controls/masked_text_accessible.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>

namespace {

QCoro::Task<void> startApplication(qm::StartupContext context) { co_await qm::AppStartup::run(std::move(context)); }

} // namespace

extern "C" Q_DECL_EXPORT bool quillmere_app_start(qm::HostContext *context) {
    if (!context || !context->engine || !context->window)
        return false;
    // The bundled faces, with the system's CJK faces behind them and the desktop's own.
    qm::setUpFonts(context->dataDir, qm::DesktopTokens::fontFallbacks(), QLocale::system());
    // The program's icon for its windows (the window frame and the task bar).
    const QIcon icon(QStringLiteral(":/qt/qml/Quillmere/assets/images/app_icon.svg"));
    QGuiApplication::setWindowIcon(icon);
    context->window->setIcon(icon);
    qm::prepareQmlEngine(context->engine);
    // Qt's image work keeps few threads and none for long after it.
    qm::settleSharedThreadPool();
    // Password fields tell assistive technology their mask, never their text.
    qm::installMaskedTextAccessible();
    // Motion follows the main window (none while it is hidden or minimised); the text
    // cursor and decorative motion come to rest a few seconds after the last input.
    qm::AnimationPolicy::instance().watchWindow(context->window);
    qm::IdleRest::instance().install();
    qm::StartupContext startup;
    startup.engine = context->engine;
    startup.window = context->window;
    startup.messenger = context->messenger;
    startup.arguments = context->arguments;
    startup.dataDir = context->dataDir;
    qm::spawn(startApplication(std::move(startup)));
    return true;
}
