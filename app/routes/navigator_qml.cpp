#include "routes/navigator_qml.h"

#include "core/screen_requests.h"
#include "routes/app_navigator.h"

namespace qm {

NavigatorQml::NavigatorQml(QObject *parent) : QObject(parent) {
    connect(&AppNavigator::instance(), &AppNavigator::pagesChanged, this, &NavigatorQml::pagesChanged);
}

void NavigatorQml::push(const QString &screen, const QVariantMap &arguments, bool runBindings, bool animated) {
    AppNavigator::instance().pushScreen(screen, screen, arguments, runBindings, animated);
}

void NavigatorQml::pushNamed(const QString &name, const QString &screen, const QVariantMap &arguments) {
    AppNavigator::instance().pushScreen(name, screen, arguments, false);
}

void NavigatorQml::offAll(const QString &screen, const QVariantMap &arguments) {
    AppNavigator::instance().offAll(screen, arguments);
}

void NavigatorQml::offAllHome(const QVariantMap &arguments) {
    AppNavigator::instance().offAll(screens::homeScreen(), arguments);
}

void NavigatorQml::replaceTop(const QString &screen, const QVariantMap &arguments, bool runBindings, bool animated) {
    AppNavigator::instance().replaceTop(screen, arguments, runBindings, animated);
}

bool NavigatorQml::back() { return AppNavigator::instance().back(); }

bool NavigatorQml::canGoBack() const { return AppNavigator::instance().canGoBack(); }

int NavigatorQml::depth() const { return AppNavigator::instance().depth(); }

QString NavigatorQml::topScreen() const {
    return AppNavigator::instance().currentPage().value(QStringLiteral("screen")).toString();
}

QString NavigatorQml::viewFor(const QString &screen) const { return AppNavigator::screenView(screen); }

} // namespace qm
