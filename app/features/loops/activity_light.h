#pragma once
// The activity light: the number of things that wait on the person and which chats have
// live work, kept current without opening the activity page. The navigation's activity
// badge, the chat marks and the waiting-chats chip read it.
//
// It is one object for the process. While held it watches four sources: the person's
// cards whose run waits (asks, failed, abandoned, waits for an editor), the agent chat's
// pending action-required items ("pending" or "generating", the 50 newest), the open
// computer asks (the first 50) and, through the waiting runs, the parent cards those
// runs name. It folds them into an `ActivitySnapshot` with the same operations the
// activity page's controller uses, so the light and the page count alike.
//
// The snapshot is worked out again only when a source changed, the minute moved on or
// the number of the person's avatars changed; every read in between gives the memo.
//
// Holders retain the light while they are shown and release it when they go; it stops
// following its sources 60 s after the last holder let go. Every start and stop moves a
// generation on, and a delivery (or a parent read) of an older generation is dropped.
// The lists keep their last contents across a stop.
//
// Everything runs on the UI thread.

#include "core/shared_stream.h"
#include "features/loops/model/activity_snapshot.h"
#include "features/loops/model/loop.h"
#include "features/loops/model/time/activity_clock.h"
#include "features/loops/model/time/board_clock.h"
#include "foundation/clock.h"
#include "models/publishing/action_required_item.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace qm {

// An observable list of pending action-required items: its contents now and a watch of
// its changes.
struct ActionItemList {
    std::function<QList<ActionRequiredItem>()> read;
    std::function<QMetaObject::Connection(QObject *context, std::function<void()> onChange)> watch;
};

// The four calls through which the light reaches its sources. The defaults are the
// program's own: the registered agent chat controller, the card store and the live-run
// watcher; tests derive and answer themselves.
class ActivityLightSource {
public:
    virtual ~ActivityLightSource() = default;

    // The agent chat's pending action-required items; none while no chat controller is
    // registered.
    virtual std::optional<ActionItemList> events() const;
    // The live list of the signed-in person's cards whose run waits on them (at most
    // 100; empty while nobody is signed in).
    virtual StreamSubscription waitingRuns(StreamHandlers<QList<Loop>> handlers) const;
    // Starts the watcher of live chat runs.
    virtual void startLiveRuns() const;
    // One card read by id, or none.
    virtual QCoro::Task<std::optional<Loop>> card(QString id) const;
};

class ActivityLight : public QObject {
    Q_OBJECT
public:
    // The grace after the last holder let go.
    static constexpr qint64 kIdleStopMs = 60'000;
    // The grace, in milliseconds, before the listeners stop once the last holder let go.
    static constexpr qint64 idleStop() { return kIdleStopMs; }
    static constexpr int kMaxItems = 50;
    static constexpr int kMaxAsks = 50;

    // The one light, created on first use and never freed.
    static ActivityLight &instance();
    // Whether a holder may use the light: it exists already, or the document store has
    // been opened (nothing to watch before that).
    static bool ready();

    explicit ActivityLight(std::shared_ptr<const ActivityLightSource> source = {},
                           ActivityClock::Function clock = &ActivityClock::now, QObject *parent = nullptr);
    ~ActivityLight() override;

    // One more holder: a pending idle stop is called off and the light starts.
    void retain();
    // One holder less (never below 0); the last one out of a started light starts the
    // idle stop.
    void release();
    // Stops following the sources at once; the lists keep their contents.
    void stop();

    bool isStarted() const { return m_started; }
    int holders() const { return m_holders; }
    bool idleStopPending() const { return m_idleStop.has_value(); }
    quint64 generation() const { return m_generation; }
    qint64 changeCounter() const { return m_changes; }
    // Whole minutes since the epoch at the last start or minute tick.
    qint64 minute() const { return m_minute; }

    // What waits on the person: the snapshot's waiting requests plus one per card run
    // with open computer asks.
    int waitingCount() const;
    // Conversation id to its activity: the snapshot's chats with the chats of live runs
    // added as working (under each of their spellings) where the snapshot has none.
    QHash<QString, ChatActivity> chats() const;
    // How many chats wait on the person.
    int chatsWaiting() const;
    // The snapshot the numbers are read from (the memo when nothing moved).
    std::shared_ptr<const ActivitySnapshot> snapshot() const;

    // The lists as last delivered.
    const QList<Loop> &waitingRunCards() const { return m_runCards; }
    const QList<Loop> &parentCards() const { return m_parentCards; }
    const QList<ActionRequiredItem> &actionItems() const { return m_items; }
    const QList<QVariantMap> &computerAsks() const { return m_asks; }
    // How often the snapshot has been worked out (tests of the memo).
    int computations() const { return m_computations; }

    // The parent run ids that the cards' runs name and that are not ids of the cards,
    // each once, in first-seen order.
    static QStringList missingParentIds(const QList<Loop> &cards);

    struct Result {
        // Card runs with open computer asks.
        int cardsAsking = 0;
        std::shared_ptr<const ActivitySnapshot> snapshot;
    };
    // The snapshot of the asks, the items and the cards at `now`.
    static Result snapshotOf(const QList<QVariantMap> &asks, const QList<ActionRequiredItem> &items,
                             const QList<Loop> &cards, const LoopTime &now);

    // Takes a parent read's cards when its generation is still the current one.
    void takeParents(QList<Loop> cards, quint64 generation);

Q_SIGNALS:
    // A list, the minute or the live runs changed: the numbers may have moved.
    void changed();

private:
    void start();
    void takeEvents(const ActionItemList &events, quint64 generation);
    void takeRuns(QList<Loop> cards, quint64 generation);
    void takeAsks(const QVariantList &asks, quint64 generation);
    void onMinute();
    void moved();
    void announce();
    const Result &current() const;

    std::shared_ptr<const ActivityLightSource> m_source;
    ActivityClock::Function m_clock;

    qint64 m_changes = 0;
    mutable std::optional<Result> m_memo;
    mutable qint64 m_memoChanges = -1;
    mutable qint64 m_memoMinute = -1;
    mutable QString m_memoAvatarKey;
    mutable int m_computations = 0;

    QList<Loop> m_runCards;
    QList<Loop> m_parentCards;
    QList<ActionRequiredItem> m_items;
    QList<QVariantMap> m_asks;
    qint64 m_minute = 0;

    int m_holders = 0;
    std::optional<Clock::TimerId> m_idleStop;
    bool m_started = false;
    std::vector<StreamSubscription> m_subscriptions;
    std::optional<MinuteClock::ListenerId> m_minuteListener;
    quint64 m_generation = 0;
};

// The base of a shown control's state that holds the light while it lives: it takes
// the light when made, when the light is ready; otherwise it tries once more after the
// current frame, and when the light is still not ready it holds none for its life.
// Its destruction releases a held light.
class ActivityLightHolder : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool held READ held NOTIFY heldChanged)
public:
    explicit ActivityLightHolder(QObject *parent = nullptr);
    ~ActivityLightHolder() override;

    bool held() const { return !m_light.isNull(); }
    // The held light, or null.
    ActivityLight *light() const { return m_light.data(); }

Q_SIGNALS:
    void heldChanged();

protected:
    // The held light's numbers may have moved; also called when the light is taken
    // after the first frame (a subclass reads its state once in its own constructor).
    virtual void lightMoved() {}

private:
    void take(bool tell);

    QPointer<ActivityLight> m_light;
};

} // namespace qm
