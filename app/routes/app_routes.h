#pragma once
// The application's named routes. Screens open a screen by its route name; the
// navigator (shell/app_navigator.h) looks the name up here. Every route opens with
// the default transition, a 190 ms linear fade-in. A name outside the table opens
// nothing.

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace qm {

struct AppRoute {
    QString name;               // "/splash", "/character/:id" ...
    QString screen;             // the screen the route builds ("SplashView", "StoryScreen" ...)
    QString binding;            // the route's own binding ("RecordingsBinding"), or empty
    QVariantMap fixedArguments; // arguments the route always hands its screen
};

struct RouteMatch {
    AppRoute route;
    // The route's fixed arguments, the path parameters (percent-decoded) and the
    // caller's arguments.
    QVariantMap arguments;
};

class AppRoutes {
public:
    static constexpr int kTransitionMs = 190;

    // The 13 routes, in order.
    static const QList<AppRoute> &getPages();
    // The route a path opens ("/character/Ann%20Lee" -> "/character/:id" with the id
    // "Ann Lee"; a query part is ignored), or nullopt.
    static std::optional<RouteMatch> match(const QString &path, const QVariantMap &arguments = {});
};

} // namespace qm
