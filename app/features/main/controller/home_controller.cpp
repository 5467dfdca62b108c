#include "features/main/controller/home_controller.h"

#include "core/account_scope.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/avatar/user_doc_stream.h"

namespace qm {

namespace {

// The keys whose change makes the avatar a new one for the screens that show it.
const char *const kCoreKeys[] = {"id", "name", "imageUrl", "coverImageUrl", "description", "cacheVersion", "updatedAt"};

bool coreChanged(const std::optional<QVariantMap> &before, const QVariantMap &after) {
    if (!before)
        return true;
    for (const char *key : kCoreKeys) {
        const QString k = QString::fromLatin1(key);
        if (before->value(k).toString() != after.value(k).toString())
            return true;
    }
    return false;
}

} // namespace

HomeController::HomeController(QObject *parent) : QObject(parent), m_uid(currentAccountId()) {
    if (m_uid.isEmpty())
        return;
    if (const auto latest = UserDocStream::latestData())
        applyUserDoc(*latest);
    m_watch = UserDocStream::watch();
    connect(m_watch.get(), &UserDocWatch::snapshot, this, [this](const QVariantMap &data) {
        // A snapshot that arrives after another person signed in is not theirs.
        if (currentAccountId() == m_uid)
            applyUserDoc(data);
    });
}

HomeController::~HomeController() { *m_alive = false; }

std::optional<QVariantMap> HomeController::coerceCurrentAvatar(const QVariant &value) {
    if (isMap(value))
        return value.toMap();
    if (value.typeId() == QMetaType::QString) {
        const QString id = value.toString().trimmed();
        if (!id.isEmpty())
            return QVariantMap{{QStringLiteral("id"), id}, {QStringLiteral("name"), id}};
    }
    return std::nullopt;
}

bool HomeController::hasCurrentAvatar() const {
    return m_currentAvatar && m_currentAvatar->contains(QStringLiteral("id")) &&
           !m_currentAvatar->value(QStringLiteral("id")).isNull();
}

std::optional<QString> HomeController::currentAvatarIdSync() const {
    if (!m_currentAvatar)
        return std::nullopt;
    const QVariant id = m_currentAvatar->value(QStringLiteral("id"));
    if (id.typeId() != QMetaType::QString)
        return std::nullopt;
    return id.toString();
}

QString HomeController::getCombinedUserId() const {
    const QString uid = currentAccountId();
    if (uid.isEmpty())
        return QString();
    // An avatar read for another account never scopes this one's data.
    const auto id = uid == m_uid ? currentAvatarIdSync() : std::nullopt;
    if (!id || id->trimmed().isEmpty())
        return uid;
    return uid + QLatin1Char('_') + id->trimmed();
}

std::optional<QString> HomeController::registeredCombinedUserId() {
    const auto home = Services::instance().tryFind<HomeController>();
    if (!home)
        return std::nullopt;
    const QString id = home->getCombinedUserId().trimmed();
    if (id.isEmpty())
        return std::nullopt;
    return id;
}

QCoro::Task<std::optional<QVariantMap>> HomeController::getCurrentAvatar(bool forceReload) {
    const std::shared_ptr<bool> alive = m_alive;
    const QString uid = currentAccountId();
    if (uid.isEmpty() || uid != m_uid)
        co_return std::nullopt;
    if (!forceReload && m_currentAvatar) {
        const std::optional<QVariantMap> avatar = m_currentAvatar;
        co_return avatar;
    }
    try {
        auto reading = platform::Platform::instance().documents().get(
            platform::DocumentStore::doc(QStringLiteral("users/") + uid));
        const platform::DocumentSnapshot doc = co_await std::move(reading);
        if (!*alive || currentAccountId() != uid)
            co_return std::nullopt;
        if (doc.exists)
            applyUserDoc(doc.data);
    } catch (...) {
        // The avatar stays as it was; the live pointer brings it when it can.
    }
    if (!*alive)
        co_return std::nullopt;
    const std::optional<QVariantMap> avatar = m_currentAvatar;
    co_return avatar;
}

void HomeController::applyUserDoc(const QVariantMap &data) {
    const QVariant pointer = data.value(QStringLiteral("currentAvatar"));
    if (pointer.isNull() || !pointer.isValid()) {
        if (m_currentAvatar)
            setCurrentAvatar(std::nullopt);
        return;
    }
    const auto avatar = coerceCurrentAvatar(pointer);
    if (avatar && coreChanged(m_currentAvatar, *avatar))
        setCurrentAvatar(avatar);
}

void HomeController::setCurrentAvatar(std::optional<QVariantMap> avatar) {
    m_currentAvatar = std::move(avatar);
    ++m_avatarVersion;
    Q_EMIT avatarChanged();
    // Once the journal was shown, another avatar brings its own entries and usual energy.
    if (m_loadGeneration > 0) {
        spawn(getAllEntries());
        spawn(loadUsualEnergy());
    }
}

std::optional<std::pair<FlowGateEvent, qsizetype>>
HomeController::pendingTypedGate(const QList<AgentChatMessage> &messages) {
    if (messages.isEmpty() || messages.last().isUser())
        return std::nullopt;
    const QVariantList events = messages.last().streamingEvents.value_or(QVariantList());
    for (qsizetype i = events.size() - 1; i >= 0; --i) {
        const QVariantMap map = events.at(i).toMap();
        if (map.value(QStringLiteral("type")).toString() != QLatin1String("flow_gate"))
            continue;
        const FlowGateEvent gate = FlowGateEvent::fromJson(map);
        const QString status = gate.status.trimmed().toLower();
        if (gate.flow.trimmed() != QLatin1String("editor-review") ||
            !gate.approvalId.value_or(QString()).trimmed().isEmpty() ||
            gate.activityId.value_or(QString()).trimmed().isEmpty() ||
            (status != QLatin1String("pending") && status != QLatin1String("error")))
            return std::nullopt;
        return std::make_pair(gate, messages.size() - 1);
    }
    return std::nullopt;
}

AgentChatMessage HomeController::withGateStatus(const AgentChatMessage &message, const QString &status,
                                                const std::optional<QString> &selectedOption) {
    if (!message.streamingEvents)
        return message;
    QVariantList events = *message.streamingEvents;
    for (QVariant &e : events) {
        QVariantMap map = e.toMap();
        if (map.value(QStringLiteral("type")).toString() != QLatin1String("flow_gate"))
            continue;
        auto settle = [&](QVariantMap &gate) {
            gate.insert(QStringLiteral("status"), status);
            if (selectedOption)
                gate.insert(QStringLiteral("selected_option"), *selectedOption);
        };
        if (map.value(QStringLiteral("gate")).typeId() == QMetaType::QVariantMap) {
            QVariantMap gate = map.value(QStringLiteral("gate")).toMap();
            settle(gate);
            map.insert(QStringLiteral("gate"), gate);
        } else {
            settle(map);
        }
        e = map;
    }
    AgentChatMessage out = message;
    out.streamingEvents = events;
    return out;
}

} // namespace qm
