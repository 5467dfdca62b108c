#pragma once
// Opening one approval sheet: its QML view over the window, with the C++ controller
// the view binds to. The route owns the controller from then on, so the controller goes
// when the sheet closes; work still under way checks that it is still there.

#include "widgets/dialogs/dialog_host.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

namespace qm {

class SheetRoute {
public:
    // The place to show on: the given one while it is on a window, else the root
    // navigator's; nullptr when there is neither.
    static QQuickItem *placeFor(QQuickItem *place);
    // Shows the view (a path under app/) with the property "controller" set to the
    // controller and the extra properties. The controller is deleted when it cannot be
    // shown (nullptr comes back) or when the sheet closes.
    static DialogRoute *open(QQuickItem *place, const QString &viewPath, QObject *controller,
                             const QVariantMap &extra = {});
    // The same for a controller that keeps its route (`setRoute`), told it once shown.
    template <class Controller>
    static DialogRoute *openFor(QQuickItem *place, const QString &viewPath, Controller *controller) {
        DialogRoute *route = open(place, viewPath, controller);
        if (route)
            controller->setRoute(route);
        return route;
    }
    // Completes when the route closes (at once for none).
    static QCoro::Task<void> closed(QPointer<DialogRoute> route);
};

} // namespace qm
