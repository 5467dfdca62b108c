#pragma once
// Start-up side of app links.
//
// AppLinkHandler::initialize() (awaited once at start-up, never fails) starts the
// app-link service (which routes the link that launched the program), then listens
// for links that reach the running program and routes each of them.
//
// A received link is routed exactly once: the repeat guard of AppLinkService drops a
// link already routed in the last 5 s, and each link goes to one routing table only
// (see AppLinkService::receive).
//
// WidgetDeepLinkChannel carries deep links from widgets outside the application; the
// desktop has no such widgets, so its start completes at once.

#include <QObject>
#include <QUrl>

#include <qcoro/qcorotask.h>

namespace qm {

class AppLinkHandler : public QObject {
    Q_OBJECT
public:
    static AppLinkHandler &instance();

    // Awaits AppLinkService::initAppLinks, then listens. Logs
    // "App link handler initialized"; a failure is logged and start-up goes on.
    static QCoro::Task<void> initialize();
    bool isListening() const { return m_listening; }

    // Routes one link by the handler's table (the own scheme's host counts as the
    // first segment). Never throws.
    static QCoro::Task<void> handleAppLink(QUrl link);

    static void resetForTests();

private:
    AppLinkHandler() = default;
    bool m_listening = false;
};

class WidgetDeepLinkChannel {
public:
    static QCoro::Task<void> start();
    static bool isStarted();
};

} // namespace qm
