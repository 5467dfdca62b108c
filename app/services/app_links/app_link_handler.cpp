#include "services/app_links/app_link_handler.h"

#include "core/log_redaction.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "services/app_links/app_link_service.h"
#include "services/app_links/link_routing.h"

namespace qm {

namespace {

bool g_widgetChannelStarted = false;

} // namespace

AppLinkHandler &AppLinkHandler::instance() {
    return StaticService<AppLinkHandler>::instance([] { return new AppLinkHandler(); });
}

void AppLinkHandler::resetForTests() {
    StaticService<AppLinkHandler>::resetInstanceForTests();
    g_widgetChannelStarted = false;
}

QCoro::Task<void> AppLinkHandler::initialize() {
    try {
        spawn(AppLinkService::registerSchemeHandler());
        co_await AppLinkService::instance().initAppLinks();
        // From here on, links that reach the running program are routed through the
        // handler's table when it knows them (AppLinkService::route).
        instance().m_listening = true;
        log::print(QString::fromUtf8("App link handler initialized"));
    } catch (...) {
        log::print(QString::fromUtf8("Error initializing app link handler: ") +
                   log::describe(std::current_exception()));
    }
}

QCoro::Task<void> AppLinkHandler::handleAppLink(QUrl link) {
    try {
        log::print(QString::fromUtf8("Handling app link: ") + addressForLog(link));
        const LinkAction action = decideByHandlerTable(link);
        if (action.kind == LinkActionKind::None && linkRouteSegments(link).isEmpty())
            co_return;
        co_await AppLinkService::waitForInterface();
        co_await AppLinkService::instance().perform(action, link, true);
    } catch (...) {
        log::print(QString::fromUtf8("Error handling app link: ") + log::describe(std::current_exception()));
    }
}

QCoro::Task<void> WidgetDeepLinkChannel::start() {
    // No widgets outside the application on the desktop.
    g_widgetChannelStarted = true;
    co_return;
}

bool WidgetDeepLinkChannel::isStarted() { return g_widgetChannelStarted; }

} // namespace qm
