#pragma once
// The row of one live chat run (an agent turn running in a chat, not on a card) on
// the activity page: the chat's title, the run's status line, a note, "Watch live"
// when it runs on another computer, the chat button and "Stop".
//
// `ActivityLiveRow` holds the rules; `ActivityLiveRowModel` (QML) gives them to
// ActivityLiveRow.qml for one run, handed over as the map of `rowOf`.

#include "services/agent/runs/agent_run_status.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace qm {

class ActivityLiveRow {
public:
    static constexpr const char *kUntitled = "A chat";

    // The status under the title: "Stopping…" or "Working", the step words of the run's
    // title (none while stopping) and, off the server, "on <where>", joined with " · ".
    // A run that waits for the person shows its step words (else the contract's in-turn
    // words) and the where part only.
    static QString statusLine(const AgentRunInfo &run);
    // The title trimmed, "A chat" when blank.
    static QString shownTitle(const QString &title);

    // A run as the rows' map ("runId", "conversationId", "surface", "device", "title",
    // "phase", "stopRequestedAt", "taskId", "parentRunId", "agentId", "steps") and back.
    static QVariantMap rowOf(const AgentRunInfo &run);
    static AgentRunInfo runOf(const QVariantMap &row);
};

class ActivityLiveRowModel : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ActivityLiveRowModel)
    // The run, as ActivityLiveRow::rowOf gives it.
    Q_PROPERTY(QVariantMap run READ run WRITE setRun NOTIFY changed)
    // The chat's title as the caller found it.
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY changed)
    Q_PROPERTY(QString shownTitle READ shownTitle NOTIFY changed)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY changed)
    Q_PROPERTY(bool stopping READ stopping NOTIFY changed)
    // The executor of the run (for "Watch live"); empty when it names none.
    Q_PROPERTY(QString device READ device NOTIFY changed)
    Q_PROPERTY(bool hasChat READ hasChat NOTIFY changed)
    Q_PROPERTY(QString openChatTip READ openChatTip CONSTANT)
    Q_PROPERTY(QString stopLabel READ stopLabel CONSTANT)

public:
    explicit ActivityLiveRowModel(QObject *parent = nullptr);

    const QVariantMap &run() const { return m_row; }
    void setRun(const QVariantMap &row);
    const QString &title() const { return m_title; }
    void setTitle(const QString &title);

    const AgentRunInfo &info() const { return m_run; }
    QString shownTitle() const { return ActivityLiveRow::shownTitle(m_title); }
    QString statusLine() const { return ActivityLiveRow::statusLine(m_run); }
    bool stopping() const { return m_run.stopping(); }
    QString device() const { return m_run.device.trimmed(); }
    bool hasChat() const { return !m_run.conversationId.trimmed().isEmpty(); }
    QString openChatTip() const;
    QString stopLabel() const;

    // Opens the run's chat in the agent chat, titled with the title as given (trimmed).
    Q_INVOKABLE void openChat() const;

Q_SIGNALS:
    void changed();

private:
    QVariantMap m_row;
    AgentRunInfo m_run;
    QString m_title;
};

} // namespace qm
