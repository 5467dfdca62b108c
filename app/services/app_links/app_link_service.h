#pragma once
// Receives the links that open the application, routes each one once and makes the
// share links of the product's website.
//
// Links arrive from the command line of the program (the launch link) and, while the
// program runs, from a later start of the program (forwarded by the running copy) or
// from inside the application (openFromApp). Every received link:
//  1. is logged ("App link received: ...");
//  2. is dropped when the same text was routed less than 5 s ago (repeat guard);
//  3. is announced on linkReceived (the broadcast stream of received links);
//  4. is taken by the interceptor when one is installed and wants it (the sign-in's
//     mail links), else routed by exactly one table: the handler's table when the
//     handler listens and its table has a route for the link, else the service table.
// The launch link arrives before the handler listens and is routed by the service
// table.

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "foundation/host.h"
#include "services/app_links/link_navigator.h"
#include "services/app_links/link_routing.h"

namespace qm {

class Messenger;

class AppLinkService : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kRepeatWindowUs = 5'000'000;
    static constexpr int kReadyTries = 20;
    static constexpr qint64 kReadyRetryMs = 200;
    // The method channel on which the running copy hands over links of later starts:
    // method "openLink" with the link text.
    static constexpr const char *kChannelName = kAppLinksChannel;

    static AppLinkService &instance();
    static void resetForTests();

    // The program's arguments: the first that is a link of the own scheme or of the
    // website is the launch link.
    void setLaunchArguments(const QStringList &arguments);
    std::optional<QUrl> launchLink() const { return m_launchLink; }
    static std::optional<QUrl> findLaunchLink(const QStringList &arguments);

    // Starts receiving: routes the launch link (once per process).
    QCoro::Task<void> initAppLinks();

    // A link from outside the application (a later start of the program).
    void receive(const QUrl &link);
    // Links of later starts handed over by the running program on kChannelName
    // (method "openLink", the link text). Only links of the own scheme or of the
    // website are taken; anything else is refused with "bad_args".
    void listenForForwardedLinks(Messenger &messenger);
    static bool isAcceptedLink(const QUrl &link);

    // Registers this program as the handler of the own scheme (a desktop entry);
    // runs on a worker, never fails.
    static QCoro::Task<void> registerSchemeHandler();
    // A link opened from inside the application: forgets the repeat guard first.
    void openFromApp(const QUrl &link);

    // Takes links before the routing tables: true when it handled the link (the
    // sign-in installs one for the links of its mails). nullptr removes it.
    // It belongs to the process, not to one instance of the service.
    using LinkInterceptor = std::function<bool(const QUrl &link)>;
    static void setInterceptor(LinkInterceptor interceptor);

    // The navigator of the root (not owned); nullptr removes it.
    void setNavigator(LinkNavigator *navigator) { m_navigator = navigator; }
    LinkNavigator *navigator() const { return m_navigator; }

    // Waits until the navigator has a mounted page: up to 20 tries 200 ms apart, then
    // goes on anyway.
    static QCoro::Task<void> waitForInterface();

    // Routes by the service table (the actions run in the background).
    QCoro::Task<void> processByServiceTable(QUrl link);

    // Share links: https://<website host>/<kind>/<encoded id> (the website's port kept
    // when its address names one, as a local website does).
    static QString createProfileLink(const QString &id);
    static QString createVideoLink(const QString &id);
    static QString createFeedPostLink(const QString &id);
    static QString createScenarioLink(const QString &id);
    static QString createCharacterLink(const QString &id);
    static QString createMusicLink(const QString &id);

    // The page of a feed post or journal entry by id, as a link opens it: the feed's
    // video player for a post with a video, else the post's page, with the post under
    // "post". None (and "Journal entry not found: <id>" logged) when there is no such
    // post to show.
    static QCoro::Task<std::optional<NavigationRequest>> journalDetailPage(QString id);

    // Runs one decided action (both tables share the opening of items).
    QCoro::Task<void> perform(LinkAction action, QUrl link, bool fromHandler);

Q_SIGNALS:
    // The broadcast stream of received links (after the repeat guard).
    void linkReceived(const QUrl &link);
    // One link was given to a table: "service" or "handler".
    void linkRouted(const QUrl &link, const QString &table);

private:
    AppLinkService() = default;
    bool passesRepeatGuard(const QUrl &link);
    void route(const QUrl &link);

    LinkNavigator *m_navigator = nullptr;
    std::optional<QUrl> m_launchLink;
    bool m_launchLinkDone = false;
    QString m_lastLink;
    qint64 m_lastLinkUs = 0;
    bool m_hasLast = false;
};

// The share link of a music track.
class DeepLinkService {
public:
    static QString createMusicLink(const QString &id) { return AppLinkService::createMusicLink(id); }
};

} // namespace qm
