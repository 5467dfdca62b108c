#include "routes/app_navigator.h"

#include "core/screen_requests.h"
#include "features/recordings/recordings_binding.h"
#include "features/story/story_screen_controller.h"
#include "foundation/services.h"
#include "routes/app_bindings.h"
#include "routes/app_routes.h"
#include "widgets/menu/navigation_requests.h"

namespace qm {

namespace {
// A service that must start the person over (a refused sign-in) asks through the
// screen requests.
const bool kStartOverInstalled = [] {
    screens::installStartOver([](const QString &screen) { AppNavigator::instance().offAllToScreen(screen, true); });
    return true;
}();
} // namespace

AppNavigator::AppNavigator(QObject *parent) : QObject(parent) {
    // The shared controls ask by route name: the menu's Companion entry and the
    // assistant button's tap both lead to the agent chat page, the avatar picker's
    // "Manage profiles" to the list of the person's avatars.
    connect(&NavigationRequests::instance(), &NavigationRequests::requested, this, [this](const QString &route) {
        if (route == QLatin1String(NavigationRequests::kAgentChat) ||
            route == QLatin1String(NavigationRequests::kAgentDock))
            openAgentChat();
        else if (route == QLatin1String(NavigationRequests::kAvatars))
            pushScreen(QString::fromLatin1(kAvatarsScreen), QString::fromLatin1(kAvatarsScreen));
    });
}

void AppNavigator::openAgentChat() {
    // One chat page at a time: asked again while it shows, it stays as it is.
    if (!m_pages.empty() && m_pages.back().record.value(QStringLiteral("screen")) == QLatin1String(kAgentChatScreen))
        return;
    pushScreen(QString::fromLatin1(kAgentChatScreen), QString::fromLatin1(kAgentChatScreen));
}

AppNavigator::~AppNavigator() { clearPages(); }

AppNavigator &AppNavigator::instance() { return StaticService<AppNavigator>::instance(); }

QVariantMap AppNavigator::push(const QString &name, const QString &screen, const QVariantMap &arguments,
                               Transition transition) {
    Page page;
    page.record = QVariantMap{{QStringLiteral("name"), name},
                              {QStringLiteral("screen"), screen},
                              {QStringLiteral("arguments"), arguments},
                              {QStringLiteral("transition"),
                               transition == Transition::None ? QStringLiteral("none") : QStringLiteral("fade")}};
    page.owner = std::make_unique<QObject>();
    page.owner->setObjectName(name);
    m_pages.push_back(std::move(page));
    return m_pages.back().record;
}

void AppNavigator::clearPages() {
    // Newest first, as pages are popped.
    while (!m_pages.empty())
        m_pages.pop_back();
}

bool AppNavigator::toNamed(const QString &path, const QVariantMap &arguments) {
    const auto match = AppRoutes::match(path, arguments);
    if (!match)
        return false;
    const QVariantMap record = push(match->route.name, match->route.screen, match->arguments);
    if (match->route.binding == QLatin1String("RecordingsBinding"))
        RecordingsBinding::dependencies(currentPageOwner());
    Q_EMIT pushed(record);
    Q_EMIT pagesChanged();
    return true;
}

void AppNavigator::offAllToScreen(const QString &screen, bool runBindings, Transition transition,
                                  const QVariantMap &arguments) {
    clearPages();
    if (runBindings)
        AppBindings::dependencies();
    const QVariantMap record = push(screen, screen, arguments, transition);
    Q_EMIT replacedAll(record);
    Q_EMIT pagesChanged();
}

namespace {

// A story page needs a usable character or scene id: without one nothing opens (an
// empty story page would stay up with nothing to show).
bool opensWith(const QString &screen, const QVariantMap &arguments) {
    return screen != QLatin1String("StoryScreen") || story::StoryScreenController::openingOf(arguments).has_value();
}

} // namespace

void AppNavigator::pushScreen(const QString &name, const QString &screen, const QVariantMap &arguments,
                              bool runBindings, bool animated) {
    if (!opensWith(screen, arguments))
        return;
    if (runBindings)
        AppBindings::dependencies();
    const QVariantMap record = push(name, screen, arguments, animated ? Transition::Fade : Transition::None);
    Q_EMIT pushed(record);
    Q_EMIT pagesChanged();
}

void AppNavigator::replaceTop(const QString &screen, const QVariantMap &arguments, bool runBindings, bool animated) {
    if (!opensWith(screen, arguments))
        return;
    const Transition transition = animated ? Transition::Fade : Transition::None;
    if (m_pages.empty()) {
        offAllToScreen(screen, runBindings, transition, arguments);
        return;
    }
    m_pages.pop_back();
    if (runBindings)
        AppBindings::dependencies();
    const QVariantMap record = push(screen, screen, arguments, transition);
    Q_EMIT replacedTop(record);
    Q_EMIT pagesChanged();
}

void AppNavigator::prepare(const QString &screen) {
    AppBindings::dependencies();
    Q_EMIT prepareRequested(QVariantMap{{QStringLiteral("name"), screen},
                                        {QStringLiteral("screen"), screen},
                                        {QStringLiteral("arguments"), QVariantMap()},
                                        {QStringLiteral("transition"), QStringLiteral("none")}});
}

void AppNavigator::setRoot(const QString &name, const QString &screen, const QVariantMap &arguments) {
    clearPages();
    const QVariantMap record = push(name, screen, arguments);
    Q_EMIT replacedAll(record);
    Q_EMIT pagesChanged();
}

bool AppNavigator::open(const NavigationRequest &request) {
    if (request.mode == NavigationRequest::Mode::ReplaceAll && !request.target.startsWith(QLatin1Char('/'))) {
        const auto transition =
            request.transition == NavigationRequest::Transition::None ? Transition::None : Transition::Fade;
        offAllToScreen(request.target, true, transition, request.arguments);
        return true;
    }
    return open(request.target, request.arguments, request.mode == NavigationRequest::Mode::ReplaceAll);
}

bool AppNavigator::open(const QString &target, const QVariantMap &arguments, bool replaceAll) {
    if (!target.startsWith(QLatin1Char('/'))) {
        if (replaceAll)
            clearPages();
        const QVariantMap record = push(target, target, arguments);
        if (replaceAll)
            Q_EMIT replacedAll(record);
        else
            Q_EMIT pushed(record);
        Q_EMIT pagesChanged();
        return true;
    }
    if (!replaceAll)
        return toNamed(target, arguments);
    const auto match = AppRoutes::match(target, arguments);
    if (!match)
        return false;
    clearPages();
    const QVariantMap record = push(match->route.name, match->route.screen, match->arguments);
    if (match->route.binding == QLatin1String("RecordingsBinding"))
        RecordingsBinding::dependencies(currentPageOwner());
    Q_EMIT replacedAll(record);
    Q_EMIT pagesChanged();
    return true;
}

bool AppNavigator::back() {
    if (m_pages.size() <= 1)
        return false;
    m_pages.pop_back();
    Q_EMIT popped();
    Q_EMIT pagesChanged();
    return true;
}

QVariantList AppNavigator::pages() const {
    QVariantList list;
    for (const Page &page : m_pages)
        list.append(page.record);
    return list;
}

QVariantMap AppNavigator::currentPage() const { return m_pages.empty() ? QVariantMap() : m_pages.back().record; }

QVariantMap AppNavigator::currentArguments() const { return currentPage().value(QStringLiteral("arguments")).toMap(); }

int AppNavigator::transitionMs() const { return AppRoutes::kTransitionMs; }

QObject *AppNavigator::currentPageOwner() const { return m_pages.empty() ? nullptr : m_pages.back().owner.get(); }

} // namespace qm
