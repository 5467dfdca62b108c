#include "features/journal/journal_screen_controller.h"

#include "features/main/controller/home_controller.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "services/session/app_state_service.h"
#include "widgets/menu/common_top_menu.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace qm {

JournalScreenController::JournalScreenController(QObject *parent) : QObject(parent) {}

JournalScreenController::~JournalScreenController() {
    *m_alive = false;
    if (m_focusTimer)
        Clock::instance().cancel(m_focusTimer);
    disconnect(m_avatarWatch);
}

void JournalScreenController::attach(std::shared_ptr<HomeController> home) { m_home = std::move(home); }

QString JournalScreenController::signedInUid() {
    const auto user = platform::Platform::instance().auth().currentUser();
    return user ? user->uid : QString();
}

QString JournalScreenController::avatarImage() const {
    return m_avatar.value(QStringLiteral("imageUrl")).toString().trimmed();
}

QString JournalScreenController::avatarName() const { return m_avatar.value(QStringLiteral("name")).toString(); }

void JournalScreenController::start() {
    if (m_started)
        return;
    m_started = true;
    AppStateService::saveLastScreen(QStringLiteral("journal"));
    if (!m_home)
        m_home = Services::instance().tryFind<HomeController>();
    if (m_home)
        m_avatarWatch = connect(m_home.get(), &HomeController::avatarChanged, this, [this] { spawn(loadAvatar()); });
    spawn(loadAvatar());
}

QCoro::Task<void> JournalScreenController::loadAvatar() {
    const int generation = ++m_generation;
    const QString uid = signedInUid();
    const std::weak_ptr<bool> alive = m_alive;
    auto current = [&] { return !alive.expired() && generation == m_generation && signedInUid() == uid; };
    std::shared_ptr<HomeController> home = m_home;
    std::optional<QVariantMap> avatar;
    try {
        if (!home)
            throw std::runtime_error("no home controller");
        if (home->currentAvatar() || uid.isEmpty())
            avatar = home->currentAvatar();
        else
            avatar = co_await home->getCurrentAvatar();
    } catch (const std::exception &e) {
        log::print(QStringLiteral("Journal avatar load failed: ") + QString::fromUtf8(e.what()));
        if (current()) {
            m_avatarLoading = false;
            Q_EMIT avatarChanged();
        }
        co_return;
    }
    if (!current())
        co_return;
    m_avatar = avatar.value_or(QVariantMap());
    m_avatarLoading = false;
    Q_EMIT avatarChanged();
}

void JournalScreenController::focusComposerSoon() {
    auto &clock = Clock::instance();
    if (m_focusTimer)
        clock.cancel(m_focusTimer);
    m_focusTimer = clock.schedule(kFocusDelayMs, [this] {
        m_focusTimer = 0;
        Q_EMIT composerFocusWanted();
    });
}

void JournalScreenController::tabSettled(int tab) { AppStateService::saveJournalTab(std::clamp(tab, 0, 1)); }

QVariantMap JournalScreenController::menuDestination(int item) {
    auto page = [](const char *screen, const char *name = nullptr, QVariantMap arguments = {}) {
        const QString s = QString::fromLatin1(screen);
        return QVariantMap{{QStringLiteral("screen"), s},
                           {QStringLiteral("name"), name ? QString::fromLatin1(name) : s},
                           {QStringLiteral("arguments"), arguments}};
    };
    using M = CommonTopMenu;
    switch (item) {
    case M::Feed:
        return {{QStringLiteral("tab"), 1}};
    case M::Messages:
        return page("LogView");
    case M::VideoReviews:
        return page("VideoReviewsScreen");
    case M::Meditations:
        return page("MeditationScreen", "/meditation");
    case M::Recordings:
        return page("RecordingsScreen", "/recordings");
    case M::Places:
        return page("MapScreen", "/map");
    case M::Reminders:
        return page("TodayScreen");
    case M::NotificationHistory:
        return page("NotificationHistoryScreen");
    case M::Connections:
        return page("ConnectionsScreen");
    case M::PostCreator:
        return page("JournalPostCreatorScreen");
    case M::MusicStudio:
        // The full page, not the studio's pop-up form.
        return page("MusicStudioScreen", "/music-studio", {{QStringLiteral("popup"), false}});
    case M::CharacterScenarioLibrary:
        return page("CharactersScenariosLibraryView", nullptr, {{QStringLiteral("initialTab"), 0}});
    case M::Scheduler:
        return page("ScheduledPostsScreen");
    case M::PostAnalytics:
        return page("AnalyticsDashboardScreen");
    case M::LifeModel:
        return page("LifeModelScreen");
    case M::Settings:
        return page("SettingsView");
    default:
        return {};
    }
}

int JournalScreenController::openingTab(const QVariant &initialTab) {
    bool ok = false;
    const double given = initialTab.toDouble(&ok);
    const int tab = initialTab.isValid() && !initialTab.isNull() && ok && std::isfinite(given)
                        ? int(std::floor(given))
                        : AppStateService::journalTab;
    return std::clamp(tab, 0, 1);
}

} // namespace qm
