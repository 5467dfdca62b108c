#include "services/device/channel/editor_presence.h"

#include "core/api_client.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/platform.h"

#include <QGuiApplication>

namespace qm {

namespace {

bool isTextValue(const QVariant &value) { return value.typeId() == QMetaType::QString; }

} // namespace

// ---------------------------------------------------------------------------------
// QmEditorSession

std::optional<QmEditorSession> QmEditorSession::fromDoc(const QString &id, const QVariantMap &data) {
    static const QStringList surfaces{QStringLiteral("board"), QStringLiteral("image"), QStringLiteral("video"),
                                      QStringLiteral("chat")};
    const QString surface = scalarText(data.value(QStringLiteral("surface"))).trimmed();
    if (!surfaces.contains(surface))
        return std::nullopt;
    for (const char *key : {"docId", "title", "conversationId", "client"}) {
        const QVariant value = data.value(QString::fromLatin1(key));
        if (!isNull(value) && !isTextValue(value))
            return std::nullopt;
    }
    QmEditorSession s;
    s.id = id;
    s.surface = surface;
    s.title = data.value(QStringLiteral("title")).toString();
    s.conversationId = data.value(QStringLiteral("conversationId")).toString();
    const QVariant seen = data.value(QStringLiteral("lastSeen"));
    s.lastSeen = isNumber(seen) ? truncatedNumber(seen).value_or(0) : 0;
    return s;
}

// ---------------------------------------------------------------------------------
// EditorPresence

EditorPresence::EditorPresence() : m_refresh(new Timer(this)), m_linger(new Timer(this)) {
    QObject::connect(m_refresh, &Timer::timeout, this, [this]() { publish(); });
    QObject::connect(m_linger, &Timer::timeout, this, [this]() {
        if (m_holds > 0 && !m_backgrounded)
            return;
        stopListening();
    });
}

EditorPresence &EditorPresence::instance() {
    return StaticService<EditorPresence>::instance([] { return new EditorPresence(); });
}

void EditorPresence::attach() {
    if (m_attached)
        return;
    m_attached = true;
    platform::AuthService &auth = platform::Platform::instance().auth();
    m_signIns.follow(auth, this, [this](const std::optional<platform::AuthUser> &user) { onSignIn(user); });
    if (const auto user = auth.currentUser()) {
        m_uid = user->uid;
        reconcile();
    }
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        QObject::connect(app, &QGuiApplication::applicationStateChanged, this,
                         [this](Qt::ApplicationState state) { setBackgrounded(state != Qt::ApplicationActive); });
        QObject::connect(app, &QCoreApplication::aboutToQuit, this, [this]() { setBackgrounded(true); });
    }
}

void EditorPresence::onSignIn(const std::optional<platform::AuthUser> &user) {
    const std::optional<QString> uid = user ? std::optional<QString>(user->uid) : std::nullopt;
    if (uid == m_uid)
        return;
    stop();
    m_uid = uid;
    if (m_uid)
        reconcile();
}

void EditorPresence::acquire() {
    ++m_holds;
    reconcile();
}

void EditorPresence::release() {
    if (m_holds > 0)
        --m_holds;
    reconcile();
}

void EditorPresence::setBackgrounded(bool backgrounded) {
    m_backgrounded = backgrounded;
    reconcile();
}

void EditorPresence::reconcile() {
    if (m_holds > 0 && !m_backgrounded && m_uid) {
        m_linger->stop();
        start();
        return;
    }
    if (isListening() && !m_linger->isActive())
        m_linger->start(kLingerMs);
}

void EditorPresence::start() {
    if (isListening())
        return;
    const auto user = platform::Platform::instance().auth().currentUser();
    if (!user)
        return;
    const platform::Query query =
        platform::DocumentStore::collection(QStringLiteral("users/") + user->uid + QStringLiteral("/agent_sessions"))
            .orderBy(QStringLiteral("lastSeen"), true)
            .limit(kLimit);
    m_listener = platform::Platform::instance().documents().listen(
        query, [this](const platform::QuerySnapshot &snapshot) { applySnapshot(snapshot); },
        [](const platform::DocumentStoreError &) {
            // The lists keep what they show until the next snapshot.
        });
    if (!m_refresh->isActive())
        m_refresh->startPeriodic(kRefreshMs);
    publish();
}

void EditorPresence::applySnapshot(const platform::QuerySnapshot &snapshot) {
    QList<QmEditorSession> all;
    for (const platform::DocumentSnapshot &document : snapshot.documents) {
        // A document another editor wrote badly leaves out only itself.
        if (const auto session = QmEditorSession::fromDoc(document.id, document.data))
            all.append(*session);
    }
    m_all = all;
    publish();
}

void EditorPresence::publish() {
    const qint64 cutoff = Clock::instance().nowMs() - kFreshMs;
    QList<QmEditorSession> visible;
    for (const QmEditorSession &session : std::as_const(m_all)) {
        if (session.lastSeen >= cutoff)
            visible.append(session);
    }
    bool same = visible.size() == m_visible.size();
    for (qsizetype i = 0; same && i < visible.size(); ++i)
        same = visible.at(i).id == m_visible.at(i).id;
    if (same)
        return;
    m_visible = visible;
    Q_EMIT sessionsChanged();
}

void EditorPresence::stopListening() {
    m_listener.remove();
    m_refresh->stop();
}

void EditorPresence::stop() {
    m_linger->stop();
    stopListening();
    m_all.clear();
    if (!m_visible.isEmpty()) {
        m_visible.clear();
        Q_EMIT sessionsChanged();
    }
}

void EditorPresence::resetForTests() {
    stop();
    m_signIns.stop();
    if (QCoreApplication *app = QCoreApplication::instance())
        QObject::disconnect(app, nullptr, this, nullptr);
    m_attached = false;
    m_holds = 0;
    m_backgrounded = false;
    m_uid.reset();
}

// ---------------------------------------------------------------------------------
// DesktopLink

struct DesktopLink::InFlight {
    Completer<DesktopStatus> done;
};

DesktopLink &DesktopLink::instance() { return StaticService<DesktopLink>::instance(); }

QCoro::Task<DesktopStatus> DesktopLink::status() {
    if (m_status && Clock::instance().nowMs() - m_storedAt < kKeepMs) {
        const DesktopStatus kept = *m_status;
        co_return kept;
    }
    std::shared_ptr<InFlight> flight = m_inFlight;
    if (!flight) {
        flight = std::make_shared<InFlight>();
        m_inFlight = flight;
        spawn(fetchShared(flight));
    }
    DesktopStatus out = co_await flight->done;
    co_return out;
}

QCoro::Task<void> DesktopLink::fetchShared(std::shared_ptr<InFlight> flight) {
    auto fetching = fetch();
    const DesktopStatus status = co_await std::move(fetching);
    if (m_inFlight == flight)
        m_inFlight.reset();
    flight->done.complete(status);
}

QCoro::Task<DesktopStatus> DesktopLink::fetch() {
    auto &auth = platform::Platform::instance().auth();
    if (!auth.currentUser())
        co_return DesktopStatus{};
    DesktopStatus status;
    try {
        auto asking = auth.idToken(false);
        const QString token = co_await std::move(asking);
        HeaderMap headers;
        headers.insert(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token);
        auto getting = ApiClient::get(QString::fromLatin1(kPath), headers, kTimeoutMs);
        const ApiResponse response = co_await std::move(getting);
        const std::optional<QVariant> body = response.json();
        if (response.statusCode == 200 && body && isMap(*body)) {
            const QVariantMap map = mapOf(*body);
            status.online = map.value(QStringLiteral("online")).typeId() == QMetaType::Bool &&
                            map.value(QStringLiteral("online")).toBool();
            status.device = scalarText(map.value(QStringLiteral("device"))).trimmed();
            for (const QVariant &service : listOf(map.value(QStringLiteral("services")))) {
                const QString name = scalarText(service).trimmed();
                if (!name.isEmpty())
                    status.services.append(name);
            }
        }
    } catch (...) {
        status = DesktopStatus{};
    }
    m_status = status;
    m_storedAt = Clock::instance().nowMs();
    co_return status;
}

void DesktopLink::resetForTests() {
    m_status.reset();
    m_storedAt = 0;
    m_inFlight.reset();
}

} // namespace qm
