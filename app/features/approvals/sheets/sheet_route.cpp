#include "features/approvals/sheets/sheet_route.h"

#include <QQmlEngine>
#include <QQuickWindow>

namespace qm {

QQuickItem *SheetRoute::placeFor(QQuickItem *place) {
    if (place && place->window())
        return place;
    QQuickItem *navigator = DialogHost::instance().navigatorPlace();
    return navigator && navigator->window() ? navigator : nullptr;
}

DialogRoute *SheetRoute::open(QQuickItem *place, const QString &viewPath, QObject *controller,
                              const QVariantMap &extra) {
    QVariantMap properties = extra;
    if (controller) {
        QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
        properties.insert(QStringLiteral("controller"), QVariant::fromValue(controller));
    }
    QQuickItem *shownOn = placeFor(place);
    DialogRoute *route = shownOn ? DialogHost::instance().open(shownOn, viewPath, properties) : nullptr;
    if (!route) {
        delete controller;
        return nullptr;
    }
    if (controller)
        controller->setParent(route);
    return route;
}

QCoro::Task<void> SheetRoute::closed(QPointer<DialogRoute> route) {
    if (!route)
        co_return;
    QCoro::Task<QVariant> result = route->result();
    co_await std::move(result);
}

} // namespace qm
