#include "app_bindings.h"

#include "core/screen_requests.h"
#include "detail_chat_bot_controller.h"
#include "features/auth/auth_controller.h"
#include "features/main/controller/global_data.h"
#include "features/main/controller/home_controller.h"
#include "features/main/controller/journal_feed_controller.h"
#include "features/main/controller/search_agent_controller.h"
#include "features/main/view/music/music_library_controller.h"
#include "features/onboarding/onboarding_controller.h"
#include "features/quizandknowledgecard/preferences_controller.h"
#include "features/reels/qt_reel_player.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "repositories/reels_repository.h"
#include "routes/app_navigator.h"
#include "services/meditation/meditation_service.h"

#include <exception>
#include <memory>

namespace qm {

namespace {
void note(const QString &message) { log::devLog(QStringLiteral("session"), message); }

template <class T>
void deleteIfRegistered(const char *name) {
    try {
        if (!Services::instance().isRegistered<T>())
            return;
        Services::instance().remove<T>({}, /*force=*/true);
        note(QStringLiteral("[SessionCleanup] Deleted ") + QString::fromLatin1(name));
    } catch (const std::exception &e) {
        note(QStringLiteral("[SessionCleanup] Could not delete ") + QString::fromLatin1(name) + QStringLiteral(": ") +
             QString::fromUtf8(e.what()));
    }
}

// What the screens keep for the signed-in person, forgotten when they sign out:
// the person-bound controllers (and the services among them) in this order, and the
// journal draft.
void forgetPerson() {
    deleteIfRegistered<JournalFeedController>("JournalFeedController");
    deleteIfRegistered<SearchAgentController>("SearchAgentController");
    deleteIfRegistered<MusicLibraryController>("MusicLibraryController");
    deleteIfRegistered<MeditationService>("MeditationService");
    // The feed's close step goes first: it writes the place last shown at once, where
    // deleting alone would drop a save still waiting on its timer.
    if (const auto reels = Services::instance().tryFind<ReelsRepository>())
        reels->close();
    deleteIfRegistered<ReelsRepository>("ReelsRepository");
    deleteIfRegistered<HomeController>("HomeController");
    note(QStringLiteral("[SessionCleanup] All controllers and services deleted"));
    GlobalData::composerText.clear();
    note(QStringLiteral("[SessionCleanup] GlobalData cleared"));
}

const bool kPersonResetInstalled = [] {
    screens::installPersonReset(&forgetPerson);
    return true;
}();

template <class T>
void lazily(std::function<std::shared_ptr<T>()> factory) {
    auto &services = Services::instance();
    if (services.isRegistered<T>())
        return;
    services.lazyPut<T>(std::move(factory), {}, /*permanent=*/false);
}

template <class T>
void lazily() {
    lazily<T>([] { return std::make_shared<T>(); });
}
} // namespace

void AppBindings::dependencies() {
    lazily<AuthController>();
    lazily<OnboardingController>();
    lazily<HomeController>([] {
        auto home = std::make_shared<HomeController>();
        home->onInit();
        return home;
    });
    lazily<PreferencesController>();
    lazily<DetailChatBotController>(
        [] { return std::make_shared<DetailChatBotController>(AppNavigator::instance().currentArguments()); });
    auto &services = Services::instance();
    if (!services.isRegistered<ReelsRepository>()) {
        reels::QtReelPlayer::install();
        auto repository = services.put(std::make_shared<ReelsRepository>());
        // Its start waits for the turn of the loop after registration.
        Timer::singleShot(0, repository.get(), [repository] { spawn(repository->start()); });
    }
}

} // namespace qm
