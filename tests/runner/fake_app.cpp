// A stand-in for the application library, loaded by a copy of the program in the
// program's tests. It writes what happens to the window into the file named by
// QM_FAKE_APP_LOG, one line each ("<pid> <event>"), and behaves as
// QM_FAKE_APP_MODE says:
//   (empty)   attach a root view and stay
//   minimize  minimise the window once it is shown
//   noroot    start without ever attaching a root view (the window never shows)
//   fail      refuse to start (the entry returns false)
//   close     close the window once it is shown
//   destroy   delete the window once it is shown
//   throw     once shown, throw from event handlers and channel handlers, then close
//   links     once shown, take the links of later starts ("link <text>" each)
//   holdquit  a quit signal starts a quit that never ends ("quit asked" when it comes)
//   quit      a quit signal closes the window ("quit asked" when it comes)
//   draw      draw a scene of the kinds the program's pages hold (rounded and
//             gradient rectangles, text), note the graphics driver's cache settings
//             it was started with ("cache dir=<folder> max=<size>") and "drawn" once a
//             frame of it is on screen, then close
#include "foundation/host.h"
#include "foundation/method_channel.h"
#include "platform/desktop/quit_signals.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>
#include <stdexcept>

namespace {

void note(const QString &line) {
    QFile file(qEnvironmentVariable("QM_FAKE_APP_LOG"));
    if (file.fileName().isEmpty() || !file.open(QIODevice::Append | QIODevice::Text))
        return;
    file.write(QByteArray::number(QCoreApplication::applicationPid()) + ' ' + line.toUtf8() + '\n');
}

const QEvent::Type kThrowStd = static_cast<QEvent::Type>(QEvent::User + 1);
const QEvent::Type kThrowOther = static_cast<QEvent::Type>(QEvent::User + 2);
const QEvent::Type kAfter = static_cast<QEvent::Type>(QEvent::User + 3);

class Thrower : public QObject {
public:
    Thrower(qm::Messenger *messenger, QQuickWindow *window, QObject *parent)
        : QObject(parent), m_messenger(messenger), m_window(window) {}

protected:
    bool event(QEvent *e) override {
        if (e->type() == kThrowStd)
            throw std::runtime_error("event handler failed");
        if (e->type() == kThrowOther)
            throw 42;
        if (e->type() == kAfter) {
            note(QStringLiteral("events survived"));
            const qm::MethodResult a = m_messenger->invoke(QStringLiteral("fake/throw"), {QStringLiteral("std"), {}});
            note(QStringLiteral("channel std reply %1 %2").arg(a.errorCode(), a.errorMessage()));
            const qm::MethodResult b = m_messenger->invoke(QStringLiteral("fake/throw"), {QStringLiteral("other"), {}});
            note(QStringLiteral("channel other reply %1").arg(b.errorCode()));
            m_window->close();
            return true;
        }
        return QObject::event(e);
    }

private:
    qm::Messenger *m_messenger;
    QQuickWindow *m_window;
};

} // namespace

extern "C" Q_DECL_EXPORT bool quillmere_app_start(qm::HostContext *context) {
    const QString mode = qEnvironmentVariable("QM_FAKE_APP_MODE");
    note(QStringLiteral("start args=[%1] data=%2 visible=%3")
             .arg(context->arguments.join(QLatin1Char('|')), context->dataDir)
             .arg(context->window->isVisible() ? 1 : 0));
    if (mode == QLatin1String("fail"))
        return false;

    QQuickWindow *window = context->window;
    QObject::connect(window, &QWindow::visibleChanged, window,
                     [](bool visible) { note(QStringLiteral("visible %1").arg(visible ? 1 : 0)); });
    QObject::connect(window, &QWindow::windowStateChanged, window,
                     [](Qt::WindowState state) { note(QStringLiteral("state %1").arg(int(state))); });
    QObject::connect(window, &QWindow::activeChanged, window,
                     [window] { note(QStringLiteral("active %1").arg(window->isActive() ? 1 : 0)); });
    if (mode == QLatin1String("noroot"))
        return true;
    if (mode == QLatin1String("draw")) {
        note(QStringLiteral("cache dir=%1 max=%2")
                 .arg(qEnvironmentVariable("MESA_SHADER_CACHE_DIR"),
                      qEnvironmentVariable("MESA_SHADER_CACHE_MAX_SIZE")));
        QQmlComponent scene(context->engine);
        scene.setData(
            QByteArrayLiteral("import QtQuick\n"
                              "Rectangle { anchors.fill: parent; color: \"#08111D\"\n"
                              "  Rectangle { x: 20; y: 20; width: 200; height: 60; radius: 12; antialiasing: true\n"
                              "    gradient: Gradient { GradientStop { position: 0; color: \"#3355aa\" }\n"
                              "                         GradientStop { position: 1; color: \"#aa5533\" } } }\n"
                              "  Rectangle { x: 240; y: 20; width: 60; height: 60; radius: 30; opacity: 0.6;\n"
                              "    border.width: 2; border.color: \"white\" }\n"
                              "  Text { x: 20; y: 100; text: \"Ready when you are\"; color: \"white\" } }\n"),
            QUrl());
        auto *root = qobject_cast<QQuickItem *>(scene.create());
        if (!root) {
            note(QStringLiteral("scene failed: %1").arg(scene.errorString()));
            return false;
        }
        root->setParent(window);
        root->setParentItem(window->contentItem());
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [window] {
            static bool drawn = false;
            if (drawn || !window->isVisible())
                return;
            drawn = true;
            note(QStringLiteral("drawn"));
            QMetaObject::invokeMethod(window, &QWindow::close, Qt::QueuedConnection);
        });
        return true;
    }
    if (mode == QLatin1String("holdquit"))
        qm::platform::QuitSignals::instance().setQuitHandler([] { note(QStringLiteral("quit asked")); });
    if (mode == QLatin1String("quit")) {
        qm::platform::QuitSignals::instance().setQuitHandler([window] {
            note(QStringLiteral("quit asked"));
            window->close();
        });
    }

    auto *root = new QQuickItem;
    root->setParent(window);
    root->setParentItem(window->contentItem());

    auto shown = std::make_shared<bool>(false);
    QObject::connect(window, &QWindow::visibleChanged, window, [=](bool visible) {
        if (!visible || *shown)
            return; // only the first showing
        *shown = true;
        if (mode == QLatin1String("minimize")) {
            window->showMinimized();
        } else if (mode == QLatin1String("close")) {
            QMetaObject::invokeMethod(window, &QWindow::close, Qt::QueuedConnection);
        } else if (mode == QLatin1String("destroy")) {
            window->deleteLater();
        } else if (mode == QLatin1String("links")) {
            context->messenger->setHandler(QString::fromLatin1(qm::kAppLinksChannel), [](const qm::MethodCall &call) {
                note(QStringLiteral("link %1 %2").arg(call.method, call.argument.toString()));
                return qm::MethodResult::success(true);
            });
        } else if (mode == QLatin1String("throw")) {
            context->messenger->setHandler(QStringLiteral("fake/throw"),
                                           [](const qm::MethodCall &call) -> qm::MethodResult {
                                               if (call.method == QLatin1String("std"))
                                                   throw std::runtime_error("channel handler failed");
                                               throw 7;
                                           });
            auto *thrower = new Thrower(context->messenger, window, window);
            QCoreApplication::postEvent(thrower, new QEvent(kThrowStd));
            QCoreApplication::postEvent(thrower, new QEvent(kThrowOther));
            QCoreApplication::postEvent(thrower, new QEvent(kAfter));
        }
    });
    return true;
}
