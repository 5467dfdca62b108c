#pragma once
// The desktop companion: for as long as this computer holds the person's companion
// lease (one computer per person at a time; the server keeps the person otherwise) it
// decides on its own when to look in on the person, runs one short agent turn with the
// prompt the backend prepares, and stays quiet, or sends them a message through the
// backend.
//
// start() (once per process) reads the switches, claims the lease and starts the 300 s
// renewal and the 60 s tick. A tick on the lease holder starts the night research in
// its window and, when a reason to think comes up (a gate hold that ran out, a sense
// event, a retry, a new part of the day, a long quiet spell) and no back-off holds it,
// fetches the bundle and thinks. Deliveries failing 3 times in a row, or 5 turns in a
// row without a usable decision, release the lease so the server takes the person back.
//
// Switches: QM_COMPANION "0" turns the companion off; QM_COMPANION_SEND "1" sends,
// QM_COMPANION_DRY "1" only logs what it would do (and wins when both are set); a dry
// run sends no pulse either. QM_NIGHT_SHIFT_NOW "1" runs the night once, 30 s after
// start, or when nobody is signed in by then, within 5 s of the sign-in.
//
// The device channel hands it the "companion_lease" answers and the "sense_event"
// frames; the card runner reports its finished runs and questions as sense events.

#include "foundation/ordered_map.h"
#include "foundation/services.h"

#include <QDateTime>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class Timer;

class DesktopCompanion {
public:
    static constexpr qint64 kLeaseEveryMs = 300'000;
    static constexpr qint64 kTickEveryMs = 60'000;
    static constexpr qint64 kNightNowDelayMs = 30'000;
    // How often a forced night due before the sign-in looks for one.
    static constexpr qint64 kNightSignInPollMs = 5'000;
    static constexpr qint64 kBetweenThinksMs = 5 * 60'000;
    static constexpr qint64 kRetryAfterMs = 10 * 60'000;
    static constexpr qint64 kQuietAfterMs = 4 * 3600'000;
    // An arrival or a change of place this long after the previous one starts a new
    // burst; a place settles after this long; a burst this long is a reason anyway.
    static constexpr qint64 kNewArrivalMs = 240'000;
    static constexpr qint64 kPlaceSettledMs = 240'000;
    static constexpr qint64 kBurstLongMs = 15 * 60'000;
    static constexpr qint64 kUnchangedPatienceMs = 6 * 60'000;
    static constexpr qint64 kUnchangedBackoffMs = 120'000;
    static constexpr qint64 kFailedBackoffMs = 600'000;
    static constexpr qint64 kBudgetBackoffMs = 3600'000;
    static constexpr int kThinkSteps = 6;
    static constexpr qint64 kThinkIdleMs = 480'000;
    static constexpr int kMaxDeliverFailures = 3;
    static constexpr int kMaxBarrenThinks = 5;
    static constexpr int kMaxStatusChars = 110;
    static constexpr int kMaxRawReplyChars = 600;

    static constexpr qint64 kLeaseTimeoutMs = 12'000;
    static constexpr qint64 kReleaseTimeoutMs = 8'000;
    static constexpr qint64 kCadenceTimeoutMs = 10'000;
    static constexpr qint64 kPulseTimeoutMs = 8'000;
    static constexpr qint64 kBundleTimeoutMs = 25'000;
    static constexpr qint64 kDeliverTimeoutMs = 30'000;
    static constexpr qint64 kProfileTimeoutMs = 3'000;

    static constexpr const char *kHostIdKey = "companion_host_id_v1";

    // What the companion reaches outside the backend, so the program (and tests) can
    // say where it goes.
    struct Hooks {
        // A line for the companion's log file (every line also goes to the console).
        std::function<void(const QString &line)> writeLog;
        // The status toast: icon address, text, name (empty: none).
        std::function<QCoro::Task<void>(QString icon, QString text, QString name)> showThinking;
        // Sends a frame on the device channel; false when it is not connected. None:
        // the lease goes by HTTP.
        std::function<bool(const QVariantMap &frame)> sendFrame;
    };

    static DesktopCompanion &instance() { return StaticService<DesktopCompanion>::instance(); }
    static void setHooks(Hooks hooks);
    static Hooks &hooks();

    DesktopCompanion();
    ~DesktopCompanion();

    QCoro::Task<void> start();
    QCoro::Task<void> stop();
    bool isStarted() const { return m_started; }
    bool isEnabled() const { return m_enabled; }
    bool isDryRun() const { return m_dryRun; }

    // A "companion_lease" frame: "held" (true: this computer is the companion) and
    // "holder". A change is logged.
    void onLeaseFrame(const QVariantMap &frame);
    // A "sense_event" frame: "kind" and "detail". The kinds that concern the companion
    // are recorded; every event is logged; a blank kind is ignored.
    void onSenseEvent(const QVariantMap &frame);

    // ---- the clock ------------------------------------------------------------------
    QCoro::Task<void> renewLease();
    QCoro::Task<QString> ensureHostId();
    QCoro::Task<void> onTick();
    // The reason a gate hold that ran out gives at t, or none.
    std::optional<QString> heldDue(const QDateTime &t) const;
    // The reason to think at t, or none.
    std::optional<QString> whyThinkNow(const QDateTime &t) const;
    // The later of the last turn and the last look at an unchanged bundle.
    std::optional<QDateTime> lastLookAt() const;
    static QString whyInWords(const QString &reason);
    // Whole minutes to the next 7, 12 or 18 o'clock, 5 to 240.
    int minutesToNextOpportunity() const;
    QCoro::Task<void> reportCadence(int minutes, QString reason);
    QCoro::Task<void> status(QString text, QString noticed = {}, bool toThread = true);

    // ---- a turn ---------------------------------------------------------------------
    QCoro::Task<std::optional<QVariantMap>> fetchBundle(bool fresh, bool useTag);
    QCoro::Task<void> think(QVariantMap bundle);
    static std::optional<QVariantMap> parseDecision(const QString &reply);
    static QVariantList replies(const QVariantMap &decision);
    static std::optional<QVariantMap> placeName(const QVariantMap &decision);
    static std::optional<QVariantMap> tripCheck(const QVariantMap &decision);
    static QString workout(const QVariantMap &decision);

    struct Delivery {
        QString body;
        int minutes = 0;
        QString nextReason;
        QString title;
        QString subject;
        QVariantList replies;
        QString musicPrompt;
        std::optional<QVariantMap> placeName;
        std::optional<QVariantMap> tripCheck;
        QString askAgent;
        QString workout;
        QString action;
        QString actionLabel;
        QString composeReason;
        QString composeMind;
        QString composeMove;
        QString noticed;
        QString nameMe;
    };
    // The delivery body, keys in their order, optional ones left out.
    OrderedMap deliveryBody(const Delivery &delivery) const;
    QCoro::Task<QString> deliver(Delivery delivery);
    // Delivers a decision to send and acts on the outcome (the words' refusals, the
    // gate's hold).
    QCoro::Task<void> deliverMessage(QVariantMap decision, int toolCalls);
    void noteDeliveryOutcome(const QString &outcome);
    void noteBarrenThink();

    // ---- state (read by tests and the status card) ----------------------------------
    bool holdsLease() const { return m_leaseHeld; }
    bool isThinking() const { return m_thinking; }
    // A tick is under way (from its first step to its last, the turn included).
    bool isTicking() const { return m_ticksRunning > 0; }
    QString companionHostId() const { return m_companionHostId; }
    QString currentTrigger() const { return m_currentTrigger; }
    QString lastSenseKind() const { return m_eventKind; }
    bool eventPending() const { return m_eventPending; }
    std::optional<QDateTime> nextCheckAt() const { return m_nextCheckAt; }
    bool backoffBreaksOnEvent() const { return m_backoffBreaksOnEvent; }
    std::optional<QString> heldTrigger() const { return m_heldTrigger; }
    std::optional<QDateTime> lastThinkAt() const { return m_lastThinkAt; }
    std::optional<QDateTime> retryPendingSince() const { return m_retryPendingSince; }
    int deliverFailures() const { return m_deliverFailures; }
    int wordRefusals() const { return m_wordRefusals; }
    int barrenThinks() const { return m_barrenThinks; }
    // When the current burst of place events began; none before the first.
    std::optional<QDateTime> arrivedAt() const { return m_placeBurstStartAt; }
    bool hasNews() const { return m_eventPending; }
    void clearNews() { m_eventPending = false; }

    // Tests: set the state the clock reads.
    struct ClockState {
        std::optional<QDateTime> lastThinkAt;
        std::optional<QDateTime> lastUnchangedLookAt;
        std::optional<QDateTime> nextCheckAt;
        std::optional<QDateTime> retryPendingSince;
        std::optional<QString> heldTrigger;
        bool eventPending = false;
        QString eventKind;
        std::optional<QDateTime> placeEventAt;
        std::optional<QDateTime> placeBurstStartAt;
    };
    void setClockState(const ClockState &state);
    void setLeaseHeldForTests(bool held) { m_leaseHeld = held; }
    void setHostIdForTests(const QString &id) { m_companionHostId = id; }
    // Tests: a fresh companion, switches read again at the next start.
    static void resetForTests();

    void log(const QString &line) const;

    // Reads the switches from the environment (start does).
    void readSwitches();

private:
    bool m_started = false;
    bool m_enabled = true;
    bool m_dryRun = false;
    bool m_stopped = false;
    QString m_currentTrigger;
    QString m_companionHostId;
    bool m_leaseHeld = false;
    std::unique_ptr<Timer> m_leaseTimer;
    std::unique_ptr<Timer> m_tickTimer;
    std::optional<QDateTime> m_lastThinkAt;
    std::optional<QDateTime> m_nextCheckAt;
    bool m_backoffBreaksOnEvent = false;
    std::optional<QString> m_heldTrigger;
    std::optional<QDateTime> m_retryPendingSince;
    std::optional<QDateTime> m_lastUnchangedLookAt;
    bool m_bundleUnchanged = false;
    std::optional<QDateTime> m_unchangedSince;
    bool m_thinking = false;
    int m_ticksRunning = 0;
    bool m_eventPending = false;
    QString m_eventKind;
    std::optional<QString> m_bundleEtag;
    int m_deliverFailures = 0;
    int m_wordRefusals = 0;
    std::optional<qint64> m_gateRetryAfterS;
    int m_barrenThinks = 0;
    std::optional<QDateTime> m_placeEventAt;
    std::optional<QDateTime> m_placeBurstStartAt;
};

} // namespace qm
