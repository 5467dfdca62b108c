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

#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace qm::bench {

// The p-quantile (0 to 1) of values, nearest rank.
inline double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto at = static_cast<size_t>(std::ceil(p * double(values.size()))) - 1;
    return values.at(std::min(at, values.size() - 1));
}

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

// A window drawn offscreen that notes when its first frame was drawn, counted from
// start().
struct TimedWindow {
    explicit TimedWindow(QSize size) : window(std::make_unique<QQuickWindow>()) {
        window->resize(size);
        QObject::connect(window.get(), &QQuickWindow::frameSwapped, window.get(), [this] {
            if (frames++ == 0)
                firstFrameNs = clock.nsecsElapsed();
        });
    }
    void start() { clock.start(); }
    // Puts the item in the window, shows it and turns the loop until the first frame is
    // drawn; false when it is not drawn within 10 s.
    bool show(QQuickItem *item) {
        item->setParentItem(window->contentItem());
        window->show();
        return turnUntil([&] { return frames > 0; }, 10'000);
    }

    std::unique_ptr<QQuickWindow> window;
    int frames = 0;
    qint64 firstFrameNs = -1;
    QElapsedTimer clock;
};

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
