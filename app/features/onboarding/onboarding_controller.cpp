#include "features/onboarding/onboarding_controller.h"

#include "foundation/services.h"

#include <QCoreApplication>
#include <QQmlEngine>

namespace qm {

OnboardingController::OnboardingController(QObject *parent) : QObject(parent) {
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

void OnboardingController::setCurrentPage(int page) {
    if (page < 0 || page >= kPageCount || page == m_currentPage)
        return;
    m_currentPage = page;
    Q_EMIT currentPageChanged();
}

QString OnboardingController::buttonKey() const {
    return m_currentPage == kPageCount - 1 ? QStringLiteral("get_started") : QStringLiteral("next");
}

bool OnboardingController::advance() {
    if (m_currentPage == kPageCount - 1)
        return true;
    setCurrentPage(m_currentPage + 1);
    return false;
}

OnboardingController *IntroQml::controller() const {
    auto &services = Services::instance();
    if (auto existing = services.tryFind<OnboardingController>())
        return existing.get();
    return services.put(std::make_shared<OnboardingController>()).get();
}

void IntroQml::release() const {
    // The closing view may still read the controller while it is torn down: it goes
    // on the next turn of the event loop.
    auto kept = Services::instance().tryFind<OnboardingController>();
    Services::instance().remove<OnboardingController>({}, true);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [kept] {}, Qt::QueuedConnection);
}

} // namespace qm
