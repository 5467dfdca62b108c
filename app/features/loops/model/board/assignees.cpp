#include "features/loops/model/board/assignees.h"

#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/agent/profiles/agent_registry.h"
#include "services/avatar/user_doc_stream.h"

#include <QPointer>

namespace qm {

namespace {

constexpr const char *kAssigneeLogTag = "assignees";

bool assigneeIsMeId(const QString &trimmed, const QString &myId) {
    return trimmed.isEmpty() || trimmed == QLatin1String(Assignee::kMeId) || (!myId.isEmpty() && trimmed == myId);
}

QString assigneeSignedInUid() {
    const std::optional<platform::AuthUser> user = platform::Platform::instance().auth().currentUser();
    return user ? user->uid : QString();
}

} // namespace

// ---- Assignee ------------------------------------------------------------------------

Assignee Assignee::me() { return Assignee{QString::fromLatin1(kMeId), QStringLiteral("Me"), {}, AssigneeKind::me}; }

const QList<Assignee> &Assignee::objectAgents() {
    static const QList<Assignee> agents{
        {QStringLiteral("video"), QStringLiteral("Video agent"), {}, AssigneeKind::objectAgent},
        {QStringLiteral("music"), QStringLiteral("Music agent"), {}, AssigneeKind::objectAgent},
        {QStringLiteral("image"), QStringLiteral("Image agent"), {}, AssigneeKind::objectAgent},
        {QStringLiteral("board"), QStringLiteral("Board agent"), {}, AssigneeKind::objectAgent},
    };
    return agents;
}

QString Assignee::fallbackIcon() const {
    if (id == QLatin1String("video"))
        return QStringLiteral("movie");
    if (id == QLatin1String("music"))
        return QStringLiteral("music_note");
    if (id == QLatin1String("image"))
        return QStringLiteral("image");
    if (id == QLatin1String("board"))
        return QStringLiteral("dashboard");
    switch (kind) {
    case AssigneeKind::me:
        return QStringLiteral("person");
    case AssigneeKind::agent:
        return QStringLiteral("smart_toy");
    case AssigneeKind::avatar:
        return QStringLiteral("theater_comedy");
    case AssigneeKind::objectAgent:
        break;
    }
    return QStringLiteral("auto_awesome");
}

// ---- AssigneeDirectory ---------------------------------------------------------------

AssigneeDirectory::AssigneeDirectory() {
    AgentRegistry &registry = AgentRegistry::instance();
    m_agentsConnection = connect(&registry, &AgentRegistry::agentsChanged, this, &AssigneeDirectory::changed);
    registry.ensureLoaded();
    platform::AuthService &auth = platform::Platform::instance().auth();
    m_authConnection =
        connect(&auth, &platform::AuthService::authStateChanged, this,
                [this](const std::optional<platform::AuthUser> &user) { onSignIn(user ? user->uid : QString()); });
    onSignIn(assigneeSignedInUid());
}

AssigneeDirectory::~AssigneeDirectory() {
    disconnect(m_authConnection);
    disconnect(m_agentsConnection);
}

AssigneeDirectory &AssigneeDirectory::to() {
    Services &services = Services::instance();
    if (!services.isRegistered<AssigneeDirectory>())
        services.put(std::make_shared<AssigneeDirectory>());
    return *services.get<AssigneeDirectory>();
}

bool AssigneeDirectory::isRegistered() { return Services::instance().isRegistered<AssigneeDirectory>(); }

QList<Assignee> AssigneeDirectory::agents() const {
    QList<Assignee> out;
    for (const AgentProfile &profile : AgentRegistry::instance().agents()) {
        if (!m_myId.isEmpty() && profile.id == m_myId)
            continue;
        const QString canonical = canonicalAgentId(profile.id);
        const bool standsForObjectAgent =
            std::any_of(Assignee::objectAgents().cbegin(), Assignee::objectAgents().cend(),
                        [&canonical](const Assignee &objectAgent) { return objectAgent.id == canonical; });
        if (standsForObjectAgent)
            continue;
        out << Assignee{profile.id, profile.name, profile.imageUrl, AssigneeKind::agent};
    }
    return out;
}

QList<Assignee> AssigneeDirectory::everyone() const {
    QList<Assignee> out{Assignee::me()};
    out << agents() << m_avatars;
    return out;
}

std::optional<Assignee> AssigneeDirectory::find(const QString &id) const {
    return resolveEntity(id, everyone() + Assignee::objectAgents(), m_myId);
}

std::optional<Assignee> AssigneeDirectory::resolveEntity(const QString &rawId, const QList<Assignee> &candidates,
                                                         const QString &myId) {
    const QString trimmed = rawId.trimmed();
    if (assigneeIsMeId(trimmed, myId))
        return Assignee::me();
    const QString key = canonicalAgentId(trimmed).toLower();
    const auto notMine = [&myId](const Assignee &candidate) { return myId.isEmpty() || candidate.id != myId; };
    for (const Assignee &candidate : candidates) {
        if (notMine(candidate) && candidate.id.toLower() == key)
            return candidate;
    }
    std::optional<Assignee> named;
    for (const Assignee &candidate : candidates) {
        if (candidate.kind != AssigneeKind::avatar || !notMine(candidate) || candidate.name.trimmed().toLower() != key)
            continue;
        if (named)
            return std::nullopt; // the name is not unique
        named = candidate;
    }
    return named;
}

QList<Assignee> AssigneeDirectory::resolveMany(const QStringList &ids, const QSet<AssigneeKind> &kinds) const {
    QList<Assignee> out;
    QSet<QString> seen;
    for (const QString &id : ids) {
        const std::optional<Assignee> found = find(id);
        if (!found || !kinds.contains(found->kind) || seen.contains(found->id))
            continue;
        seen.insert(found->id);
        out << *found;
    }
    return out;
}

QString AssigneeDirectory::canonicalAgentId(const QString &id) {
    const QString trimmed = id.trimmed();
    return trimmed.compare(QLatin1String("studio"), Qt::CaseInsensitive) == 0 ? QStringLiteral("video") : trimmed;
}

QString AssigneeDirectory::canonicalId(const QString &id) const {
    const std::optional<Assignee> found = find(id);
    return found ? found->id : canonicalAgentId(id);
}

QString AssigneeDirectory::nameFor(const QString &id) const {
    if (id.isEmpty())
        return QStringLiteral("Me");
    const std::optional<Assignee> found = find(id);
    return found ? found->name : QStringLiteral("Agent unavailable");
}

QString AssigneeDirectory::chooseMePhoto(const QString &currentAvatarPhoto, const QString &ownAvatarPhoto) {
    const QString own = ownAvatarPhoto.trimmed();
    return !own.isEmpty() ? own : currentAvatarPhoto.trimmed();
}

std::optional<QString> AssigneeDirectory::firstPictureAddress(const QVariantMap &document) {
    for (const char *key : {"imageUrl", "image_url", "photoUrl", "profileImage", "avatarUrl"}) {
        const QVariant value = document.value(QLatin1String(key));
        if (value.typeId() != QMetaType::QString)
            continue;
        const QString text = value.toString().trimmed();
        if (!text.isEmpty())
            return text;
    }
    return std::nullopt;
}

void AssigneeDirectory::onSignIn(const QString &uid) {
    if (uid != m_myId) {
        m_myId = uid;
        m_loadedFor.clear();
        m_ownAvatarPhoto.clear();
        m_currentAvatarPhoto.clear();
        m_mePhoto.clear();
        m_avatars.clear();
        m_loaded = false;
        m_userDoc.reset();
        if (!uid.isEmpty()) {
            m_userDoc = UserDocStream::watch();
            connect(m_userDoc.get(), &UserDocWatch::snapshot, this, &AssigneeDirectory::onUserDocument);
        }
        Q_EMIT changed();
    }
    spawn(loadAvatars());
}

void AssigneeDirectory::onUserDocument(const QVariantMap &data) {
    const QVariant current = data.value(QStringLiteral("currentAvatar"));
    m_currentAvatarPhoto = current.typeId() == QMetaType::QVariantMap
                               ? firstPictureAddress(current.toMap()).value_or(QString())
                               : QString();
    setMePhoto();
}

void AssigneeDirectory::setMePhoto() {
    const QString photo = chooseMePhoto(m_currentAvatarPhoto, m_ownAvatarPhoto);
    if (photo == m_mePhoto)
        return;
    m_mePhoto = photo;
    Q_EMIT changed();
}

QCoro::Task<void> AssigneeDirectory::loadAvatars() {
    const QString uid = assigneeSignedInUid();
    if (uid.isEmpty() || uid == m_loadedFor)
        co_return;
    m_myId = uid;
    m_loadedFor = uid;
    QPointer<AssigneeDirectory> self(this);
    platform::DocumentStore &store = platform::Platform::instance().documents();
    try {
        const platform::CollectionReference avatars =
            platform::DocumentStore::collection(QStringLiteral("users/") + uid + QStringLiteral("/avatars"));
        const platform::QuerySnapshot snapshot = co_await store.query(avatars);
        if (!self || m_myId != uid)
            co_return;

        QString ownPhoto;
        bool ownFound = false;
        QList<Assignee> list;
        for (const platform::DocumentSnapshot &document : snapshot.documents) {
            if (document.id == uid) {
                ownFound = true;
                ownPhoto = firstPictureAddress(document.data).value_or(QString());
                continue;
            }
            QString name = document.data.value(QStringLiteral("name")).toString().trimmed();
            if (document.data.value(QStringLiteral("name")).typeId() != QMetaType::QString || name.isEmpty())
                name = QStringLiteral("Unnamed avatar");
            list << Assignee{document.id, name, firstPictureAddress(document.data), AssigneeKind::avatar};
        }
        if (ownFound && ownPhoto.isEmpty()) {
            try {
                const platform::DocumentReference publicAvatar =
                    platform::DocumentStore::doc(QStringLiteral("avatars/") + uid);
                const platform::DocumentSnapshot own = co_await store.get(publicAvatar);
                if (!self || m_myId != uid)
                    co_return;
                if (own.exists)
                    ownPhoto = firstPictureAddress(own.data).value_or(QString());
            } catch (const std::exception &error) {
                log::debug(QString::fromLatin1(kAssigneeLogTag),
                           QStringLiteral("own avatar: ") + QString::fromUtf8(error.what()));
            }
            if (!self || m_myId != uid)
                co_return;
        }
        m_ownAvatarPhoto = ownPhoto;
        m_avatars = list;
        m_loaded = true;
        m_mePhoto = chooseMePhoto(m_currentAvatarPhoto, m_ownAvatarPhoto);
        Q_EMIT changed();
    } catch (const std::exception &error) {
        log::debug(QString::fromLatin1(kAssigneeLogTag), QStringLiteral("avatars: ") + QString::fromUtf8(error.what()));
        if (self && m_myId == uid)
            m_loadedFor.clear();
    }
}

// ---- ActivityAssignment --------------------------------------------------------------

AssignmentFields ActivityAssignment::fields(const Loop &card, const QString &assigneeId,
                                            const std::optional<QVariantMap> &agentTask, const LoopTime &now) {
    const QString assignee = assigneeId.trimmed();
    if (card.filed)
        return {{}, QStringLiteral("Restore this card before assigning it.")};
    if (card.isDone() || card.isDropped())
        return {{}, QStringLiteral("Create a new task to assign more work.")};
    if (card.run && card.runStatus() != QLatin1String("queued"))
        return {{}, QStringLiteral("This task has already started. Open it to stop, answer or resume it.")};
    if (card.isVirtual() || !card.approvalEventId().isEmpty())
        return {{}, QStringLiteral("Review this request before assigning work.")};
    const QString prompt = agentTask ? agentTask->value(QStringLiteral("prompt")).toString() : QString();
    if (agentTask && (assignee.isEmpty() || prompt.trimmed().isEmpty()))
        return {{}, QStringLiteral("Choose an agent and give the task a title first.")};

    const QString stamp = now.text();
    QVariantMap out{
        {QStringLiteral("assignee"), assignee.isEmpty() ? QVariant() : QVariant(assignee)},
        {QStringLiteral("agent_task"), agentTask ? QVariant(*agentTask) : QVariant()},
        {QStringLiteral("updated_at"), stamp},
    };
    const std::optional<LoopTime> fires = card.nextFireAt ? card.nextFireAt : card.dueAt;
    const bool scheduledLater = card.state == QLatin1String("scheduled") && fires && *fires > now;
    if (agentTask && !scheduledLater) {
        const QVariant required = agentTask->value(QStringLiteral("requires"));
        out.insert(QStringLiteral("state"), QStringLiteral("committed"));
        out.insert(QStringLiteral("next_fire_at"), QVariant());
        out.insert(QStringLiteral("run"), QVariantMap{
                                              {QStringLiteral("status"), QStringLiteral("queued")},
                                              {QStringLiteral("phase"), QStringLiteral("queued")},
                                              {QStringLiteral("agent_id"), assignee},
                                              {QStringLiteral("requires"), isList(required) ? QVariant(listOf(required))
                                                                                            : QVariant(QVariantList())},
                                              {QStringLiteral("prompt"), prompt},
                                              {QStringLiteral("queued_at"), stamp},
                                              {QStringLiteral("updated_at"), stamp},
                                          });
    } else if (card.run) {
        out.insert(QStringLiteral("run"), QVariant());
    }
    return {out, {}};
}

AssignmentFields ActivityAssignment::editFields(const Loop &card, const QVariantMap &changes, const QString &assigneeId,
                                                const std::optional<QVariantMap> &agentTask, const LoopTime &now) {
    QVariantMap stored = card.toFirestore(now);
    for (auto change = changes.cbegin(); change != changes.cend(); ++change)
        stored.insert(change.key(), change.value());
    std::optional<Loop> changed;
    try {
        changed = Loop::fromFirestore(card.id, stored);
    } catch (const LoopReadError &error) {
        return {{}, QStringLiteral("This card cannot be saved: its %1 is not valid.").arg(error.field())};
    }
    AssignmentFields result = fields(*changed, assigneeId, agentTask, now);
    if (result.refused())
        return result;
    QVariantMap out = changes;
    for (auto field = result.fields.cbegin(); field != result.fields.cend(); ++field)
        out.insert(field.key(), field.value());
    return {out, {}};
}

CanonicalIdOf AssigneeDirectory::registeredCanonicalId() {
    if (!isRegistered())
        return &AssigneeDirectory::canonicalAgentId;
    return [](const QString &id) { return AssigneeDirectory::to().canonicalId(id); };
}

IsAvatarId AssigneeDirectory::registeredAvatarTest() {
    if (!isRegistered())
        return {};
    return [](const QString &id) {
        const std::optional<Assignee> found = AssigneeDirectory::to().find(id);
        return found && found->kind == AssigneeKind::avatar;
    };
}

} // namespace qm
