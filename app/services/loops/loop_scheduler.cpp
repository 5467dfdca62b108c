#include "services/loops/loop_scheduler.h"

#include "core/api_client.h"
#include "core/screen_requests.h"
#include "features/loops/model/time/activity_clock.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "services/companion/companion_log.h"
#include "services/device/presence/device_presence.h"
#include "services/device/presence/user_activity.h"
#include "services/loops/loop_occurrences.h"
#include "services/loops/run_protocol_client.h"

#include <utility>

namespace qm {

namespace {

void schedulerNote(const QString &line) { log::debug(QStringLiteral("loop-scheduler"), line); }

// What the scheduler decided about a due reminder: also in the person's own log
// (companion.log in the log folder), so that a reminder that did not show can be
// explained without a debug build.
void decisionNote(const QString &line) {
    schedulerNote(line);
    CompanionLog::write(log::tagged(QStringLiteral("reminders"), line));
}

QString schedulerError(std::exception_ptr error) { return log::describe(error); }

const QString kEndedWithProgram = QStringLiteral("Quillmere closed before this run finished on this computer.");

} // namespace

LoopScheduler::LoopScheduler() : m_hooks(programHooks()) {
    QObject::connect(&m_timer, &Timer::timeout, &m_timer, [this] { spawn(sweepAndFollow()); });
}

LoopScheduler::~LoopScheduler() { *m_alive = false; }

LoopScheduler::Hooks LoopScheduler::programHooks() {
    Hooks hooks;
    hooks.personActive = []() -> QCoro::Task<std::optional<bool>> {
        auto reading = UserActivity::idleSecondsSoon();
        const std::optional<qint64> idle = co_await std::move(reading);
        co_return UserActivity::isActive(idle);
    };
    hooks.showReminder = &screens::showReminderToast;
    hooks.deviceId = [] { return DevicePresence::id(); };
    hooks.usesLocalWebsite = [] { return EnvConfig::usesLocalWebsite(); };
    return hooks;
}

LoopRunner &LoopScheduler::runner() const { return m_hooks.runner ? *m_hooks.runner : LoopRunner::instance(); }

RunProtocolClient &LoopScheduler::protocol() const {
    return m_hooks.protocol ? *m_hooks.protocol : RunProtocolClient::instance();
}

bool LoopScheduler::leftToEditors(const Loop &card) {
    static const QSet<QString> editors{QStringLiteral("board"), QStringLiteral("image"), QStringLiteral("studio"),
                                       QStringLiteral("music")};
    return editors.contains(card.runAgentId().trimmed());
}

bool LoopScheduler::testScopeAllows(const Loop &card, bool usesLocalWebsite, const QString &prefix) {
    return LoopOccurrences::testScopeAllows(card, usesLocalWebsite, prefix);
}

void LoopScheduler::start() {
    if (m_started)
        return;
    m_started = true;
    StreamHandlers<QList<Loop>> handlers;
    handlers.onValue = [this](const QList<Loop> &cards) { takeCards(cards); };
    handlers.onError = [](std::exception_ptr error) {
        schedulerNote(QStringLiteral("stream error: ") + schedulerError(error));
    };
    m_subscription = m_repository.streamLoops()(std::move(handlers));
    followWork();
}

void LoopScheduler::followWork() {
    if (!m_started)
        return;
    // Without cards a sweep can only deliver the outbox; with neither there is nothing
    // that time alone could make due.
    if (m_cards.isEmpty() && !protocol().outboxMayHold()) {
        m_timer.stop();
        return;
    }
    // A sweep under way keeps its phase: a busy card view never puts it off.
    if (!m_timer.isActive())
        m_timer.startPeriodic(kSweepMs);
}

QCoro::Task<void> LoopScheduler::sweepAndFollow() {
    const std::shared_ptr<bool> alive = m_alive;
    auto sweeping = sweep();
    co_await std::move(sweeping);
    if (*alive)
        followWork();
}

void LoopScheduler::takeCards(const QList<Loop> &cards) {
    const QString prefix = qEnvironmentVariable("QUILLMERE_ACTIVITY_TEST_PREFIX");
    const bool local = m_hooks.usesLocalWebsite && m_hooks.usesLocalWebsite();
    QList<Loop> kept;
    for (const Loop &card : cards) {
        if (testScopeAllows(card, local, prefix))
            kept.append(card);
    }
    m_cards = kept;
    runner().releaseIfDone(m_cards);
    if (!m_looked) {
        m_looked = true;
        spawn(firstLook(m_cards));
    }
    followWork();
    takeNewWork(m_cards);
}

void LoopScheduler::takeNewWork(const QList<Loop> &cards) {
    // Agent work that the view brings queued, or a one-time task that is due, is
    // offered here at once: the person waiting on this computer should not wait for
    // the next sweep (up to 30 s). A card is offered once per written state; the sweep
    // offers it again after that. Reminders keep to the sweep.
    const LoopTime now = ActivityClock::now();
    QList<Loop> queued;
    QList<Loop> due;
    QSet<QString> seen;
    for (const Loop &card : cards) {
        const QString key = card.id + QLatin1Char('|') + LoopRunner::claimSignature(card);
        if (card.runStatus().trimmed() == QLatin1String("queued") && !leftToEditors(card) &&
            !runner().isRunning(card.id)) {
            seen.insert(key);
            if (!m_offeredAtOnce.contains(key))
                queued.append(card);
        } else if (card.state == QLatin1String("scheduled") && !card.run && card.agentTask && !card.repeats() &&
                   card.nextFireAt && !(now < *card.nextFireAt)) {
            seen.insert(key);
            if (!m_offeredAtOnce.contains(key))
                due.append(card);
        }
    }
    m_offeredAtOnce = seen;
    if (!queued.isEmpty())
        drainQueued(queued);
    if (!due.isEmpty())
        spawn(fireDue(due, now));
}

QCoro::Task<void> LoopScheduler::firstLook(QList<Loop> cards) {
    const std::shared_ptr<bool> alive = m_alive;
    auto flushing = protocol().flushOutbox();
    co_await std::move(flushing);
    if (!*alive)
        co_return;
    followWork();
    auto handing = handBackOrphans(std::move(cards));
    co_await std::move(handing);
}

bool LoopScheduler::orphanedHere(const Loop &card) const {
    // Running, or completed by the agent's own call with its report never made.
    const QString status = card.runStatus().trimmed();
    if ((status != QLatin1String("running") && status != QLatin1String("done")) || runner().isRunning(card.id) ||
        runner().isClaiming(card.id))
        return false;
    const QString device = m_hooks.deviceId ? m_hooks.deviceId().trimmed() : QString();
    const QString claim = card.runClaimId().trimmed();
    if (device.isEmpty() || card.runExecutorDevice().trimmed() != device || claim.isEmpty() ||
        m_handedBack.contains(claim) || runner().holdsClaim(claim) || protocol().settledHere(claim) ||
        card.runMap().value(QStringLiteral("reported_claim_id")).toString().trimmed() == claim)
        return false;
    const std::optional<LoopTime> started = card.runStartedAt();
    return started && *started < m_since;
}

QCoro::Task<void> LoopScheduler::handBackOrphans(QList<Loop> cards) {
    const std::shared_ptr<bool> alive = m_alive;
    QList<Loop> orphans;
    for (const Loop &card : cards) {
        if (orphanedHere(card))
            orphans.append(card);
    }
    if (orphans.isEmpty())
        co_return;
    // A run whose own report still waits in the outbox ended here after all: that
    // report settles it, and a second one for the same claim would take its place.
    QSet<QString> waiting;
    std::exception_ptr failure;
    try {
        auto reading = protocol().claimsInOutbox();
        waiting = co_await std::move(reading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive)
        co_return;
    if (failure) {
        schedulerNote(QStringLiteral("orphaned runs left for now, the outbox is unreadable: ") +
                      schedulerError(failure));
        co_return;
    }
    for (const Loop &card : orphans) {
        const QString claim = card.runClaimId().trimmed();
        if (waiting.contains(claim) || !orphanedHere(card))
            continue;
        m_handedBack.insert(claim);
        const bool completed = card.runStatus().trimmed() == QLatin1String("done");
        schedulerNote(QStringLiteral("reporting ") + card.id +
                      QStringLiteral(", its run here ended with the program, ") +
                      (completed ? QStringLiteral("as completed") : QStringLiteral("as interrupted")));
        try {
            if (completed) {
                // The agent completed the card; only the report was lost.
                const QVariantMap body{
                    {QStringLiteral("claim_id"), claim},
                    {QStringLiteral("outcome"), QStringLiteral("completed")},
                    {QStringLiteral("reason"), card.runMap().value(QStringLiteral("note")).toString()}};
                auto reporting = protocol().report(card.id, body);
                co_await std::move(reporting);
            } else {
                auto reporting = protocol().handBack(card.id, claim, kEndedWithProgram);
                co_await std::move(reporting);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (!*alive)
            co_return;
        if (failure)
            schedulerNote(QStringLiteral("could not hand back ") + card.id + QStringLiteral(": ") +
                          schedulerError(std::exchange(failure, nullptr)));
    }
}

QCoro::Task<void> LoopScheduler::sweep() {
    std::exception_ptr failure;
    try {
        auto passing = sweepPasses();
        co_await std::move(passing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        schedulerNote(QStringLiteral("sweep failed: ") + schedulerError(failure));
}

QCoro::Task<void> LoopScheduler::sweepPasses() {
    const std::shared_ptr<bool> alive = m_alive;
    const LoopTime now = ActivityClock::now();
    // Each pass walks the cards as they stand when the sweep begins.
    const QList<Loop> cards = m_cards;
    int queued = 0;
    int running = 0;
    QStringList ids;
    for (const Loop &card : cards) {
        ids.append(card.id);
        queued += card.runStatus() == QLatin1String("queued") ? 1 : 0;
        running += card.runStatus() == QLatin1String("running") ? 1 : 0;
    }
    if (queued > 0 || running > 0)
        schedulerNote(QStringLiteral("sweep: %1 loops | queued=%2 | running=%3 | inflight=%4")
                          .arg(cards.size())
                          .arg(queued)
                          .arg(running)
                          .arg(runner().live()));
    runner().releaseIfDone(cards);
    runner().retainBackoffFor(ids);
    m_reclaimRefused.retainOnly(ids);
    m_reclaimUnreachable.retainOnly(ids);
    spawn(protocol().flushOutbox());

    auto handing = handBackOrphans(cards);
    co_await std::move(handing);
    if (!*alive)
        co_return;
    auto reclaiming = reclaimStale(cards, now);
    co_await std::move(reclaiming);
    if (!*alive)
        co_return;
    drainQueued(cards);
    auto firing = fireDue(cards, now);
    co_await std::move(firing);
}

QCoro::Task<void> LoopScheduler::reclaimStale(QList<Loop> cards, LoopTime now) {
    const std::shared_ptr<bool> alive = m_alive;
    for (const Loop &card : cards) {
        if (!card.runIsStale(now) || runner().isRunning(card.id))
            continue;
        schedulerNote(QStringLiteral("reclaiming ") + card.id + QStringLiteral(" — no heartbeat, owner gone"));
        const QString signature = LoopRunner::claimSignature(card);
        if (!m_reclaimRefused.mayTry(card.id, signature, now) || !m_reclaimUnreachable.mayTry(card.id, signature, now))
            continue;
        std::exception_ptr failure;
        try {
            auto asking = protocol().reclaim(card.id, card.runClaimId().trimmed());
            const RunAsk answer = co_await std::move(asking);
            if (!*alive)
                co_return;
            if (answer == RunAsk::granted) {
                m_reclaimRefused.clear(card.id);
                m_reclaimUnreachable.clear(card.id);
            } else if (answer == RunAsk::refused) {
                m_reclaimRefused.refused(card.id, signature, ActivityClock::now());
            } else {
                m_reclaimUnreachable.refused(card.id, signature, ActivityClock::now());
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (!*alive)
            co_return;
        if (failure)
            schedulerNote(QStringLiteral("could not reclaim ") + card.id + QStringLiteral(": ") +
                          schedulerError(failure));
    }
}

void LoopScheduler::drainQueued(const QList<Loop> &cards) {
    for (const Loop &card : cards) {
        if (card.runStatus().trimmed() != QLatin1String("queued") || leftToEditors(card) || runner().isRunning(card.id))
            continue;
        auto draining = [](LoopRunner *taker, Loop queued) -> QCoro::Task<void> {
            std::exception_ptr failure;
            bool took = false;
            try {
                auto asking = taker->drainQueued(queued);
                took = co_await std::move(asking);
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure)
                schedulerNote(QStringLiteral("could not drain ") + queued.id + QStringLiteral(": ") +
                              schedulerError(failure));
            else
                schedulerNote(QStringLiteral("drain ") + queued.id + QStringLiteral(" -> ") +
                              (took ? QStringLiteral("took it") : QStringLiteral("refused")));
        };
        spawn(draining(&runner(), card));
    }
}

QCoro::Task<void> LoopScheduler::fireDue(QList<Loop> cards, LoopTime now) {
    const std::shared_ptr<bool> alive = m_alive;
    for (const Loop &card : cards) {
        if (card.state != QLatin1String("scheduled") || card.run || !card.nextFireAt || now < *card.nextFireAt)
            continue;
        const bool agentTask = card.agentTask.has_value();
        // The desktop never fires repeating agent tasks, and never shows a reminder more
        // than ten minutes late.
        if (agentTask && card.repeats())
            continue;
        if (!agentTask && card.nextFireAt->addSeconds(LoopOccurrences::kLatestFireSeconds) < now) {
            const QString late = LoopOccurrences::key(card.id, *card.nextFireAt);
            if (!m_reportedLate.contains(late)) {
                m_reportedLate.insert(late);
                decisionNote(card.id + QStringLiteral(" was due at ") + card.nextFireAt->text() +
                             QStringLiteral(", more than ten minutes ago: not shown"));
            }
            continue;
        }
        if (agentTask && !runner().hasCapacity())
            continue;
        const QString key = LoopOccurrences::key(card.id, *card.nextFireAt);
        if (m_fired.contains(key))
            continue;
        m_fired.insert(key);
        std::exception_ptr failure;
        try {
            if (agentTask) {
                if (!runner().isRunning(card.id)) {
                    auto running = run(card, *card.nextFireAt);
                    co_await std::move(running);
                }
            } else {
                auto firing = fire(card, *card.nextFireAt);
                co_await std::move(firing);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (!*alive)
            co_return;
        if (failure) {
            decisionNote(QStringLiteral("could not fire ") + card.id + QStringLiteral(": ") + schedulerError(failure));
            m_fired.remove(key);
        }
    }
}

QCoro::Task<void> LoopScheduler::fire(Loop card, LoopTime occurrence) {
    const std::shared_ptr<bool> alive = m_alive;
    const QString key = LoopOccurrences::key(card.id, occurrence);
    auto asking = m_hooks.personActive();
    const std::optional<bool> active = co_await std::move(asking);
    if (!*alive)
        co_return;
    // The reminder is shown here whether or not the person is at the desk: the window's
    // notice waits for them, and no other device may be there to show it.
    if (active != true)
        decisionNote(card.id + (active ? QStringLiteral(" due while nobody is at the desk: shown here to wait for them")
                                       : QStringLiteral(" due; whether anybody is at the desk cannot be told: shown "
                                                        "here")));
    const std::optional<LoopTime> next = LoopOccurrences::rollPast(card, occurrence, ActivityClock::now());
    auto claiming = m_repository.claimForLocalFire(card, next);
    const bool claimed = co_await std::move(claiming);
    if (!*alive)
        co_return;
    if (!claimed) {
        m_fired.remove(key);
        decisionNote(QStringLiteral("server already took ") + card.id);
        co_return;
    }
    decisionNote(QStringLiteral("claimed ") + card.id + QStringLiteral(" — firing locally"));
    std::exception_ptr failure;
    try {
        auto showing = m_hooks.showReminder(LoopOccurrences::toastBody(card, occurrence), card.id, card.text);
        co_await std::move(showing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive)
        co_return;
    if (!failure) {
        decisionNote(QStringLiteral("toast shown for ") + card.id);
        co_return;
    }
    // A reminder nobody saw is not fired: the occurrence goes back on the card, so the
    // next sweep (or the phone) shows it.
    decisionNote(QStringLiteral("TOAST FAILED for ") + card.id + QStringLiteral(": ") + schedulerError(failure));
    auto givingBack = giveBack(card, occurrence);
    co_await std::move(givingBack);
    std::rethrow_exception(failure);
}

QCoro::Task<void> LoopScheduler::giveBack(Loop card, LoopTime occurrence) {
    QVariantMap fields{{QStringLiteral("next_fire_at"), occurrence.text()},
                       {QStringLiteral("last_fired_at"), QVariant()},
                       {QStringLiteral("fired_by"), QVariant()}};
    fields.insert(QStringLiteral("due_at"), card.dueAt ? QVariant(card.dueAt->text()) : QVariant());
    auto patching = m_repository.patch(card.id, fields);
    co_await std::move(patching);
}

QCoro::Task<void> LoopScheduler::run(Loop card, LoopTime occurrence) {
    const std::shared_ptr<bool> alive = m_alive;
    const std::optional<LoopTime> next = LoopOccurrences::rollPast(card, occurrence, ActivityClock::now());
    auto claiming = m_repository.claimForLocalFire(card, next, m_hooks.deviceId ? m_hooks.deviceId() : QString());
    const bool claimed = co_await std::move(claiming);
    if (!*alive)
        co_return;
    if (!claimed) {
        m_fired.remove(LoopOccurrences::key(card.id, occurrence));
        schedulerNote(QStringLiteral("server already took ") + card.id);
        co_return;
    }
    schedulerNote(QStringLiteral("claimed ") + card.id + QStringLiteral(" — running it here"));
    auto draining = runner().drainQueued(card);
    co_await std::move(draining);
}

void LoopScheduler::resetForTests() {
    *m_alive = false;
    m_alive = std::make_shared<bool>(true);
    m_timer.stop();
    m_subscription = StreamSubscription();
    m_started = false;
    m_looked = false;
    m_since = ActivityClock::now();
    m_handedBack.clear();
    m_cards.clear();
    m_fired.clear();
    m_reportedLate.clear();
    m_offeredAtOnce.clear();
    m_reclaimRefused = RefusalBackoff(600);
    m_reclaimUnreachable = RefusalBackoff(120);
    m_hooks = programHooks();
    // The repository binds the platform's services on first use; each test makes them anew.
    m_repository = LoopsRepository();
}

} // namespace qm
