#pragma once
// App links open their screens through the root navigator. While the desktop frame is
// up, the journal screen of a link is the frame's journal page and the agent chat of
// the "assistant" and "chat" links is its agent page; the frame stays where it is.
// "Ask anything" opens the agent chat as a page over whatever shows, frame or not.

#include "services/app_links/link_navigator.h"

namespace qm {

class RootLinkNavigator final : public LinkNavigator {
public:
    bool isReady() const override;
    bool navigate(const NavigationRequest &request) override;
    void prepare(const QString &screen) override;
    // Shows the agent page of the desktop frame; false when the frame is not up.
    bool showAssistantDrawer() override;
    // The agent chat page over the current page (the chat's controller registered for
    // the process when none is), unless it already shows; false before any page.
    bool openAgentDrawer() override;
    bool openExternal(const QUrl &link) override;
    bool openInAppBrowser(const QUrl &link) override;
};

} // namespace qm
