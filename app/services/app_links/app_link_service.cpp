#include "services/app_links/app_link_service.h"

#include "core/api_client.h"
#include "core/log_redaction.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/method_channel.h"
#include "foundation/services.h"
#include "platform/desktop/app_icon.h"
#include "platform/desktop/application_entry.h"
#include "platform/desktop/url_scheme_handler.h"
#include "services/app_links/app_link_handler.h"
#include "services/app_links/main_tab_shell.h"
#include "services/app_links/music_play_link.h"
#include "services/characters/character_service.h"
#include "services/feed/journal_feed_lookup.h"
#include "services/reels/private_series_media.h"

#include <QCoreApplication>
#include <QFile>

#include <memory>

namespace qm {

namespace {

bool navigate(const NavigationRequest &request) {
    auto *navigator = AppLinkService::instance().navigator();
    return navigator && navigator->navigate(request);
}

NavigationRequest request(QString target, QVariantMap arguments, NavigationRequest::Mode mode,
                          NavigationRequest::Transition transition) {
    NavigationRequest r;
    r.target = std::move(target);
    r.arguments = std::move(arguments);
    r.mode = mode;
    r.transition = transition;
    return r;
}

// https://<website host>[:<port when the website address names one>]/<kind>/<id>.
QString shareLink(const char *kind, const QString &id) {
    const int port = QUrl(EnvConfig::publicWebsiteUrl()).port();
    const QString portPart = port > 0 ? QLatin1Char(':') + QString::number(port) : QString();
    return QStringLiteral("https://") + websiteHost() + portPart + QLatin1Char('/') + QString::fromUtf8(kind) +
           QLatin1Char('/') + encodeLinkComponent(id);
}

void deliverToDashboard(const QVariantMap &arguments) {
    if (MainTabShell::focusTab(QStringLiteral("dashboard"))) {
        MainTabShell::dashboardIntent().send(arguments);
        return;
    }
    navigate(request(QStringLiteral("/dashboard"), arguments, NavigationRequest::Mode::ReplaceAll,
                     NavigationRequest::Transition::Default));
}

QCoro::Task<void> openJournalPost(QString id, bool fromHandler) {
    try {
        auto finding = AppLinkService::journalDetailPage(id);
        const std::optional<NavigationRequest> page = co_await std::move(finding);
        if (page)
            navigate(*page);
    } catch (...) {
        log::print((fromHandler ? QString::fromUtf8("Error navigating to journal detail: ")
                                : QString::fromUtf8("Error navigating to journal: ")) +
                   log::describeCurrent());
    }
}

QCoro::Task<void> openReels(LinkAction action, bool fromHandler) {
    try {
        co_await AppLinkService::waitForInterface();
        // A video of a series whose media is private opens the series page instead.
        const SeriesOpen series = co_await openSeriesIfPrivate(QString::fromUtf8("videos"), action.id);
        if (series != SeriesOpen::notHandled) {
            if (series == SeriesOpen::failed)
                log::print(QString::fromUtf8("Could not open the series page of video ") + action.id);
            co_return;
        }
        if (fromHandler) {
            if (!navigate(request(action.route, action.arguments, NavigationRequest::Mode::Push,
                                  NavigationRequest::Transition::Fade)))
                throw std::runtime_error("the short-video feed could not be opened");
            co_return;
        }
        if (!navigate(request(action.route, action.arguments, NavigationRequest::Mode::ReplaceAll,
                              NavigationRequest::Transition::Default))) {
            log::print(QString::fromUtf8("Error navigating to reels: the short-video feed could not be opened"));
            navigate(request(QString::fromUtf8("/reels"), action.arguments, NavigationRequest::Mode::Push,
                             NavigationRequest::Transition::Default));
        }
    } catch (...) {
        log::print((fromHandler ? QString::fromUtf8("Error navigating to loop: ")
                                : QString::fromUtf8("Error navigating to reels: ")) +
                   log::describeCurrent());
    }
}

QCoro::Task<void> openMusic(LinkAction action) {
    try {
        const SeriesOpen series = co_await openSeriesIfPrivate(QString::fromUtf8("music"), action.id);
        if (series == SeriesOpen::failed)
            log::print(QString::fromUtf8("Could not open the series page of track ") + action.id);
        if (series == SeriesOpen::notHandled)
            navigate(request(action.route, action.arguments, NavigationRequest::Mode::Push,
                             NavigationRequest::Transition::Default));
    } catch (...) {
        log::print(QString::fromUtf8("Error navigating to music: ") + log::describeCurrent());
    }
}

QCoro::Task<void> playMusic(QVariantMap arguments, bool waitFirst) {
    if (waitFirst)
        co_await AppLinkService::waitForInterface();
    MusicPlayRequest playRequest;
    if (arguments.contains(QString::fromUtf8("song")))
        playRequest.song = arguments.value(QString::fromUtf8("song")).toString();
    playRequest.mine = arguments.value(QString::fromUtf8("mine")).toBool();
    co_await MusicPlayLink::start(playRequest);
}

QCoro::Task<void> openDrawer(LinkAction action) {
    const bool character = action.kind == LinkActionKind::CharacterDrawer;
    try {
        std::optional<QVariantMap> card;
        if (character)
            card = co_await CharacterService::fetchCharacterDataById(action.id);
        else
            card = co_await ScenarioService::fetchScenarioDataById(action.id);
        if (!card) {
            log::print(
                (character ? QString::fromUtf8("Character not found: ") : QString::fromUtf8("Scenario not found: ")) +
                action.id);
            co_return;
        }
        QVariantMap arguments;
        arguments.insert(character ? QString::fromUtf8("openCharacterDrawer") : QString::fromUtf8("openScenarioDrawer"),
                         true);
        arguments.insert(character ? QString::fromUtf8("character") : QString::fromUtf8("scenario"), *card);
        deliverToDashboard(arguments);
    } catch (...) {
        log::print((character ? QString::fromUtf8("Error navigating to character detail: ")
                              : QString::fromUtf8("Error navigating to scenario detail: ")) +
                   log::describeCurrent());
    }
}

QCoro::Task<void> openAssistant() {
    try {
        log::print(QString::fromUtf8("Opening AI assistant from deep link"));
        if (!MainTabShell::focusTab(QString::fromUtf8("journal")))
            navigate(request(QString::fromUtf8("JournalView"), {}, NavigationRequest::Mode::ReplaceAll,
                             NavigationRequest::Transition::None));
        // After the next frame, then half a second for the page to settle.
        co_await delay(0);
        co_await delay(500);
        auto *navigator = AppLinkService::instance().navigator();
        if (!navigator || !navigator->showAssistantDrawer())
            log::print(QString::fromUtf8("No context available to show assistant drawer"));
    } catch (...) {
        log::print(QString::fromUtf8("Error opening assistant from deep link: ") + log::describeCurrent());
    }
}

void openJournalHome() {
    log::print(QStringLiteral("Opening Journal home from deep link"));
    if (MainTabShell::focusTab(QStringLiteral("journal")))
        return;
    if (!navigate(request(QStringLiteral("JournalView"), {}, NavigationRequest::Mode::ReplaceAll,
                          NavigationRequest::Transition::Fade190))) {
        log::print(QStringLiteral("Error opening journal home from deep link: the journal could not be opened"));
        navigate(request(QStringLiteral("/home"), {}, NavigationRequest::Mode::Push,
                         NavigationRequest::Transition::Default));
    }
}

} // namespace

AppLinkService &AppLinkService::instance() {
    return StaticService<AppLinkService>::instance([] { return new AppLinkService(); });
}

void AppLinkService::resetForTests() { StaticService<AppLinkService>::resetInstanceForTests(); }

bool AppLinkService::isAcceptedLink(const QUrl &link) {
    if (!link.isValid())
        return false;
    return link.scheme().toLower() == QLatin1String(kAppLinkScheme) || isOwnWebLink(link);
}

std::optional<QUrl> AppLinkService::findLaunchLink(const QStringList &arguments) {
    for (const QString &argument : arguments) {
        const QUrl link(argument, QUrl::StrictMode);
        if (isAcceptedLink(link))
            return link;
    }
    return std::nullopt;
}

void AppLinkService::listenForForwardedLinks(Messenger &messenger) {
    messenger.setHandler(QString::fromUtf8(kChannelName), [this](const MethodCall &call) {
        if (call.method != QLatin1String("openLink"))
            return MethodResult::notImplemented();
        if (call.argument.typeId() != QMetaType::QString)
            return MethodResult::error(QStringLiteral("bad_args"), QStringLiteral("openLink expects a link"));
        const QUrl link(call.argument.toString(), QUrl::StrictMode);
        if (!isAcceptedLink(link))
            return MethodResult::error(QStringLiteral("bad_args"), QStringLiteral("not a link of this application"));
        receive(link);
        return MethodResult::success(true);
    });
}

QCoro::Task<void> AppLinkService::registerSchemeHandler() {
    const QString program = QCoreApplication::applicationFilePath();
    // The entry names the program's icon; the icon theme gets the picture with it.
    QFile iconFile(QString::fromUtf8(":/qt/qml/Quillmere/assets/images/app_icon.svg"));
    const QByteArray icon = iconFile.open(QIODevice::ReadOnly) ? iconFile.readAll() : QByteArray();
    auto job = [program, icon] {
        // An installed copy's entry and icons are the system's; an own entry would hide them.
        QString entryError;
        const auto placed = platform::ApplicationEntry::place(program, &entryError);
        if (placed == platform::ApplicationEntry::Placement::Failed)
            log::debug(QString::fromUtf8("[app-links] application entry not written: ") + entryError);
        QString iconError;
        if (placed != platform::ApplicationEntry::Placement::LeftToTheInstalled &&
            !platform::installAppIcon(icon, &iconError))
            log::debug(QString::fromUtf8("[app-links] icon not installed: ") + iconError);
        platform::UrlSchemeHandler handler(QString::fromLatin1(kAppLinkScheme),
                                           QString::fromUtf8("quillmere-links.desktop"),
                                           QString::fromUtf8("Quillmere"));
        return handler.registerHandler(program);
    };
    try {
        const platform::UrlSchemeHandler::Outcome outcome = co_await runOnWorker(std::move(job));
        if (!outcome.ok)
            log::debug(QString::fromUtf8("[app-links] scheme handler not registered: ") + outcome.error);
    } catch (...) {
        log::debug(QString::fromUtf8("[app-links] scheme handler not registered: ") + log::describeCurrent());
    }
}

void AppLinkService::setLaunchArguments(const QStringList &arguments) { m_launchLink = findLaunchLink(arguments); }

QCoro::Task<void> AppLinkService::initAppLinks() {
    if (m_launchLinkDone)
        co_return;
    m_launchLinkDone = true;
    try {
        if (m_launchLink)
            receive(*m_launchLink);
    } catch (...) {
        log::print(QString::fromUtf8("Error getting initial app link: ") + log::describeCurrent());
    }
}

bool AppLinkService::passesRepeatGuard(const QUrl &link) {
    const QString linkText = link.toString(QUrl::FullyEncoded);
    const qint64 nowUs = Clock::instance().nowUs();
    if (m_hasLast && linkText == m_lastLink && nowUs - m_lastLinkUs < kRepeatWindowUs)
        return false;
    m_hasLast = true;
    m_lastLink = linkText;
    m_lastLinkUs = nowUs;
    return true;
}

namespace {
AppLinkService::LinkInterceptor &interceptor() {
    static AppLinkService::LinkInterceptor installed;
    return installed;
}
} // namespace

void AppLinkService::setInterceptor(LinkInterceptor handler) { interceptor() = std::move(handler); }

void AppLinkService::receive(const QUrl &link) {
    log::print(QStringLiteral("App link received: ") + addressForLog(link));
    if (!passesRepeatGuard(link))
        return;
    Q_EMIT linkReceived(link);
    if (const auto &intercept = interceptor(); intercept && intercept(link))
        return;
    route(link);
}

void AppLinkService::openFromApp(const QUrl &link) {
    m_hasLast = false;
    m_lastLink.clear();
    receive(link);
}

void AppLinkService::route(const QUrl &link) {
    // One table per link: the handler's when it listens and knows the link.
    if (AppLinkHandler::instance().isListening() && decideByHandlerTable(link).routes()) {
        Q_EMIT linkRouted(link, QStringLiteral("handler"));
        spawn(AppLinkHandler::handleAppLink(link));
        return;
    }
    Q_EMIT linkRouted(link, QStringLiteral("service"));
    spawn(processByServiceTable(link));
}

QCoro::Task<void> AppLinkService::waitForInterface() {
    for (int attempt = 0; attempt < kReadyTries; ++attempt) {
        auto *navigator = instance().navigator();
        if (navigator && navigator->isReady())
            co_return;
        co_await delay(kReadyRetryMs);
    }
}

QCoro::Task<void> AppLinkService::processByServiceTable(QUrl link) {
    const LinkAction action = decideByServiceTable(link);
    co_await perform(action, link, false);
}

QCoro::Task<void> AppLinkService::perform(LinkAction action, QUrl link, bool fromHandler) {
    // Links may carry sign-in codes or signed addresses: the log names only where they go.
    const QString linkText = addressForLog(link);
    switch (action.kind) {
    case LinkActionKind::None:
        break;
    case LinkActionKind::Unknown:
        log::print(QString::fromUtf8("Unknown app link path: ") + (fromHandler ? action.segment : linkText));
        break;
    case LinkActionKind::NamedRoute:
        navigate(request(action.route, action.arguments, NavigationRequest::Mode::Push,
                         NavigationRequest::Transition::Default));
        break;
    case LinkActionKind::Reels:
        log::print(QString::fromUtf8("Navigating to loop: ") + action.id);
        if (fromHandler)
            co_await openReels(action, true);
        else
            spawn(openReels(action, false));
        break;
    case LinkActionKind::Music:
        log::print(QString::fromUtf8("Navigating to music: ") + action.id);
        spawn(openMusic(action));
        break;
    case LinkActionKind::PlayMusic:
        if (fromHandler)
            co_await playMusic(action.arguments, false);
        else
            spawn(playMusic(action.arguments, true));
        break;
    case LinkActionKind::JournalPost:
        if (!fromHandler)
            log::print(QString::fromUtf8("Navigating to journal: ") + action.id);
        co_await openJournalPost(action.id, fromHandler);
        break;
    case LinkActionKind::Profile:
        log::print(QString::fromUtf8("Navigating to profile: ") + action.id);
        if (!navigate(request(action.route, action.arguments, NavigationRequest::Mode::Push,
                              NavigationRequest::Transition::Fade)) &&
            fromHandler)
            log::print(QString::fromUtf8("Error navigating to profile: the profile could not be opened"));
        break;
    case LinkActionKind::CharacterDrawer:
    case LinkActionKind::ScenarioDrawer:
        co_await openDrawer(action);
        break;
    case LinkActionKind::Dashboard:
        deliverToDashboard(action.arguments);
        log::print(QString::fromUtf8("Navigating to music on dashboard: ") + action.id);
        break;
    case LinkActionKind::Assistant:
        co_await openAssistant();
        break;
    case LinkActionKind::JournalHome:
        openJournalHome();
        break;
    case LinkActionKind::NightReport:
        navigate(request(action.route, action.arguments, NavigationRequest::Mode::Push,
                         NavigationRequest::Transition::Fade));
        break;
    case LinkActionKind::ExternalBrowser:
        if (!m_navigator || !m_navigator->openExternal(link))
            log::print(QString::fromUtf8("Error launching URL in browser: ") + linkText);
        break;
    case LinkActionKind::InAppBrowser:
        if (!m_navigator || !m_navigator->openInAppBrowser(link))
            log::print(QString::fromUtf8("Error opening ") + linkText +
                       QString::fromUtf8(" in the browser: no browser view"));
        break;
    }
}

QCoro::Task<std::optional<NavigationRequest>> AppLinkService::journalDetailPage(QString id) {
    auto fetching = fetchJournalEntryById(id);
    const std::optional<QVariantMap> post = co_await std::move(fetching);
    if (!post) {
        log::print(QString::fromUtf8("Journal entry not found: ") + id);
        co_return std::nullopt;
    }
    const QString videoUrl = post->value(QString::fromUtf8("videoUrl")).toString();
    QString screen = QString::fromUtf8("FeedVideoPlayerScreen");
    if (videoUrl.isEmpty())
        screen = QString::fromUtf8("JournalEntryDetailView");
    QVariantMap arguments;
    arguments.insert(QString::fromUtf8("post"), *post);
    co_return request(screen, arguments, NavigationRequest::Mode::Push, NavigationRequest::Transition::Fade);
}

QString AppLinkService::createProfileLink(const QString &id) { return shareLink("profile", id); }
QString AppLinkService::createVideoLink(const QString &id) { return shareLink("video", id); }
QString AppLinkService::createFeedPostLink(const QString &id) { return shareLink("p", id); }
QString AppLinkService::createScenarioLink(const QString &id) { return shareLink("scenario", id); }
QString AppLinkService::createCharacterLink(const QString &id) { return shareLink("character", id); }
QString AppLinkService::createMusicLink(const QString &id) { return shareLink("music", id); }

} // namespace qm
