#pragma once
// The agent's context text from the main backend (what the backend knows about the
// person for that agent), which the turn runtime puts into every turn's system
// prompt. GET /api/agent/context?agent_id=<id> with the person's ID token, 8 s
// time-out. A text read is kept 30 minutes; callers asking while a read for the same
// agent runs share it. Every failure falls back to the last text known for the
// agent, else an empty text, and a fallback is not kept, so the next load reads again.
//
// The kept texts and the reads belong to one account: they are keyed by the signed-in
// person's user id and agent id, and dropped when the person signs out (a read that
// was under way then is not kept).

#include "foundation/async.h"
#include "platform/auth/auth_service.h"

#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm {

class AgentContextClient : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kTimeoutMs = 8'000;
    static constexpr qint64 kFreshForUs = 1'800'000'000;
    static constexpr const char *kPath = "/api/agent/context";

    static AgentContextClient &instance();
    ~AgentContextClient() override;

    // The context text for the agent (a blank id means "primary") of the signed-in
    // person, possibly empty. Never fails.
    QCoro::Task<QString> load(QString agentId);
    // The kept text for the signed-in person and agent, however old; empty when none.
    // Never reads.
    QString cached(const QString &agentId) const;
    // Forgets every kept text and lets no read under way keep its result. Called at
    // sign-out; the session clean-up may call it too.
    void clearAll();

    // How many loads were asked for (the turn runtime's warm-ups included).
    int loadCount() const { return m_loads; }

private:
    struct Entry {
        qint64 atUs = 0;
        QString text;
    };

    AgentContextClient();
    static QString key(const QString &agentId);
    static QString slot(const QString &userId, const QString &agentKey);
    static QString signedInUserId();
    void followSignOut();
    QString fallback(const QString &slotKey) const;
    QCoro::Task<QString> fetch(QString userId, QString agentKey);
    QCoro::Task<void> runFetch(QString userId, QString agentKey, std::shared_ptr<Completer<QString>> done);

    QHash<QString, Entry> m_cache;
    QHash<QString, std::shared_ptr<Completer<QString>>> m_inFlight;
    quint64 m_generation = 0;
    int m_loads = 0;
    platform::AuthStateFollower m_signIns;
};

} // namespace qm
