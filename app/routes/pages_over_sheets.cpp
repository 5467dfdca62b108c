#include "routes/pages_over_sheets.h"

#include "features/recordings/recordings_binding.h"
#include "features/story/story_screen_controller.h"
#include "routes/app_routes.h"

namespace qm {

namespace {
constexpr const char *kPageMark = "pageOverSheet";

bool isPage(const DialogRoute *route) { return route && route->property(kPageMark).toBool(); }
} // namespace

DialogRoute *PagesOverSheets::openScreen(const QString &screen, const QVariantMap &arguments, const QString &name) {
    // A story page needs a usable character or scene id, as on the root navigator.
    if (screen == QLatin1String("StoryScreen") && !story::StoryScreenController::openingOf(arguments))
        return nullptr;
    DialogHost &host = DialogHost::instance();
    QQuickItem *place = nullptr;
    if (DialogRoute *top = host.topRoute(); top && top->item() && top->item()->window())
        place = top->item();
    else
        place = host.navigatorPlace();
    const QVariantMap record{{QStringLiteral("name"), name.isEmpty() ? screen : name},
                             {QStringLiteral("screen"), screen},
                             {QStringLiteral("arguments"), arguments},
                             {QStringLiteral("transition"), QStringLiteral("fade")}};
    DialogRoute *route = host.open(place, QString::fromLatin1(kView), {{QStringLiteral("page"), record}});
    if (route)
        route->setProperty(kPageMark, true);
    return route;
}

DialogRoute *PagesOverSheets::openNamed(const QString &path, const QVariantMap &arguments) {
    const auto match = AppRoutes::match(path, arguments);
    if (!match)
        return nullptr;
    // The route's own services belong to the page, as on the root navigator: made
    // before its view, gone with it.
    auto *owner = new QObject();
    owner->setObjectName(match->route.name);
    if (match->route.binding == QLatin1String("RecordingsBinding"))
        RecordingsBinding::dependencies(owner);
    DialogRoute *route = openScreen(match->route.screen, match->arguments, match->route.name);
    if (!route) {
        delete owner;
        return nullptr;
    }
    owner->setParent(route);
    return route;
}

DialogRoute *PagesOverSheets::topPage() {
    DialogRoute *top = DialogHost::instance().topRoute();
    return isPage(top) ? top : nullptr;
}

bool PagesOverSheets::closeTop() {
    DialogRoute *top = topPage();
    return top && top->close();
}

void PagesOverSheets::closeAll() {
    const auto open = DialogHost::instance().routes();
    for (DialogRoute *route : open)
        if (isPage(route))
            route->close();
}

} // namespace qm
