#include "core/host.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

extern "C" Q_DECL_EXPORT bool quillmere_app_start(qm::HostContext *context) {
    if (!context || !context->engine || !context->window)
        return false;
    QQmlComponent component(context->engine, QUrl(QStringLiteral("qrc:/qm/Main.qml")));
    auto *root = qobject_cast<QQuickItem *>(component.create());
    if (!root)
        return false;
    root->setParentItem(context->window->contentItem());
    root->setParent(context->window);
    QObject::connect(context->window->contentItem(), &QQuickItem::widthChanged, root,
                     [root, item = context->window->contentItem()] { root->setWidth(item->width()); });
    QObject::connect(context->window->contentItem(), &QQuickItem::heightChanged, root,
                     [root, item = context->window->contentItem()] { root->setHeight(item->height()); });
    root->setSize(context->window->contentItem()->size());
    return true;
}
