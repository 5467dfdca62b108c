#pragma once
// What start-up needs to know about the previous run, kept in the preferences store:
// whether this start is warm (the person left less than five minutes ago and the
// session was still active) or cold, the last screen shown and the journal's inner
// tab. The values are mirrored in process-wide statics that the start-up, the root,
// the splash and the journal read.
//
// Every operation catches its own failures and writes a debug line instead.

#include <QString>

#include <functional>
#include <optional>

namespace qm {

class AppStateService {
public:
    static constexpr const char *kBackgroundedAtKey = "app_backgrounded_at";
    static constexpr const char *kSessionActiveKey = "session_active";
    static constexpr const char *kLastScreenKey = "last_active_screen";
    static constexpr const char *kJournalTabKey = "journal_inner_tab";
    static constexpr const char *kAppInitializedKey = "app_initialized";
    static constexpr const char *kDefaultScreen = "journal";
    static constexpr qint64 kWarmStartWindowMs = 300'000;

    // Process-wide values.
    static bool isColdStart;
    static bool skipSplash;
    static QString lastScreen;
    static int journalTab;
    static std::optional<qint64> backgroundedAt;

    // Reads the stored state at start: backgroundedAt, isColdStart (and
    // "session_active" false on a cold start), then the last screen and the journal
    // tab when "app_initialized" exists.
    static void initialize();
    static bool isWarmStart();
    static void markSessionActive();
    static void markSessionEnded();
    static void markBackgrounded();
    // Stores the screen unless it equals the one last saved by this process, or a
    // mounted phone-layout tab shell shows another tab.
    static void saveLastScreen(const QString &screen);
    // The tab a mounted tab shell shows (none without one, or while another route covers
    // it); installed by the tab shell's operations, empty in the desktop program.
    static std::function<std::optional<QString>()> shownTab;
    static QString getLastScreen();
    static void saveJournalTab(int tab);

    // Tests: the statics back to their initial values.
    static void resetForTests();

private:
    static std::optional<QString> s_lastSaved;
};

} // namespace qm
