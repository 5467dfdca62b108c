#pragma once
// The person's other surfaces, read only.
//
// EditorPresence: the web editors (board, image, video studio, chat) the person has
// open elsewhere, from the presence documents those editors keep in
// `users/{uid}/agent_sessions`: the newest 25, shown while seen in the last 10
// minutes, the list refreshed every 60 s so that old ones drop out. It listens only
// while someone holds the list (the desktop shell's device roster), the application
// is in the foreground and a person is signed in, and stops 30 s after that ends.
//
// DesktopLink: whether one of the person's desktop computers is online on the device
// channel and which services it offers, from the backend; kept for 60 s (a failed
// check too), and callers at the same moment share one request.

#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class Timer;

struct QmEditorSession {
    QString id;
    QString surface; // "board", "image", "video" or "chat"
    QString title;
    QString conversationId;
    qint64 lastSeen = 0; // ms since the epoch

    // A record from a presence document; none for a surface other than the four, and
    // for a document whose "docId", "title", "conversationId" or "client" is there but
    // not text.
    static std::optional<QmEditorSession> fromDoc(const QString &id, const QVariantMap &data);
    bool operator==(const QmEditorSession &) const = default;
};

class EditorPresence : public QObject {
    Q_OBJECT
public:
    static constexpr int kLimit = 25;
    static constexpr qint64 kFreshMs = 600'000;
    static constexpr qint64 kRefreshMs = 60'000;
    static constexpr qint64 kLingerMs = 30'000;

    static EditorPresence &instance();

    // Follows the sign-ins and the application's state; once per process.
    void attach();
    bool isAttached() const { return m_attached; }
    // A user of the list takes it / gives it back.
    void acquire();
    void release();
    // The application went to the background (paused, hidden, ended) or came back.
    void setBackgrounded(bool backgrounded);

    // Starts listening (nothing while listening or signed out) / stops and forgets.
    void start();
    void stop();

    bool isListening() const { return m_listener.isActive(); }
    const QList<QmEditorSession> &sessions() const { return m_visible; }

    void resetForTests();

Q_SIGNALS:
    void sessionsChanged();

private:
    EditorPresence();
    void onSignIn(const std::optional<platform::AuthUser> &user);
    void reconcile();
    void publish();
    void stopListening();
    void applySnapshot(const platform::QuerySnapshot &snapshot);

    bool m_attached = false;
    int m_holds = 0;
    bool m_backgrounded = false;
    std::optional<QString> m_uid;
    platform::AuthStateFollower m_signIns;
    platform::ListenerRegistration m_listener;
    Timer *m_refresh = nullptr;
    Timer *m_linger = nullptr;
    QList<QmEditorSession> m_all;
    QList<QmEditorSession> m_visible;
};

struct DesktopStatus {
    bool online = false;
    QString device;
    QStringList services;
    bool operator==(const DesktopStatus &) const = default;
};

class DesktopLink {
public:
    static constexpr const char *kPath = "/api/agent/device-services";
    static constexpr qint64 kKeepMs = 60'000;
    static constexpr qint64 kTimeoutMs = 8'000;

    static DesktopLink &instance();

    QCoro::Task<DesktopStatus> status();
    void resetForTests();

private:
    struct InFlight;
    QCoro::Task<DesktopStatus> fetch();
    QCoro::Task<void> fetchShared(std::shared_ptr<InFlight> flight);

    std::optional<DesktopStatus> m_status;
    qint64 m_storedAt = 0;
    std::shared_ptr<InFlight> m_inFlight;
};

} // namespace qm
