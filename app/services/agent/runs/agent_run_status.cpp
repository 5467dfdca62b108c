#include "services/agent/runs/agent_run_status.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "services/agent/runs/run_process.h"

#include <QSysInfo>

#include <cmath>
#include <exception>

namespace qm {

namespace {

using platform::DocumentStore;
using platform::FieldValue;

QString key(const char *name) { return QString::fromLatin1(name); }

QString trimmedText(const QVariantMap &data, const char *name) { return scalarText(data.value(key(name))).trimmed(); }

bool isTimestamp(const QVariant &value) {
    return value.typeId() == QMetaType::QDateTime && value.toDateTime().isValid();
}

void runsNote(const QString &message) { log::devLog(QStringLiteral("agent_runs"), message); }

// A detached write whose failure is already swallowed by the callee.
void runQuietly(QCoro::Task<void> &&task) { spawn(std::move(task)); }

} // namespace

// ---- AgentRunInfo -------------------------------------------------------------

std::optional<QDateTime> AgentRunInfo::when(const QVariant &value) {
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime time = value.toDateTime();
        return time.isValid() ? std::optional<QDateTime>(time) : std::nullopt;
    }
    const QString text = scalarText(value).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(text, Qt::ISODate);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed.toLocalTime();
}

QString AgentRunInfo::realDevice(const QString &name) {
    const QString trimmed = name.trimmed();
    const QString lower = trimmed.toLower();
    if (lower == QLatin1String("localhost") || lower.startsWith(QLatin1String("localhost.")))
        return {};
    return trimmed;
}

std::optional<AgentRunInfo> AgentRunInfo::from(const QVariantMap &data, const QString &id, bool hasPendingWrites) {
    if (!AgentRunStatus::isLive(data))
        return std::nullopt;
    const QDateTime now = Clock::instance().now();
    AgentRunInfo info;
    info.runId = id;
    info.conversationId = trimmedText(data, "conversationId");
    info.surface = trimmedText(data, "surface");
    info.device = realDevice(scalarText(data.value(key("device"))));
    info.title = trimmedText(data, "title");
    if (const auto steps = toDouble(data.value(key("steps"))); steps && std::isfinite(*steps))
        info.steps = static_cast<qint64>(std::trunc(*steps));
    const QVariant started = data.value(key("startedAt"));
    if (isTimestamp(started))
        info.startedAt = started.toDateTime();
    else if ((!started.isValid() || started.isNull()) && hasPendingWrites)
        info.startedAt = now;
    info.taskId = trimmedText(data, "taskId");
    info.parentRunId = trimmedText(data, "parentRunId");
    info.agentId = trimmedText(data, "agentId");
    const QVariant phase = data.value(key("phase"));
    info.phase = (!phase.isValid() || phase.isNull()) ? QStringLiteral("running") : scalarText(phase).trimmed();
    info.stopRequestedAt = when(data.value(key("stopRequestedAt")));
    info.writer = trimmedText(data, "writer");
    info.heartbeatAt = when(data.value(key("heartbeatAt")));
    if (!info.heartbeatAt && hasPendingWrites)
        info.heartbeatAt = now;
    if (!info.heartbeatAt)
        info.heartbeatAt = when(data.value(key("updatedAt")));
    if (!info.heartbeatAt)
        info.heartbeatAt = when(data.value(key("startedAt")));
    return info;
}

AgentRunInfo AgentRunInfo::copyWith(const Changes &changes) const {
    AgentRunInfo copy = *this;
    if (changes.conversationId)
        copy.conversationId = *changes.conversationId;
    if (changes.phase)
        copy.phase = *changes.phase;
    if (changes.stopRequestedAt)
        copy.stopRequestedAt = *changes.stopRequestedAt;
    if (changes.title)
        copy.title = *changes.title;
    return copy;
}

bool AgentRunInfo::stopping() const { return phase == QLatin1String("stopping") || stopRequestedAt.has_value(); }

bool AgentRunInfo::onOurServer() const {
    return surface == QLatin1String("server") || surface == QLatin1String("cloud");
}

bool AgentRunInfo::mirrorsServer() const { return onOurServer() && writer == QLatin1String("app"); }

QString AgentRunInfo::whereLabel() const {
    if (!device.isEmpty())
        return device;
    if (onOurServer())
        return QStringLiteral("Quillmere");
    if (surface == QLatin1String("desktop"))
        return QStringLiteral("your desktop");
    if (surface == QLatin1String("mobile"))
        return QStringLiteral("your phone");
    if (surface == QLatin1String("web") || surface == QLatin1String("chat"))
        return QStringLiteral("your browser");
    if (surface == QLatin1String("board"))
        return QStringLiteral("the board editor");
    if (surface == QLatin1String("image"))
        return QStringLiteral("the image editor");
    if (surface == QLatin1String("video") || surface == QLatin1String("studio"))
        return QStringLiteral("the video editor");
    if (surface == QLatin1String("music"))
        return QStringLiteral("the music editor");
    return QStringLiteral("another device");
}

// ---- AgentRunStatus -----------------------------------------------------------

AgentRunStatus::AgentRunStatus(QObject *parent) : QObject(parent), m_heartbeat(new Timer(this)) {
    connect(m_heartbeat, &Timer::timeout, this, [this] { touch(); });
}

AgentRunStatus::~AgentRunStatus() = default;

QString AgentRunStatus::mintRunId() {
    const qint64 us = Clock::instance().nowUs();
    return QStringLiteral("run_") + QString::number(static_cast<quint64>(us), 36).toLower();
}

platform::CollectionReference AgentRunStatus::collection(const QString &userId) {
    return DocumentStore::collection(QStringLiteral("users/") + userId + QStringLiteral("/agent_runs"));
}

platform::DocumentReference AgentRunStatus::ref(const QString &userId, const QString &runId) {
    return collection(userId).doc(runId);
}

QString AgentRunStatus::deviceName() {
    try {
        return AgentRunInfo::realDevice(QSysInfo::machineHostName());
    } catch (const std::exception &) {
        return {};
    }
}

bool AgentRunStatus::isLive(const QVariantMap &data) {
    if (scalarText(data.value(key("state"))) == QLatin1String("done"))
        return false;
    if (writerGoneHere(data))
        return false;
    const QVariant heartbeat = data.value(key("heartbeatAt"));
    if (!isTimestamp(heartbeat))
        return true;
    const qint64 ageUs = Clock::instance().nowUs() - heartbeat.toDateTime().toMSecsSinceEpoch() * 1000;
    return ageUs <= kLiveWindowUs;
}

bool AgentRunStatus::writerGoneHere(const QVariantMap &data) {
    return run_process::goneHere(scalarText(data.value(key("process"))));
}

bool AgentRunStatus::heartbeatRunning() const { return m_heartbeat->isActive(); }

QCoro::Task<void> AgentRunStatus::start(QString conversationId, QString runId, QString userId) {
    if (userId.isEmpty() || conversationId.isEmpty())
        co_return;
    m_userId = userId;
    const QString given = runId.trimmed();
    m_runId = given.isEmpty() ? mintRunId() : given;
    m_lastTitle.clear();
    m_steps = 0;

    runQuietly(sweepDead(userId));

    QVariantMap fields;
    fields.insert(key("conversationId"), conversationId);
    fields.insert(key("runId"), m_runId);
    fields.insert(key("state"), QString::fromUtf8("running"));
    fields.insert(key("protocolVersion"), qint64(2));
    fields.insert(key("phase"), QString::fromUtf8("running"));
    fields.insert(key("surface"), QString::fromUtf8("desktop"));
    fields.insert(key("device"), deviceName());
    fields.insert(key("writer"), QString::fromUtf8("app"));
    fields.insert(key("process"), run_process::current());
    fields.insert(key("title"), QString());
    fields.insert(key("steps"), qint64(0));
    fields.insert(key("agentId"), QString::fromUtf8("primary"));
    fields.insert(key("startedAt"), FieldValue::serverTimestamp());
    fields.insert(key("heartbeatAt"), FieldValue::serverTimestamp());
    co_await write(fields);

    m_heartbeat->stop();
    m_heartbeat->startPeriodic(kHeartbeatMs);
}

QCoro::Task<void> AgentRunStatus::step(QString text) {
    const QString trimmed = text.trimmed();
    ++m_steps;
    if (trimmed.isEmpty() || trimmed == m_lastTitle)
        co_return;
    const QString title = trimmed.left(kTitleMax);
    m_lastTitle = title;
    QVariantMap fields;
    fields.insert(key("title"), title);
    fields.insert(key("steps"), qint64(m_steps));
    fields.insert(key("heartbeatAt"), FieldValue::serverTimestamp());
    co_await write(fields);
}

QCoro::Task<void> AgentRunStatus::finish() {
    m_heartbeat->stop();
    const QString userId = m_userId;
    const QString runId = m_runId;
    m_userId.clear();
    m_runId.clear();
    if (userId.isEmpty() || runId.isEmpty())
        co_return;
    try {
        co_await platform::Platform::instance().documents().remove(ref(userId, runId));
    } catch (const std::exception &e) {
        runsNote(QString::fromUtf8("finish failed: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> AgentRunStatus::write(QVariantMap fields) {
    if (!isOpen())
        co_return;
    co_await writeTo(m_userId, m_runId, fields);
}

QCoro::Task<void> AgentRunStatus::writeTo(QString userId, QString runId, QVariantMap fields) {
    try {
        co_await platform::Platform::instance().documents().set(ref(userId, runId), fields,
                                                                platform::SetOptions::mergeAll());
    } catch (const std::exception &e) {
        runsNote(QString::fromUtf8("write failed: ") + QString::fromUtf8(e.what()));
    }
}

void AgentRunStatus::touch() {
    if (!isOpen())
        return;
    QVariantMap fields;
    fields.insert(key("heartbeatAt"), FieldValue::serverTimestamp());
    runQuietly(writeTo(m_userId, m_runId, fields));
}

QCoro::Task<void> AgentRunStatus::sweepDead(QString userId) {
    if (userId.isEmpty())
        co_return;
    try {
        auto &store = platform::Platform::instance().documents();
        const QDateTime cutoff = Clock::instance().now().addSecs(-kDeadAfterSecs);
        const auto query =
            collection(userId).where(key("heartbeatAt"), platform::FilterOp::LessThan, cutoff).limit(kSweepBatch);
        const platform::QuerySnapshot dead = co_await store.query(query);
        for (const auto &document : dead.documents) {
            co_await store.remove(document.reference());
        }
    } catch (const std::exception &e) {
        runsNote(QString::fromUtf8("sweep stopped: ") + QString::fromUtf8(e.what()));
    }
}

// ---- AgentRunsWatcher ---------------------------------------------------------

AgentRunsWatcher &AgentRunsWatcher::instance() {
    return StaticService<AgentRunsWatcher>::instance([] { return new AgentRunsWatcher(); });
}

void AgentRunsWatcher::resetInstanceForTests() { StaticService<AgentRunsWatcher>::resetInstanceForTests(); }

AgentRunsWatcher::~AgentRunsWatcher() {
    m_signIns.stop();
    m_subscription.reset();
}

void AgentRunsWatcher::start(const QString &userId) {
    try {
        followSignIns();
        QString uid = userId.trimmed();
        if (uid.isEmpty()) {
            if (const auto user = platform::Platform::instance().auth().currentUser())
                uid = user->uid;
        }
        if (!uid.isEmpty())
            attach(uid);
    } catch (const std::exception &e) {
        runsNote(QStringLiteral("watcher start failed: ") + QString::fromUtf8(e.what()));
    }
}

void AgentRunsWatcher::followSignIns() {
    m_signIns.follow(platform::Platform::instance().auth(), this,
                     [this](const std::optional<platform::AuthUser> &user) {
                         if (!user)
                             stopStream();
                         else
                             attach(user->uid);
                     });
}

void AgentRunsWatcher::attach(const QString &userId) {
    if (userId.isEmpty())
        return;
    if (userId == m_userId && m_subscription && m_subscription->isActive())
        return;
    stopStream();
    m_userId = userId;
    try {
        auto registration = platform::Platform::instance().documents().listen(
            AgentRunStatus::collection(userId),
            [this, userId](const platform::QuerySnapshot &snapshot) {
                if (m_userId != userId)
                    return;
                m_documents = snapshot.documents;
                recompute();
            },
            [](const platform::DocumentStoreError &error) {
                runsNote(QStringLiteral("runs stream error: ") + QString::fromUtf8(error.what()));
            });
        m_subscription = std::make_unique<platform::ListenerRegistration>(std::move(registration));
    } catch (const std::exception &e) {
        runsNote(QStringLiteral("runs stream failed: ") + QString::fromUtf8(e.what()));
    }
    // The tick starts with the first live run of a snapshot (followTime): with none
    // held, nothing goes stale and nothing needs waking.
    followTime();
}

void AgentRunsWatcher::followTime() {
    const bool needed = !m_userId.isEmpty() && !m_runs.isEmpty();
    if (!needed) {
        if (m_tick)
            m_tick->stop();
        return;
    }
    if (!m_tick) {
        m_tick = new Timer(this);
        connect(m_tick, &Timer::timeout, this, [this] { recompute(); });
    }
    if (!m_tick->isActive())
        m_tick->startPeriodic(kTickMs);
}

bool AgentRunsWatcher::ticking() const { return m_tick && m_tick->isActive(); }

void AgentRunsWatcher::stopStream() {
    m_subscription.reset();
    if (m_tick)
        m_tick->stop();
    m_userId.clear();
    m_documents.clear();
    if (!m_runs.isEmpty()) {
        m_runs.clear();
        Q_EMIT runsChanged();
    }
}

void AgentRunsWatcher::recompute() {
    QList<AgentRunInfo> next;
    // Removing a record can deliver a new snapshot at once, which replaces the
    // documents: the removals start only after the walk.
    QList<platform::DocumentReference> dead;
    for (const auto &document : m_documents) {
        // The record of a turn whose process on this computer is gone: the turn ended
        // with it, so the record goes too (once).
        if (AgentRunStatus::writerGoneHere(document.data) && !m_removedDead.contains(document.id)) {
            m_removedDead.insert(document.id);
            dead.append(document.reference());
        }
        if (auto info = AgentRunInfo::from(document.data, document.id, document.metadata.hasPendingWrites))
            next.append(*info);
    }
    const bool differs = changed(m_runs, next);
    if (differs)
        m_runs = next;
    for (const platform::DocumentReference &record : dead)
        runQuietly(removeDead(record));
    followTime();
    if (differs)
        Q_EMIT runsChanged();
}

QCoro::Task<void> AgentRunsWatcher::removeDead(platform::DocumentReference record) {
    try {
        co_await platform::Platform::instance().documents().remove(record);
    } catch (const std::exception &e) {
        runsNote(QStringLiteral("dead record stays: ") + QString::fromUtf8(e.what()));
    }
}

QString AgentRunsWatcher::chatKey(const QString &conversationId) {
    const QString trimmed = conversationId.trimmed();
    static const QString prefix = QStringLiteral("c_legacy_");
    return trimmed.startsWith(prefix) ? trimmed.mid(prefix.size()) : trimmed;
}

bool AgentRunsWatcher::sameChat(const QString &a, const QString &b) {
    const QString left = chatKey(a);
    return !left.isEmpty() && left == chatKey(b);
}

bool AgentRunsWatcher::isLive(const QString &chatId) const {
    for (const auto &run : m_runs) {
        if (sameChat(chatId, run.conversationId))
            return true;
    }
    return false;
}

bool AgentRunsWatcher::changed(const QList<AgentRunInfo> &a, const QList<AgentRunInfo> &b) {
    auto reduce = [](const QList<AgentRunInfo> &runs) {
        QStringList parts;
        for (const auto &run : runs) {
            parts << run.runId + QLatin1Char('|') + run.title + QLatin1Char('|') + run.phase + QLatin1Char('|') +
                         (run.stopping() ? QStringLiteral("true") : QStringLiteral("false"));
        }
        return parts.join(QLatin1Char(','));
    };
    return reduce(a) != reduce(b);
}

} // namespace qm
