#include "app_state_service.h"

#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"

#include <exception>

namespace qm {

bool AppStateService::isColdStart = true;
bool AppStateService::skipSplash = false;
QString AppStateService::lastScreen = QString::fromLatin1(AppStateService::kDefaultScreen);
int AppStateService::journalTab = 0;
std::optional<qint64> AppStateService::backgroundedAt;
std::optional<QString> AppStateService::s_lastSaved;

namespace {
platform::PreferencesStore &prefs() { return platform::Platform::instance().preferences(); }
QString key(const char *k) { return QString::fromLatin1(k); }
void fail(const char *what, const std::exception &e) {
    log::debug(QString::fromUtf8(what) + QString::fromUtf8(e.what()));
}
} // namespace

bool AppStateService::isWarmStart() {
    try {
        if (!isColdStart)
            return true;
        const auto stored = prefs().getInt(key(kBackgroundedAtKey));
        const bool active = prefs().getBool(key(kSessionActiveKey)).value_or(false);
        if (!stored)
            return false;
        return active && Clock::instance().nowMs() - *stored < kWarmStartWindowMs;
    } catch (const std::exception &e) {
        fail("Error checking warm start: ", e);
        return false;
    }
}

void AppStateService::initialize() {
    try {
        backgroundedAt = prefs().getInt(key(kBackgroundedAtKey));
        isColdStart = !isWarmStart();
        log::debug(QStringLiteral("AppStateService initialized - isColdStart: ") +
                   (isColdStart ? QStringLiteral("true") : QStringLiteral("false")));
        if (isColdStart)
            prefs().setBool(key(kSessionActiveKey), false);
        if (prefs().containsKey(key(kAppInitializedKey))) {
            lastScreen = prefs().getString(key(kLastScreenKey)).value_or(key(kDefaultScreen));
            journalTab = static_cast<int>(prefs().getInt(key(kJournalTabKey)).value_or(0));
        }
    } catch (const std::exception &e) {
        isColdStart = true;
        fail("Error initializing AppStateService: ", e);
    }
}

void AppStateService::markSessionActive() {
    try {
        prefs().setBool(key(kSessionActiveKey), true);
    } catch (const std::exception &e) {
        fail("Error marking session active: ", e);
    }
}

void AppStateService::markSessionEnded() {
    try {
        prefs().setBool(key(kSessionActiveKey), false);
    } catch (const std::exception &e) {
        fail("Error marking session ended: ", e);
    }
}

void AppStateService::markBackgrounded() {
    const qint64 now = Clock::instance().nowMs();
    backgroundedAt = now;
    try {
        prefs().setInt(key(kBackgroundedAtKey), now);
    } catch (const std::exception &e) {
        fail("Error saving backgrounded timestamp: ", e);
    }
}

std::function<std::optional<QString>()> AppStateService::shownTab;

void AppStateService::saveLastScreen(const QString &screen) {
    if (s_lastSaved && *s_lastSaved == screen)
        return;
    // A screen that opens while the tab shell shows another tab is not where the next
    // start should return to.
    if (shownTab) {
        if (const std::optional<QString> tab = shownTab(); tab && *tab != screen)
            return;
    }
    try {
        s_lastSaved = screen;
        prefs().setString(key(kLastScreenKey), screen);
        log::debug(QStringLiteral("Saved last screen: ") + screen);
    } catch (const std::exception &e) {
        fail("Error saving last screen: ", e);
    }
}

QString AppStateService::getLastScreen() {
    try {
        return prefs().getString(key(kLastScreenKey)).value_or(key(kDefaultScreen));
    } catch (const std::exception &e) {
        fail("Error getting last screen: ", e);
        return key(kDefaultScreen);
    }
}

void AppStateService::saveJournalTab(int tab) {
    journalTab = tab;
    try {
        prefs().setInt(key(kJournalTabKey), tab);
    } catch (const std::exception &e) {
        fail("Error saving journal tab: ", e);
    }
}

void AppStateService::resetForTests() {
    isColdStart = true;
    skipSplash = false;
    lastScreen = key(kDefaultScreen);
    journalTab = 0;
    backgroundedAt.reset();
    s_lastSaved.reset();
}

} // namespace qm
