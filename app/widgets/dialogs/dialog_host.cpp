#include "widgets/dialogs/dialog_host.h"

#include "core/qml_module.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"

#include <QAccessible>
#include <QJSEngine>
#include <QJSValue>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>

namespace qm {

namespace {

// Dialog layers sit above every page and the toast overlay's content.
constexpr qreal kBaseZ = 100000;

} // namespace

DialogRoute::DialogRoute(QQuickItem *item, QObject *parent) : QObject(parent), m_item(item) {}

DialogRoute::~DialogRoute() {
    // A route that disappears without being closed yields nothing.
    m_result.complete(QVariant());
    if (m_item)
        m_item->deleteLater();
}

bool DialogRoute::close(const QVariant &result) {
    if (!m_open)
        return false;
    m_open = false;
    if (m_item) {
        // Off the window at once; the item itself goes on the next loop turn.
        m_item->setVisible(false);
        m_item->setParentItem(nullptr);
        m_item->deleteLater();
        m_item = nullptr;
    }
    // A JavaScript value from QML arrives wrapped; keep plain values.
    QVariant value = result;
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        value = value.value<QJSValue>().toVariant();
    Q_EMIT closed(value);
    m_result.complete(value);
    deleteLater();
    return true;
}

void DialogRoute::press(const QString &choice) {
    if (m_open)
        Q_EMIT pressed(choice);
}

DialogHost &DialogHost::instance() {
    return StaticService<DialogHost>::instance([] { return new DialogHost(); });
}

DialogHost *DialogHost::create(QQmlEngine *, QJSEngine *) {
    DialogHost *self = &instance();
    QJSEngine::setObjectOwnership(self, QJSEngine::CppOwnership);
    return self;
}

void DialogHost::setNavigatorPlace(QQuickItem *place) { m_navigatorPlace = place; }

void DialogHost::clearNavigatorPlace(QQuickItem *place) {
    if (m_navigatorPlace == place)
        m_navigatorPlace = nullptr;
}

DialogRoute *DialogHost::open(QQuickItem *place, const QString &viewPath, const QVariantMap &properties) {
    if (!place || !place->window())
        return nullptr;
    QQmlEngine *engine = qmlEngine(place);
    if (!engine) {
        log::debug(QStringLiteral("dialogs"), QStringLiteral("no QML engine for the place of ") + viewPath);
        return nullptr;
    }
    QQmlComponent component(engine, qmlFileUrl(viewPath));
    if (component.isError()) {
        log::print(log::tagged(QStringLiteral("dialogs"), component.errorString()));
        return nullptr;
    }
    QQuickItem *layer = place->window()->contentItem();
    QObject *object = component.createWithInitialProperties(properties, engine->rootContext());
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item) {
        log::print(log::tagged(QStringLiteral("dialogs"), component.errorString()));
        delete object;
        return nullptr;
    }
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    auto *route = new DialogRoute(item, this);
    QQmlEngine::setObjectOwnership(route, QQmlEngine::CppOwnership);
    item->setParentItem(layer);
    item->setZ(kBaseZ + m_routes.size());
    item->setProperty("route", QVariant::fromValue(route));
    item->forceActiveFocus();
    // A screen reader learns of the dialog as of a window's new content.
    QAccessibleEvent shown(item, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
    m_routes.append(route);
    connect(route, &DialogRoute::closed, this, [this, route] { forget(route); });
    connect(route, &QObject::destroyed, this, [this, route] { forget(route); });
    Q_EMIT routesChanged();
    return route;
}

bool DialogHost::closeTopRoute(const QVariant &result) {
    DialogRoute *top = topRoute();
    return top ? top->close(result) : false;
}

bool DialogHost::maybeClose(DialogRoute *route, const QVariant &result) { return route && route->close(result); }

QList<DialogRoute *> DialogHost::routes() const {
    QList<DialogRoute *> out;
    for (const auto &route : m_routes)
        if (route && route->isOpen())
            out.append(route.data());
    return out;
}

DialogRoute *DialogHost::topRoute() const {
    const auto open = routes();
    return open.isEmpty() ? nullptr : open.last();
}

void DialogHost::forget(DialogRoute *route) {
    const auto before = m_routes.size();
    m_routes.removeIf([route](const QPointer<DialogRoute> &r) { return !r || r.data() == route; });
    if (m_routes.size() != before)
        Q_EMIT routesChanged();
}

void DialogHost::resetInstanceForTests() {
    DialogHost &self = instance();
    const auto open = self.routes();
    for (DialogRoute *route : open)
        route->close();
    self.m_routes.clear();
    self.m_navigatorPlace = nullptr;
}

} // namespace qm
