#pragma once
// The desktop's clock for activity cards. Started once when the application's root is
// made, it keeps the signed-in person's current cards from the shared card view and
// every 30 s sweeps them: it asks the backend to take back card runs whose executor
// stopped beating, hands queued agent work to the runner (new queued work, and a
// one-time task due now, also at once when the view brings it), shows due reminders as
// desktop toasts while the person is at the computer (never more than 10 minutes
// late), claims due one-time agent tasks for this computer, and rolls repeating
// reminders on. A run this computer claimed before the program started (the program
// then ended, or was killed, while it ran) has no process any more: once the outbox
// has delivered what it held, it is reported at once, as completed when the agent had
// completed the card and only its report was lost, else as interrupted, so the card
// waits on the person instead of showing as running until the backend's reclaim. Every firing is first claimed in a
// store transaction, so the backend, the phone or another computer never fire the same occurrence twice. A reminder
// is fired here also while nobody is at the desk: its notice waits in the window (no
// phone may be there to take it). A reminder whose toast cannot be shown gives its
// occurrence back. What is decided about each due reminder goes to the person's log
// (companion.log) as "[reminders] ..." lines.

#include "features/loops/model/loop.h"
#include "features/loops/model/time/activity_clock.h"
#include "foundation/clock.h"
#include "foundation/services.h"
#include "services/loops/loop_runner.h"
#include "services/loops/loops_repository.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace qm {

class RunProtocolClient;

class LoopScheduler {
public:
    static constexpr qint64 kSweepMs = 30'000;
    // Cards whose run the sweep never drains: the editors' own agents do that work.
    static bool leftToEditors(const Loop &card);

    // What the scheduler asks of the rest of the program; tests put their own in.
    struct Hooks {
        // Whether the person used keyboard or mouse within 120 s; none when unreadable.
        std::function<QCoro::Task<std::optional<bool>>()> personActive;
        // Shows a reminder's toast; fails when it cannot be shown.
        std::function<QCoro::Task<void>(QString body, QString cardId, QString title)> showReminder;
        std::function<QString()> deviceId;
        std::function<bool()> usesLocalWebsite;
        LoopRunner *runner = nullptr;
        RunProtocolClient *protocol = nullptr;
    };

    LoopScheduler();
    ~LoopScheduler();
    LoopScheduler(const LoopScheduler &) = delete;
    LoopScheduler &operator=(const LoopScheduler &) = delete;

    static LoopScheduler &instance() { return StaticService<LoopScheduler>::instance(); }

    // Starts the scheduler once: it listens to the card view and sweeps every 30 s, the
    // first time 30 s from now, while there is something to sweep (a card, or a report
    // the outbox may still hold). Later calls do nothing.
    void start();
    bool isStarted() const { return m_started; }
    // Whether the 30 s sweep runs.
    bool sweeping() const { return m_timer.isActive(); }

    // Whether a card is in the scheduler's scope: every card, unless the website is on
    // this computer and QUILLMERE_ACTIVITY_TEST_PREFIX is set.
    static bool testScopeAllows(const Loop &card, bool usesLocalWebsite, const QString &prefix);

    // One sweep over the current cards (the timer starts them without waiting, so two
    // may run at once). Never fails.
    QCoro::Task<void> sweep();

    Hooks &hooks() { return m_hooks; }
    const QList<Loop> &currentCards() const { return m_cards; }
    bool hasFired(const QString &key) const { return m_fired.contains(key); }
    // The cards a sweep walks, as the shared view would deliver them.
    void useCardsForTests(const QList<Loop> &cards) { m_cards = cards; }
    // Stops, forgets its cards and state and takes the program's own hooks again.
    void resetForTests();

private:
    void takeCards(const QList<Loop> &cards);
    // Queued agent work and due one-time tasks new in a delivery of the view, offered at once.
    void takeNewWork(const QList<Loop> &cards);
    // Runs the sweep while it has work and stops it when it has none.
    void followWork();
    QCoro::Task<void> sweepPasses();
    // A sweep of the timer's, then whether the next one is needed.
    QCoro::Task<void> sweepAndFollow();
    QCoro::Task<void> reclaimStale(QList<Loop> cards, LoopTime now);
    // Whether the card's run was claimed by this computer before the scheduler began,
    // this program does not run it and its report was never made.
    bool orphanedHere(const Loop &card) const;
    QCoro::Task<void> handBackOrphans(QList<Loop> cards);
    // The first delivery of the card view: the outbox is delivered, then orphans go back.
    QCoro::Task<void> firstLook(QList<Loop> cards);
    void drainQueued(const QList<Loop> &cards);
    QCoro::Task<void> fireDue(QList<Loop> cards, LoopTime now);
    // A due reminder.
    QCoro::Task<void> fire(Loop card, LoopTime occurrence);
    // A due one-time agent task.
    QCoro::Task<void> run(Loop card, LoopTime occurrence);
    // The occurrence goes back on the card as it was before the claim.
    QCoro::Task<void> giveBack(Loop card, LoopTime occurrence);
    LoopRunner &runner() const;
    RunProtocolClient &protocol() const;
    static Hooks programHooks();

    Hooks m_hooks;
    LoopsRepository m_repository;
    StreamSubscription m_subscription;
    Timer m_timer;
    bool m_started = false;
    bool m_looked = false;
    LoopTime m_since = ActivityClock::now();
    QSet<QString> m_handedBack; // claim ids
    QList<Loop> m_cards;
    QSet<QString> m_fired;
    // Occurrences found more than ten minutes late, told once in the log.
    QSet<QString> m_reportedLate;
    // The queued and due cards of the last delivery (id and claim signature) that were
    // offered on delivery.
    QSet<QString> m_offeredAtOnce;
    RefusalBackoff m_reclaimRefused{600};
    RefusalBackoff m_reclaimUnreachable{120};
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
