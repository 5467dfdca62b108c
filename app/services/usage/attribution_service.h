#pragma once
// Forwards the sign-up, the signed-in account's id and the application's opening to
// the outside reporting services (analytics and app events).
//
// The desktop program binds no outside reporting service, so initialize() fails
// (logged, non-fatal), the initialised flag stays clear and every later call does
// nothing. A binding can be installed with setBinding() before initialize().

#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm {

// The two outside clients as one seam.
class AttributionBinding {
public:
    virtual ~AttributionBinding() = default;
    // Set-up step: automatic app-event logging on, advertiser tracking off (identifier
    // collection left on), analytics collection on. Throws when a client fails.
    virtual void configure() = 0;
    virtual void setAnalyticsUserId(const QString &userId) = 0;
    virtual void setAppEventsUserId(const QString &userId) = 0;
    virtual void logAnalyticsAppOpen() = 0;
    virtual void logAppEventsCompletedRegistration(const QString &method) = 0;
    virtual void logAnalyticsSignUp(const QString &method) = 0;
};

class AttributionService {
public:
    // Safe to call more than once; a failure is logged and leaves the service inert.
    static QCoro::Task<void> initialize();
    static QCoro::Task<void> setUserId(QString userId);
    static QCoro::Task<void> logAppOpen();
    static QCoro::Task<void> logSignUp(QString method);

    static bool isInitialized();

    // Installs the outside clients (none on the desktop). Takes effect at the next
    // initialize() that has not yet succeeded.
    static void setBinding(std::shared_ptr<AttributionBinding> binding);
    static void resetForTests();
};

} // namespace qm
