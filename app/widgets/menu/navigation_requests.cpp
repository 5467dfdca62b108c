#include "widgets/menu/navigation_requests.h"

#include "foundation/diagnostics.h"

#include <QQmlEngine>

namespace qm {

NavigationRequests &NavigationRequests::instance() {
    static NavigationRequests *requests = new NavigationRequests;
    return *requests;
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
