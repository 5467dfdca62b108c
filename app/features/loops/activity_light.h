#pragma once
// The number of things that wait on the person, kept current without opening the
// activity page: the badge of the navigation's activity entry shows it.
//
// It follows three sources while it is held: the person's activity cards whose run
// waits (asks a question, waits for an editor, failed or was abandoned), the agent
// chat's pending approvals (action-required items "pending" or "generating", the 50
// newest), and the computer asks of the person's devices that nobody has answered.
// What waits is counted once per request: a card whose run waits on an approval that
// is also pending in the chat counts once; the asks raised by one card's run count
// once together; every other ask counts on its own.
//
// Holders retain the light while they show the count and release it when they go;
// it stops following its sources a minute after the last holder let go.

#include "core/shared_stream.h"
#include "models/action_required_item.h"
#include "platform/documents/document_store.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace qm {

class ActivityLight : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kIdleStopMs = 60'000;
    static constexpr int kMaxItems = 50;
    static constexpr int kMaxAsks = 50;
    static constexpr int kMaxRuns = 100;

    // Where the light reads its sources; the defaults are the document store (cards and
    // asks of the signed-in account) and the registered agent chat controller.
    struct Source {
        // The pending action-required items, with a call whenever they change; none
        // while there is no chat.
        std::function<std::optional<QList<ActionRequiredItem>>()> events;
        std::function<QMetaObject::Connection(QObject *context, std::function<void()> onChange)> watchEvents;
        std::function<StreamSubscription(std::function<void(QList<QVariantMap>)>)> waitingRuns;
        std::function<StreamSubscription(std::function<void(QVariantList)>)> asks;
    };

    static ActivityLight &instance();
    explicit ActivityLight(Source source, QObject *parent = nullptr);
    ~ActivityLight() override;

    void retain();
    void release();
    void stop();
    // Starts the sources again (the signed-in account changed), when started.
    void restart();
    bool isStarted() const { return m_started; }
    int holders() const { return m_holders; }

    int waitingCount() const { return m_waitingCount; }

    // The card whose run's chat raised an ask ("chat_run_<card>[_<yyyymmddThhmm>]"), or none.
    static std::optional<QString> runCardId(const QVariantMap &ask);
    // The count over the three sources as they are.
    static int countWaiting(const QList<QVariantMap> &runCards, const QList<ActionRequiredItem> &items,
                            const QVariantList &asks);
    // The account's cards whose run waits on the person (at most 100, kept current).
    static StreamSubscription listenWaitingRuns(std::function<void(QList<QVariantMap>)> onCards);

Q_SIGNALS:
    void changed();

private:
    void start();
    void takeEvents();
    void recount();

    Source m_source;
    bool m_started = false;
    int m_holders = 0;
    quint64 m_generation = 0;
    std::optional<quint64> m_idleStop;
    QList<QVariantMap> m_runCards;
    QList<ActionRequiredItem> m_items;
    QVariantList m_asks;
    int m_waitingCount = 0;
    StreamSubscription m_runsSubscription;
    StreamSubscription m_asksSubscription;
    QMetaObject::Connection m_eventsWatch;
};

} // namespace qm
