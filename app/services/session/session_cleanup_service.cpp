#include "session_cleanup_service.h"

#include "app_state_service.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "features/main/controller/global_data.h"
#include "features/main/controller/home_controller.h"
#include "features/main/controller/journal_feed_controller.h"
#include "features/main/controller/search_agent_controller.h"
#include "features/main/view/music/music_library_controller.h"
#include "repositories/reels_repository.h"
#include "services/avatar/avatar_gate.h"
#include "services/avatar/verified_lookup.h"
#include "services/feed/feed_impressions.h"
#include "services/meditation/meditation_service.h"

#include <exception>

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

void deleteControllers() {
    deleteIfRegistered<JournalFeedController>("JournalFeedController");
    deleteIfRegistered<SearchAgentController>("SearchAgentController");
    deleteIfRegistered<MusicLibraryController>("MusicLibraryController");
    deleteIfRegistered<MeditationService>("MeditationService");
    deleteIfRegistered<ReelsRepository>("ReelsRepository");
    deleteIfRegistered<HomeController>("HomeController");
    note(QStringLiteral("[SessionCleanup] All controllers and services deleted"));
}

void resetStatics() {
    AppStateService::skipSplash = false;
    AppStateService::lastScreen = QString::fromLatin1(AppStateService::kDefaultScreen);
    AppStateService::journalTab = 0;
    note(QStringLiteral("[SessionCleanup] AppStateService statics reset"));
    AvatarGate::invalidate();
    note(QStringLiteral("[SessionCleanup] AvatarGate verification cleared"));
    GlobalData::journalDraft.clear();
    note(QStringLiteral("[SessionCleanup] GlobalData cleared"));
}
} // namespace

QCoro::Task<void> SessionCleanupService::resetAllUserState() {
    note(QString::fromUtf8("[SessionCleanup] Starting full user state reset..."));
    co_await FeedImpressions::instance().flushAndReset();
    VerifiedLookup::instance().clear();
    note(QString::fromUtf8("[SessionCleanup] Feed impressions sent and reset"));
    deleteControllers();
    resetStatics();
    co_await delay(kSettleMs);
    note(QString::fromUtf8("[SessionCleanup] Full user state reset complete"));
}

} // namespace qm
