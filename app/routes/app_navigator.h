#pragma once
// The root navigator: the stack of pages the root view shows. Services that must
// navigate outside a screen reach it through AppNavigator::instance().
//
// A page is a map {"name", "screen", "arguments", "transition"}: a named route of
// AppRoutes, or a screen opened directly (the sign-in screen, the first-time flow).
// "transition" is "fade" (the 190 ms fade-in) or "none" (the splash opens its
// destination at once). Each page owns an object that route-owned services are
// registered against (Services::putOwned); they go when the page goes. The view of a
// screen is the QML file screenView() names; screens without one show a plain page
// that names them.

#include "services/app_links/link_navigator.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace qm {

class AppNavigator : public QObject {
    Q_OBJECT
    // Known to QML by type so that the root view can declare its navigator property
    // as one; the one navigator is made here, never in QML.
    QML_ELEMENT
    QML_UNCREATABLE("The root navigator is made by the application.")
    Q_PROPERTY(QVariantList pages READ pages NOTIFY pagesChanged)
    Q_PROPERTY(QVariantMap currentPage READ currentPage NOTIFY pagesChanged)
    Q_PROPERTY(int transitionMs READ transitionMs CONSTANT)
    Q_PROPERTY(int depth READ depth NOTIFY pagesChanged)
public:
    enum class Transition { Fade, None };

    explicit AppNavigator(QObject *parent = nullptr);
    ~AppNavigator() override;

    static AppNavigator &instance();

    // Opens a named route on top; false (and nothing happens) for a name outside the
    // route table. The route's own binding runs for the new page.
    Q_INVOKABLE bool toNamed(const QString &path, const QVariantMap &arguments = {});
    // Replaces the whole stack with one screen; with runBindings the start-up
    // bindings run first (AppBindings).
    void offAllToScreen(const QString &screen, bool runBindings, Transition transition = Transition::Fade,
                        const QVariantMap &arguments = {});
    // The same for QML: the bindings run, with the fade-in.
    Q_INVOKABLE void offAll(const QString &screen, const QVariantMap &arguments = {}) {
        offAllToScreen(screen, true, Transition::Fade, arguments);
    }
    // Pushes a screen under a name of its own (the first-run questions are pushed as
    // "/onboarding-question-<step>"); with runBindings the start-up bindings run first.
    // It fades in unless animated is false.
    Q_INVOKABLE void pushScreen(const QString &name, const QString &screen, const QVariantMap &arguments = {},
                                bool runBindings = false, bool animated = true);
    // Replaces the top page with a screen (the rest of the stack stays); it fades in
    // unless animated is false.
    Q_INVOKABLE void replaceTop(const QString &screen, const QVariantMap &arguments = {}, bool runBindings = false,
                                bool animated = true);
    // Whether there is a page to go back to.
    Q_INVOKABLE bool canGoBack() const { return m_pages.size() > 1; }
    // The QML file (under app/) that shows a screen; empty for a screen without a
    // view of its own yet.
    Q_INVOKABLE static QString screenView(const QString &screen);
    // Asks the view to make the page of a screen that will replace every page at once
    // (open(request) with no transition), so that opening it shows a page already made
    // (the start-up bindings run first, as they do for that opening).
    void prepare(const QString &screen);
    // Replaces the whole stack with one page (the first screen).
    void setRoot(const QString &name, const QString &screen, const QVariantMap &arguments = {});
    // Opens a named route or, for a target that is not a path, a screen by name; with
    // replaceAll the whole stack is replaced. False for an unknown route.
    bool open(const QString &target, const QVariantMap &arguments, bool replaceAll);
    // Opens what a navigation request asks: a screen that replaces every page gets the
    // start-up bindings first and opens with the request's transition (none for the
    // splash's destinations, else a fade); anything else as open() does.
    bool open(const NavigationRequest &request);
    // Removes the top page; false when only one is left.
    Q_INVOKABLE bool back();
    // The agent chat page on top (a new conversation), unless it already shows. The
    // shared controls' "agent_chat" and "agent_dock" requests lead here.
    static constexpr const char *kAgentChatScreen = "AgentChatPage";
    void openAgentChat();
    // "My Avatars", which the shared controls' "avatars" request opens on top.
    static constexpr const char *kAvatarsScreen = "AvatarsView";

    QVariantList pages() const;
    QVariantMap currentPage() const;
    QVariantMap currentArguments() const;
    int depth() const { return static_cast<int>(m_pages.size()); }
    int transitionMs() const;
    // The object the current page owns (route-owned services hang on it).
    QObject *currentPageOwner() const;

Q_SIGNALS:
    void pagesChanged();
    // What the view does: push one page, replace the whole stack, pop one page.
    void pushed(const QVariantMap &page);
    void replacedAll(const QVariantMap &page);
    void replacedTop(const QVariantMap &page);
    void popped();
    // Make this page now, hidden, and show it when a replacement of every page by the
    // same screen, arguments and transition comes.
    void prepareRequested(const QVariantMap &page);

private:
    struct Page {
        QVariantMap record;
        std::unique_ptr<QObject> owner;
    };
    QVariantMap push(const QString &name, const QString &screen, const QVariantMap &arguments,
                     Transition transition = Transition::Fade);
    void clearPages();
    std::vector<Page> m_pages;
};

} // namespace qm
