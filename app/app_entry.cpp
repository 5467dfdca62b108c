#include "app_entry.h"

#include "core/async.h"
#include "core/host.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"

#include <QPointer>

#include "core/diagnostics.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace qm {

QUrl qmlFileUrl(const QString &pathUnderApp) {
    return QUrl(QStringLiteral("qrc:/qt/qml/Quillmere/") + pathUnderApp);
}

void prepareQmlEngine(QQmlEngine *engine) { engine->addImportPath(QString::fromLatin1(kQmlImportPath)); }

} // namespace qm

namespace {

// Builds the root view into the window once the theme is loaded. The program shows
// the window when the root item has arrived.
QCoro::Task<void> startInterface(QQmlEngine *engine, QPointer<QQuickWindow> window) {
    auto &theme = qm::AppThemeService::instance();
    theme.useDesktopSystemTheme();
    co_await theme.init();
    qm::AppThemeService::registerForProcess();
    if (!window)
        co_return;
    QQmlComponent component(engine, qm::qmlFileUrl(QString::fromUtf8("shell/PlaceholderRoot.qml")));
    auto *root = qobject_cast<QQuickItem *>(component.create());
    if (!root) {
        qm::log::print(qm::log::tagged(QString::fromUtf8("app"), component.errorString()));
        co_return;
    }
    QQuickItem *content = window->contentItem();
    root->setParentItem(content);
    root->setParent(window.data());
    QObject::connect(content, &QQuickItem::widthChanged, root, [root, content] { root->setWidth(content->width()); });
    QObject::connect(content, &QQuickItem::heightChanged, root, [root, content] { root->setHeight(content->height()); });
    root->setSize(content->size());
}

} // namespace

extern "C" Q_DECL_EXPORT bool quillmere_app_start(qm::HostContext *context) {
    if (!context || !context->engine || !context->window)
        return false;
    qm::loadBundledFonts(context->dataDir);
    qm::prepareQmlEngine(context->engine);
    qm::spawn(startInterface(context->engine, QPointer<QQuickWindow>(context->window)));
    return true;
}
