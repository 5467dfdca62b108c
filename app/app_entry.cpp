#include "app_entry.h"

#include "core/host.h"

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

extern "C" Q_DECL_EXPORT bool quillmere_app_start(qm::HostContext *context) {
    if (!context || !context->engine || !context->window)
        return false;
    qm::prepareQmlEngine(context->engine);
    QQmlComponent component(context->engine, qm::qmlFileUrl(QStringLiteral("shell/PlaceholderRoot.qml")));
    auto *root = qobject_cast<QQuickItem *>(component.create());
    if (!root)
        return false;
    QQuickItem *content = context->window->contentItem();
    root->setParentItem(content);
    root->setParent(context->window);
    QObject::connect(content, &QQuickItem::widthChanged, root, [root, content] { root->setWidth(content->width()); });
    QObject::connect(content, &QQuickItem::heightChanged, root, [root, content] { root->setHeight(content->height()); });
    root->setSize(content->size());
    return true;
}
