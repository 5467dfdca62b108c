#pragma once
// Where the benchmark programs run: a fresh home of their own (HOME and the XDG folders
// inside a temporary folder), the offscreen platform, an account on the embedded
// defaults, and the chat screen as the chat benchmarks draw it.

#include "core/qml_module.h"
#include "features/main/controller/search_agent_controller.h"
#include "foundation/async.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "services/agent/conversations/conversation_blocks_adapter.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"

#include "support/await.h"
#include "support/qml_harness.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>

#include <QTemporaryDir>

namespace qm::bench {

// Turns the event loop until pred holds; false after timeoutMs of wall time.
template <class Pred>
bool turnUntil(Pred pred, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Points HOME and the XDG folders into home and draws offscreen; call before the
// application object exists.
inline void useFreshHome(const QTemporaryDir &home) {
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/.cache")).toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Creates and signs in the benchmark's account.
inline QCoro::Task<void> signIn() {
    auto &auth = qm::platform::Platform::instance().auth();
    auto creating =
        auth.createUserWithEmailAndPassword(QStringLiteral("bench@example.com"), QStringLiteral("secret-pass"));
    co_await std::move(creating);
}

// After the application object exists: the program's fonts, the chat's storage on the
// embedded store, the benchmark's account signed in and the theme set up.
inline void prepareSignedInChat() {
    qm::loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data")));
    qm::ConversationBlocksAdapter::useSite(nullptr);
    qm::test::await(signIn());
    qm::test::await(qm::AppThemeService::instance().init());
}

// Shows the chat screen over controller in harness, offscreen at 900 x 760, and waits
// for its first frame.
inline void showChat(qm::test::QmlHarness &harness, qm::SearchAgentController *controller) {
    harness.addImportPath(qm::kQmlImportPath);
    harness.setContextProperty("chat", controller);
    harness.setWindowSize({900, 760});
    harness.loadInline("import QtQuick\nimport Quillmere\nSearchAgentDrawer { width: 900; height: 760; "
                       "controller: chat }\n");
    harness.waitForRendering();
}

} // namespace qm::bench
