#pragma once
// A root navigator for tests: every navigation is kept and accepted; the drawer and
// the browsers say yes.

#include "services/app_links/link_navigator.h"

#include <QList>
#include <QUrl>

namespace qm::test {

class RecordingLinkNavigator final : public LinkNavigator {
public:
    QList<NavigationRequest> requests;
    bool isReady() const override { return true; }
    bool navigate(const NavigationRequest &request) override {
        requests.append(request);
        return true;
    }
    bool showAssistantDrawer() override { return true; }
    bool openExternal(const QUrl &) override { return true; }
    bool openInAppBrowser(const QUrl &) override { return true; }
};

} // namespace qm::test
