#pragma once
// The device asks of one conversation thread in the agent chat: each ask the approval
// gate of this (or another) computer raised for the thread, as a card with its
// question, the line on who asked and why, the command it would run, and its answer
// buttons while it waits, or its outcome once answered, lapsed or stopped.
//
// ThreadApprovals::cards is the pure part (which records show, and how); the model
// follows BrowserApprovalService::forThreadView of its thread, rebuilds the cards on
// every change and writes the person's answer back to the ask.

#include "core/shared_stream.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace qm {

// How an ask ended; none while it waits.
enum class ApprovalCardAnswer { allowed, denied, lapsed, stopped };

class ThreadApprovals {
public:
    // An ask without a conversation id that was answered in a thread: remembered so
    // that it stays in the thread with its answer once it no longer counts as the
    // thread's own.
    struct Answered {
        QVariantMap record;
        ApprovalCardAnswer answer = ApprovalCardAnswer::denied;
        qint64 atMs = 0;
    };

    struct Window {
        std::optional<qint64> sinceMs;
        std::optional<qint64> beforeMs;
        // An ask passes when it was asked at or after since and before before; one
        // without a time only while before is not given.
        bool passes(const QVariantMap &record) const;
    };

    // The outcome of an ask at nowMs: stopped when it was closed as stopped, else by
    // its status, else lapsed once the device-ask lapse has passed since it was asked.
    static std::optional<ApprovalCardAnswer> outcome(const QVariantMap &record, qint64 nowMs);
    // Whether an ask belongs to the thread: one with a conversation id when it names
    // the thread; one without only while it waits and the live-turn rule says so.
    static bool mine(const QVariantMap &record, const QString &threadId, bool turnLive, qint64 nowMs);

    // The cards of a thread, oldest first (those without a time last): each a map with
    // "id", "key", "title", "reasonLine", "body", "command", "state" ("waiting",
    // "answered", "lapsed", "stopped"), "answer" (the label of the answer given) and
    // "buttons" (maps with "value", "label", "role") while it waits.
    static QVariantList cards(const QVariantList &records, const QList<Answered> &answered, const QString &threadId,
                              bool turnLive, bool pendingOnly, const Window &window, qint64 nowMs);
    // The card of one ask.
    static QVariantMap cardFor(const QVariantMap &record, std::optional<ApprovalCardAnswer> answer);

    // The process-wide memory of answered asks without a conversation id, by thread.
    static QHash<QString, QList<Answered>> &answeredByThread();
};

class ThreadApprovalsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString threadId READ threadId WRITE setThreadId NOTIFY inputChanged)
    Q_PROPERTY(bool turnLive READ turnLive WRITE setTurnLive NOTIFY inputChanged)
    Q_PROPERTY(bool pendingOnly READ pendingOnly WRITE setPendingOnly NOTIFY inputChanged)
    // Milliseconds since the epoch; below zero for no bound.
    Q_PROPERTY(double sinceMs READ sinceMs WRITE setSinceMs NOTIFY inputChanged)
    Q_PROPERTY(double beforeMs READ beforeMs WRITE setBeforeMs NOTIFY inputChanged)
    Q_PROPERTY(QVariantList cards READ cards NOTIFY cardsChanged)

public:
    explicit ThreadApprovalsModel(QObject *parent = nullptr);
    ~ThreadApprovalsModel() override;

    QString threadId() const { return m_threadId; }
    void setThreadId(const QString &id);
    bool turnLive() const { return m_turnLive; }
    void setTurnLive(bool live);
    bool pendingOnly() const { return m_pendingOnly; }
    void setPendingOnly(bool only);
    double sinceMs() const { return m_window.sinceMs ? double(*m_window.sinceMs) : -1; }
    void setSinceMs(double ms);
    double beforeMs() const { return m_window.beforeMs ? double(*m_window.beforeMs) : -1; }
    void setBeforeMs(double ms);
    QVariantList cards() const { return m_cards; }

    // The person's answer on a card: "allow", "deny" or "always".
    Q_INVOKABLE void answer(const QString &id, const QString &value);
    // The answer to the ask could not be written: it waits again.
    void notWritten(const QString &id);

Q_SIGNALS:
    void inputChanged();
    void cardsChanged();

private:
    void follow();
    void rebuild();

    QString m_threadId;
    bool m_turnLive = false;
    bool m_pendingOnly = false;
    ThreadApprovals::Window m_window;
    bool m_following = false;
    QVariantList m_records;
    QSet<QString> m_answering; // answers on their way: the buttons are gone meanwhile
    QVariantList m_cards;
    StreamSubscription m_subscription;
};

} // namespace qm
