#pragma once
// The permissions step of the first run: records that it was shown, and either
// switches on location sharing (Allow) or leaves it as it is (Not now), then enters
// the journal once. No screen of the desktop opens it today; it stays ready for one.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace qm {

class OnboardingPermissions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
public:
    using QObject::QObject;

    bool busy() const { return m_busy; }
    bool leaving() const { return m_leaving; }

    // The screen opened: "onboarding_permissions_shown_<uid>" and
    // "notifications_asked_in_step" are set (nothing without a signed-in person).
    Q_INVOKABLE static void markShown();
    Q_INVOKABLE void allow();
    Q_INVOKABLE void notNow();
    QCoro::Task<void> allowTask();
    QCoro::Task<void> notNowTask();

Q_SIGNALS:
    void changed();
    // Replace every page with the journal.
    void enterApp();

private:
    void enter();

    bool m_busy = false;
    bool m_leaving = false;
};

} // namespace qm
