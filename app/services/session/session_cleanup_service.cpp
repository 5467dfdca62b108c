#include "session_cleanup_service.h"

#include "app_state_service.h"
#include "core/screen_requests.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "services/avatar/avatar_gate.h"
#include "services/avatar/social/verified_lookup.h"
#include "services/feed/feed_impressions.h"

namespace qm {

namespace {
void note(const QString &message) { log::devLog(QStringLiteral("session"), message); }

void resetStatics() {
    AppStateService::skipSplash = false;
    AppStateService::lastScreen = QString::fromLatin1(AppStateService::kDefaultScreen);
    AppStateService::journalTab = 0;
    note(QStringLiteral("[SessionCleanup] AppStateService statics reset"));
    AvatarGate::invalidate();
    note(QStringLiteral("[SessionCleanup] AvatarGate verification cleared"));
}
} // namespace

QCoro::Task<void> SessionCleanupService::resetAllUserState() {
    note(QString::fromUtf8("[SessionCleanup] Starting full user state reset..."));
    co_await FeedImpressions::instance().flushAndReset();
    VerifiedLookup::instance().clear();
    note(QString::fromUtf8("[SessionCleanup] Feed impressions sent and reset"));
    screens::resetPersonState();
    resetStatics();
    co_await delay(kSettleMs);
    note(QString::fromUtf8("[SessionCleanup] Full user state reset complete"));
}

} // namespace qm
