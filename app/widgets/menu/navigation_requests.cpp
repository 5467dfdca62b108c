#include "widgets/menu/navigation_requests.h"

#include "foundation/diagnostics.h"
#include "foundation/services.h"

#include <QQmlEngine>

namespace qm {

NavigationRequests &NavigationRequests::instance() {
    return StaticService<NavigationRequests>::instance([] { return new NavigationRequests(); });
}

NavigationRequests *NavigationRequests::create(QQmlEngine *, QJSEngine *) {
    NavigationRequests *requests = &instance();
    QQmlEngine::setObjectOwnership(requests, QQmlEngine::CppOwnership);
    return requests;
}

void NavigationRequests::request(const QString &route) {
    log::debug(QStringLiteral("nav"), QStringLiteral("navigation requested: ") + route);
    Q_EMIT requested(route);
}

} // namespace qm
