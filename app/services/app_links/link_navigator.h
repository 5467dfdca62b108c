#pragma once
// The seam between link routing and the root navigator. The root of the interface
// installs its navigator with AppLinkService::setNavigator(); without one, links are
// decided and logged but nothing opens.

#include <QString>
#include <QUrl>
#include <QVariantMap>

namespace qm {

struct NavigationRequest {
    enum class Mode {
        Push,       // on top of the current page
        ReplaceAll, // the whole navigation stack is replaced
    };
    enum class Transition {
        Default,
        None,
        Fade,    // fade-in
        Fade190, // fade-in of 190 ms
    };

    // A named route of the route table ("/music-library", "/character/abc", ...) or
    // the name of a screen that has no route ("ReelsFeedScreen", "ProfileScreen",
    // "JournalEntryDetailView", "FeedVideoPlayerScreen", "JournalView",
    // "WhileYouSleptScreen").
    QString target;
    QVariantMap arguments;
    Mode mode = Mode::Push;
    Transition transition = Transition::Default;

    bool operator==(const NavigationRequest &) const = default;
};

class LinkNavigator {
public:
    virtual ~LinkNavigator() = default;
    // The root navigator has a mounted page.
    virtual bool isReady() const = 0;
    // Returns false when the target cannot be shown.
    virtual bool navigate(const NavigationRequest &request) = 0;
    // Makes the page of a screen ahead of a navigation that replaces every page with it
    // at once (the splash, while it waits out its minimum time): that navigation then
    // shows the page already made. Nothing happens where the navigator cannot.
    virtual void prepare(const QString &screen) { Q_UNUSED(screen); }
    // Opens the agent chat drawer over the root page; false when there is none.
    virtual bool showAssistantDrawer() = 0;
    // The person's own ask ("Ask anything" of the chat start page): the agent chat
    // opened over the page on show, whichever frame holds it, and only one at a time;
    // false when there is no page to open it over.
    virtual bool openAgentDrawer() { return showAssistantDrawer(); }
    // Returns whether a browser accepted the link.
    virtual bool openExternal(const QUrl &link) = 0;
    virtual bool openInAppBrowser(const QUrl &link) = 0;
};

} // namespace qm
