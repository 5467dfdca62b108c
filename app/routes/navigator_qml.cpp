#include "routes/navigator_qml.h"

#include "core/screen_requests.h"
#include "routes/app_bindings.h"
#include "routes/app_navigator.h"
#include "routes/pages_over_sheets.h"

namespace qm {

NavigatorQml::NavigatorQml(QObject *parent) : QObject(parent) {
    connect(&AppNavigator::instance(), &AppNavigator::pagesChanged, this, &NavigatorQml::pagesChanged);
}

// While a page over the sheets is on top, the screens navigate among those pages: what
// they open shows above them, and going back closes the top one.

void NavigatorQml::push(const QString &screen, const QVariantMap &arguments, bool runBindings, bool animated) {
    if (PagesOverSheets::topPage()) {
        if (runBindings)
            AppBindings::dependencies();
        if (PagesOverSheets::openScreen(screen, arguments))
            return;
    }
    AppNavigator::instance().pushScreen(screen, screen, arguments, runBindings, animated);
}

void NavigatorQml::pushNamed(const QString &name, const QString &screen, const QVariantMap &arguments) {
    if (PagesOverSheets::topPage() && PagesOverSheets::openScreen(screen, arguments, name))
        return;
    AppNavigator::instance().pushScreen(name, screen, arguments, false);
}

void NavigatorQml::offAll(const QString &screen, const QVariantMap &arguments) {
    PagesOverSheets::closeAll();
    AppNavigator::instance().offAll(screen, arguments);
}

void NavigatorQml::offAllHome(const QVariantMap &arguments) {
    PagesOverSheets::closeAll();
    AppNavigator::instance().offAll(screens::homeScreen(), arguments);
}

void NavigatorQml::replaceTop(const QString &screen, const QVariantMap &arguments, bool runBindings, bool animated) {
    if (DialogRoute *top = PagesOverSheets::topPage()) {
        if (runBindings)
            AppBindings::dependencies();
        if (PagesOverSheets::openScreen(screen, arguments)) {
            top->close();
            return;
        }
    }
    AppNavigator::instance().replaceTop(screen, arguments, runBindings, animated);
}

bool NavigatorQml::back() { return PagesOverSheets::closeTop() || AppNavigator::instance().back(); }

bool NavigatorQml::canGoBack() const {
    return PagesOverSheets::topPage() != nullptr || AppNavigator::instance().canGoBack();
}

int NavigatorQml::depth() const { return AppNavigator::instance().depth(); }

QString NavigatorQml::topScreen() const {
    return AppNavigator::instance().currentPage().value(QStringLiteral("screen")).toString();
}

QString NavigatorQml::viewFor(const QString &screen) const { return AppNavigator::screenView(screen); }

} // namespace qm
