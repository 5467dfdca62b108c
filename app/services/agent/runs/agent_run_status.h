#pragma once
// Live run records of agent turns, kept in users/{uid}/agent_runs/{runId}.
//
// While a turn runs, its device keeps a small record there: what the run is doing,
// where it runs, its heartbeat, and whether someone asked it to stop. Every device of
// the person reads all records, so a chat opened elsewhere knows that its turn is
// running here and a stop pressed elsewhere reaches this computer.
//
//   AgentRunStatus    writes this computer's record (start, step, heartbeat every 5 s,
//                     finish) and sweeps records dead for 30 minutes.
//   AgentRunInfo      one live record as read.
//   AgentRunsWatcher  the process-wide list of the signed-in person's live runs.
//
// A record is live while its heartbeat is at most 20 s old and the process it names
// (run_process.h) is not one of this computer that is gone. Every cloud failure is
// swallowed: a failed write leaves the record as it was.

#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"

#include <QDateTime>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class Timer;

// One live run as read from its document.
struct AgentRunInfo {
    QString runId;
    QString conversationId;
    QString surface;
    QString device;
    QString title;
    qint64 steps = 0;
    std::optional<QDateTime> startedAt;
    QString taskId;
    QString parentRunId;
    QString agentId;
    QString phase = QStringLiteral("running");
    std::optional<QDateTime> stopRequestedAt;
    QString writer;
    std::optional<QDateTime> heartbeatAt;

    // The record of a document, or nullopt when the document is not live.
    // hasPendingWrites: the document holds local writes the store has not confirmed.
    static std::optional<AgentRunInfo> from(const QVariantMap &data, const QString &id, bool hasPendingWrites);

    struct Changes {
        std::optional<QString> conversationId;
        std::optional<QString> phase;
        std::optional<std::optional<QDateTime>> stopRequestedAt;
        std::optional<QString> title;
    };
    AgentRunInfo copyWith(const Changes &changes) const;

    // A stop was asked: phase "stopping" or a stop request time.
    bool stopping() const;
    // Runs on the backend ("server" or "cloud").
    bool onOurServer() const;
    // A server run whose record an app mirrors.
    bool mirrorsServer() const;
    // Where the run executes, in words: the device name, else by surface.
    QString whereLabel() const;

    // The name trimmed; empty for "localhost" and "localhost.<domain>" in any case.
    static QString realDevice(const QString &name);
    // A stored time: a timestamp as it is, ISO-8601 text parsed (local time), else none.
    static std::optional<QDateTime> when(const QVariant &value);

    bool operator==(const AgentRunInfo &other) const = default;
};

// The writer of this computer's record of one agent chat. One per chat controller.
class AgentRunStatus : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kHeartbeatMs = 5'000;
    static constexpr qint64 kLiveWindowUs = 20'000'000;
    static constexpr qint64 kDeadAfterSecs = 1'800;
    static constexpr int kSweepBatch = 20;
    static constexpr int kTitleMax = 120;

    explicit AgentRunStatus(QObject *parent = nullptr);
    ~AgentRunStatus() override;

    // "run_" and the current time in microseconds since the epoch in base 36.
    static QString mintRunId();

    // Opens this computer's record for a run of the conversation (its stored id).
    // A blank run id mints one. Nothing happens without a user or conversation id.
    QCoro::Task<void> start(QString conversationId, QString runId, QString userId);
    // Records one step; the title is written only when it changed.
    QCoro::Task<void> step(QString text);
    // Stops the heartbeat and deletes the record.
    QCoro::Task<void> finish();

    // The open record's run id, empty when none is open.
    QString runId() const { return m_runId; }
    bool isOpen() const { return !m_userId.isEmpty() && !m_runId.isEmpty(); }
    int stepCount() const { return m_steps; }
    bool heartbeatRunning() const;

    static platform::CollectionReference collection(const QString &userId);
    static platform::DocumentReference ref(const QString &userId, const QString &runId);
    // This computer's host name through realDevice; empty when it cannot be read.
    static QString deviceName();
    // The liveness rule of a record's data: not done, its writer not a process of this
    // computer that is gone, and its heartbeat at most 20 s old.
    static bool isLive(const QVariantMap &data);
    // Whether the record names ("process") a process of this computer that no longer runs.
    static bool writerGoneHere(const QVariantMap &data);

    // Deletes up to 20 records of the user whose heartbeat is over 30 minutes old.
    // Failures end the sweep silently.
    static QCoro::Task<void> sweepDead(QString userId);

private:
    QCoro::Task<void> write(QVariantMap fields);
    QCoro::Task<void> writeTo(QString userId, QString runId, QVariantMap fields);
    void touch();

    Timer *m_heartbeat = nullptr;
    QString m_userId;
    QString m_runId;
    QString m_lastTitle;
    int m_steps = 0;
};

// The signed-in person's live runs, for every screen of this process.
class AgentRunsWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kTickMs = 5'000;

    static AgentRunsWatcher &instance();
    // Stops the process instance and makes the next instance() a fresh one.
    static void resetInstanceForTests();

    ~AgentRunsWatcher() override;

    // Starts or re-targets the watcher: the given user, else the signed-in one. The
    // first call also follows sign-in and sign-out. Never fails.
    void start(const QString &userId = QString());

    QList<AgentRunInfo> runs() const { return m_runs; }
    // Whether a live run belongs to that chat.
    bool isLive(const QString &chatId) const;
    // The user whose records are watched; empty when none.
    QString userId() const { return m_userId; }
    // Whether the recompute every kTickMs runs: only while a live run is held, the
    // only thing that time alone can change (its heartbeat goes stale).
    bool ticking() const;

    // The id trimmed, without a leading "c_legacy_".
    static QString chatKey(const QString &conversationId);
    static bool sameChat(const QString &a, const QString &b);
    // Whether the lists differ in a run, a title, a phase or a stop state.
    static bool changed(const QList<AgentRunInfo> &a, const QList<AgentRunInfo> &b);

Q_SIGNALS:
    void runsChanged();

private:
    AgentRunsWatcher() = default;
    void followSignIns();
    void attach(const QString &userId);
    void stopStream();
    void recompute();
    // Starts the tick while a live run is held, stops it when none is.
    void followTime();
    static QCoro::Task<void> removeDead(platform::DocumentReference record);

    platform::AuthStateFollower m_signIns;
    std::unique_ptr<platform::ListenerRegistration> m_subscription;
    Timer *m_tick = nullptr;
    QString m_userId;
    QList<platform::DocumentSnapshot> m_documents;
    QList<AgentRunInfo> m_runs;
    QSet<QString> m_removedDead; // records of gone processes already deleted
};

} // namespace qm
