#include "services/agent/profiles/agent_registry.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "platform/storage/object_storage.h"

#include <QFileInfo>
#include <QQmlEngine>

namespace qm {

using platform::CollectionReference;
using platform::DocumentReference;
using platform::DocumentStore;
using platform::DocumentStoreError;
using platform::FieldValue;
using platform::QuerySnapshot;

namespace {

const char *const kTag = "agents";

std::optional<QString> signedInUid() {
    const std::optional<platform::AuthUser> user = platform::Platform::instance().auth().currentUser();
    if (!user || user->uid.isEmpty())
        return std::nullopt;
    return user->uid;
}

CollectionReference agentsOf(const QString &uid) {
    return DocumentStore::collection(QString::fromUtf8("users/") + uid + QString::fromUtf8("/agents"));
}

// The document of one agent. An id that would reach another place of the store (a
// path with "/", ".", "..") is refused rather than followed.
DocumentReference agentDoc(const QString &uid, const QString &agentId) {
    if (agentId.isEmpty() || agentId.contains(QLatin1Char('/')))
        throw DocumentStoreError::invalidArgument(QString::fromUtf8("\"%1\" is not an agent id").arg(agentId));
    return agentsOf(uid).doc(agentId);
}

DocumentStore &documents() { return platform::Platform::instance().documents(); }

// The content type of a picture by its lower-cased extension; empty when not allowed.
QString pictureType(const QString &extension) {
    if (extension == QLatin1String(".png"))
        return QString::fromUtf8("image/png");
    if (extension == QLatin1String(".jpg") || extension == QLatin1String(".jpeg"))
        return QString::fromUtf8("image/jpeg");
    if (extension == QLatin1String(".webp"))
        return QString::fromUtf8("image/webp");
    return {};
}

QString messageOr(const QString &message, const QString &code) { return message.isEmpty() ? code : message; }

QCoro::Task<void> ensureLoadedLogged() {
    try {
        co_await AgentRegistry::instance().ensureLoadedAsync();
    } catch (const std::exception &error) {
        log::debug(QString::fromUtf8(kTag),
                   QString::fromUtf8("loading the agents failed: ") + QString::fromUtf8(error.what()));
    }
}

} // namespace

AgentRegistry &AgentRegistry::instance() {
    return StaticService<AgentRegistry>::instance([] { return new AgentRegistry(); });
}

AgentRegistry *AgentRegistry::create(QQmlEngine *, QJSEngine *) {
    AgentRegistry *registry = &instance();
    QQmlEngine::setObjectOwnership(registry, QQmlEngine::CppOwnership);
    return registry;
}

// ---- state -------------------------------------------------------------------

std::optional<AgentProfile> AgentRegistry::active() const { return m_selected ? m_selected : m_primary; }

QString AgentRegistry::activeId() const {
    const std::optional<AgentProfile> agent = active();
    return agent ? agent->id : QString();
}

QString AgentRegistry::activeName() const {
    const std::optional<AgentProfile> agent = active();
    return agent ? agent->name : QString();
}

QString AgentRegistry::activeImageUrl() const {
    const std::optional<AgentProfile> agent = active();
    return agent && agent->imageUrl ? *agent->imageUrl : QString();
}

void AgentRegistry::setPrimary(std::optional<AgentProfile> profile) {
    if (m_primary == profile)
        return;
    m_primary = std::move(profile);
    Q_EMIT primaryAgentChanged();
    Q_EMIT changed();
}

void AgentRegistry::setSelected(std::optional<AgentProfile> profile) {
    if (m_selected == profile)
        return;
    m_selected = std::move(profile);
    Q_EMIT selectedAgentChanged();
    Q_EMIT changed();
}

void AgentRegistry::setAgents(QList<AgentProfile> profiles) {
    if (m_agents == profiles)
        return;
    m_agents = std::move(profiles);
    Q_EMIT agentsChanged();
    Q_EMIT changed();
}

void AgentRegistry::setLoaded() {
    if (m_loaded)
        return;
    m_loaded = true;
    Q_EMIT changed();
}

void AgentRegistry::setProfiles(std::optional<AgentProfile> primary, std::optional<AgentProfile> selected) {
    setPrimary(std::move(primary));
    setSelected(std::move(selected));
    setLoaded();
}

void AgentRegistry::reset() {
    if (m_listener)
        m_listener->remove();
    m_listener.reset();
    m_boundUid.clear();
    m_loading = false;
    m_cacheRead = false;
    m_loaded = false;
    m_primary.reset();
    m_agents.clear();
    m_selected.reset();
    Q_EMIT primaryAgentChanged();
    Q_EMIT agentsChanged();
    Q_EMIT selectedAgentChanged();
    Q_EMIT changed();
}

// ---- loading -----------------------------------------------------------------

void AgentRegistry::bootstrap() {
    if (m_primary || m_cacheRead)
        return;
    try {
        platform::SettingsBox &box = platform::Platform::instance().settings();
        // The box opens early at start-up; before that there is nothing to read yet,
        // and the one read of the cache is kept for later.
        if (!box.isOpen())
            return;
        m_cacheRead = true;
        const std::optional<QString> uid = signedInUid();
        if (!uid)
            return;
        const QVariant stored = box.get(QString::fromLatin1(kIdentityKey));
        if (!isMap(stored))
            return;
        const QVariantMap cached = stored.toMap();
        if (readString(cached, "uid") != *uid)
            return;
        AgentProfile profile;
        const QString id = readString(cached, "id");
        profile.id = id.isEmpty() ? QString::fromLatin1(AgentProfile::kPrimaryId) : id;
        profile.name = AgentProfile::readName(readString(cached, "name"));
        const QString imageUrl = readString(cached, "imageUrl");
        if (!imageUrl.trimmed().isEmpty())
            profile.imageUrl = imageUrl;
        profile.isPrimary = true;
        setPrimary(profile);
    } catch (const std::exception &error) {
        log::debug(QString::fromUtf8(kTag),
                   QStringLiteral("the cached agent could not be read: ") + QString::fromUtf8(error.what()));
    }
}

void AgentRegistry::ensureLoaded() { spawn(ensureLoadedLogged()); }

QCoro::Task<void> AgentRegistry::ensureLoadedAsync() {
    const std::optional<QString> uid = signedInUid();
    if (!uid) {
        setLoaded();
        co_return;
    }
    // Another person signed in: what was shown of the previous person's agents goes
    // before the new person's are read (their collection may be empty, and its first
    // snapshot then changes nothing).
    if (!m_boundUid.isEmpty() && m_boundUid != *uid) {
        setSelected(std::nullopt);
        setAgents({});
        setPrimary(std::nullopt);
    }
    if (m_boundUid != *uid || !m_listener)
        bind(*uid);
    if (!m_primary && !m_loading)
        co_await refresh();
    setLoaded();
}

void AgentRegistry::bind(const QString &uid) {
    // One listener at most: the previous one is gone before the next one starts.
    if (m_listener)
        m_listener->remove();
    m_listener.reset();
    m_boundUid = uid;
    auto onNext = [this, uid](const QuerySnapshot &snapshot) {
        if (m_boundUid == uid)
            applySnapshot(snapshot);
    };
    auto onError = [](const DocumentStoreError &error) {
        log::debug(QString::fromUtf8(kTag), QStringLiteral("agents listener: ") + error.message());
    };
    try {
        m_listener =
            std::make_shared<platform::ListenerRegistration>(documents().listen(agentsOf(uid), onNext, onError));
    } catch (const std::exception &error) {
        log::debug(QString::fromUtf8(kTag),
                   QStringLiteral("cannot listen to the agents: ") + QString::fromUtf8(error.what()));
    }
}

void AgentRegistry::applySnapshot(const QuerySnapshot &snapshot) {
    if (snapshot.documents.isEmpty())
        return;
    QList<AgentProfile> personal;
    for (const platform::DocumentSnapshot &doc : snapshot.documents) {
        try {
            AgentProfile profile = AgentProfile::fromDoc(doc.id, doc.data);
            if (!profile.isObjectAgent())
                personal << std::move(profile);
        } catch (const AgentProfileError &error) {
            // The document stays as it is in the store; the others still show.
            log::print(log::tagged(QString::fromUtf8(kTag), QString::fromUtf8(error.what())));
        }
    }
    AgentProfile::sortForDisplay(personal);
    setAgents(personal);
    setLoaded();
    if (personal.isEmpty())
        return;

    AgentProfile primary = personal.first();
    for (const AgentProfile &profile : personal) {
        if (profile.isPrimary) {
            primary = profile;
            break;
        }
    }
    setPrimary(primary);

    if (m_selected) {
        std::optional<AgentProfile> same;
        for (const AgentProfile &profile : personal)
            if (profile.id == m_selected->id)
                same = profile;
        setSelected(same);
    }
    cacheIdentity(primary);
}

void AgentRegistry::cacheIdentity(const AgentProfile &profile) {
    try {
        const std::optional<QString> uid = signedInUid();
        // Only the person whose agents these are.
        if (!uid || *uid != m_boundUid)
            return;
        QVariantMap identity;
        identity.insert(QStringLiteral("uid"), *uid);
        identity.insert(QStringLiteral("id"), profile.id);
        identity.insert(QStringLiteral("name"), profile.name);
        identity.insert(QStringLiteral("imageUrl"), profile.imageUrl ? QVariant(*profile.imageUrl) : QVariant());
        platform::Platform::instance().settings().put(QString::fromLatin1(kIdentityKey), identity);
    } catch (const std::exception &error) {
        log::debug(QString::fromUtf8(kTag),
                   QStringLiteral("the agent identity was not cached: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<void> AgentRegistry::refresh() {
    if (m_loading)
        co_return;
    m_loading = true;
    try {
        std::optional<AgentProfile> loaded = co_await primary();
        m_loading = false;
        setPrimary(std::move(loaded));
    } catch (...) {
        m_loading = false;
        throw;
    }
}

QCoro::Task<QList<AgentProfile>> AgentRegistry::list() {
    const std::optional<QString> uid = signedInUid();
    if (!uid)
        co_return QList<AgentProfile>();
    const CollectionReference collection = agentsOf(*uid);
    auto reading = documents().query(collection);
    const QuerySnapshot snapshot = co_await std::move(reading);
    if (snapshot.documents.isEmpty()) {
        const AgentProfile fallback = AgentProfile::defaultPrimary();
        auto writing = documents().set(collection.doc(fallback.id), fallback.toMap());
        co_await std::move(writing);
        QList<AgentProfile> one;
        one << fallback;
        co_return one;
    }
    QList<AgentProfile> profiles;
    for (const platform::DocumentSnapshot &doc : snapshot.documents)
        profiles << AgentProfile::fromDoc(doc.id, doc.data);
    AgentProfile::sortForDisplay(profiles);
    co_return profiles;
}

QCoro::Task<std::optional<AgentProfile>> AgentRegistry::primary() {
    const QList<AgentProfile> profiles = co_await list();
    for (const AgentProfile &profile : profiles)
        if (profile.isPrimary)
            co_return profile;
    if (profiles.isEmpty())
        co_return std::nullopt;
    co_return profiles.first();
}

// ---- lookups -----------------------------------------------------------------

std::optional<AgentProfile> AgentRegistry::byId(const QString &agentId) const {
    for (const AgentProfile &profile : m_agents)
        if (profile.id == agentId)
            return profile;
    if (m_primary && m_primary->id == agentId)
        return m_primary;
    return std::nullopt;
}

std::optional<AgentProfile> AgentRegistry::agentForThread(const QString &agentId) const {
    if (agentId.isEmpty())
        return m_primary;
    for (const AgentProfile &profile : m_agents)
        if (profile.id == agentId)
            return profile;
    for (const AgentProfile &profile : AgentProfile::objectAgents())
        if (profile.id == agentId)
            return profile;
    return std::nullopt;
}

void AgentRegistry::followConversation(const QString &agentId) {
    if (agentId.isEmpty()) {
        setSelected(std::nullopt);
        return;
    }
    const std::optional<AgentProfile> agent = agentForThread(agentId);
    if (!agent)
        return;
    setSelected(agent->isPrimary ? std::nullopt : agent);
}

std::optional<AgentProfile> AgentRegistry::talkTo(std::optional<AgentProfile> profile) {
    setSelected(profile);
    return profile;
}

// ---- edits -------------------------------------------------------------------

QCoro::Task<std::optional<AgentProfile>> AgentRegistry::create(QString name) {
    const std::optional<QString> uid = signedInUid();
    const QString trimmed = name.trimmed();
    if (!uid || trimmed.isEmpty())
        co_return std::nullopt;
    const DocumentReference document = agentsOf(*uid).doc();
    AgentProfile profile;
    profile.id = document.id();
    profile.name = trimmed;
    profile.tools = QStringList();
    profile.mcpApps = QStringList();
    profile.skills = QStringList();
    auto writing = documents().set(document, profile.toMap());
    co_await std::move(writing);
    co_return profile;
}

QCoro::Task<void> AgentRegistry::update(QString agentId, std::optional<QString> imageUrl,
                                        std::optional<QString> systemPrompt, std::optional<QString> tagline) {
    const std::optional<QString> uid = signedInUid();
    if (!uid)
        co_return;
    QVariantMap fields;
    if (imageUrl)
        fields.insert(QString::fromUtf8("imageUrl"), imageUrl->trimmed());
    if (systemPrompt)
        fields.insert(QString::fromUtf8("systemPrompt"), systemPrompt->trimmed());
    if (tagline)
        fields.insert(QString::fromUtf8("tagline"), tagline->trimmed());
    if (fields.isEmpty())
        co_return;
    // An update, not a merged set: an agent deleted meanwhile is not brought back
    // as a nameless "Companion".
    auto writing = documents().update(agentDoc(*uid, agentId), fields);
    co_await std::move(writing);
}

QCoro::Task<bool> AgentRegistry::deleteAgent(QString agentId) {
    const std::optional<QString> uid = signedInUid();
    if (!uid)
        co_return false;
    const QList<AgentProfile> profiles = co_await list();
    for (const AgentProfile &profile : profiles) {
        if (profile.id != agentId)
            continue;
        if (profile.isPrimary)
            co_return false;
        auto removing = documents().remove(agentDoc(*uid, profile.id));
        co_await std::move(removing);
        co_return true;
    }
    co_return false;
}

QCoro::Task<AgentImageUpload> AgentRegistry::uploadImage(QString agentId, QString file) {
    AgentImageUpload outcome;
    const std::optional<QString> uid = signedInUid();
    if (!uid) {
        outcome.error = QString::fromUtf8("You are signed out.");
        co_return outcome;
    }
    const QString suffix = QFileInfo(file).suffix();
    const QString extension = suffix.isEmpty() ? QString() : QString::fromUtf8(".") + suffix.toLower();
    const QString contentType = pictureType(extension);
    if (contentType.isEmpty()) {
        outcome.error = QString::fromUtf8("Use a PNG, JPG or WebP image.");
        co_return outcome;
    }
    if (agentId.isEmpty() || agentId.contains(QLatin1Char('/')) || agentId == QLatin1String(".") ||
        agentId == QLatin1String("..")) {
        outcome.error = QString::fromUtf8("\"%1\" is not an agent id.").arg(agentId);
        co_return outcome;
    }
    const QString path = QString::fromUtf8("agent_avatars/%1/%2/avatar_%3%4")
                             .arg(*uid, agentId, QString::number(Clock::instance().nowMs()), extension);
    try {
        platform::ObjectStorage &storage = platform::Platform::instance().storage();
        const std::shared_ptr<platform::UploadTask> upload = storage.putFile(path, file, contentType);
        auto storing = upload->result();
        co_await std::move(storing);
        auto linking = storage.downloadUrl(path);
        const QUrl link = co_await std::move(linking);
        outcome.url = link.toString();
    } catch (const platform::StorageError &error) {
        outcome.error = messageOr(error.message(), error.code());
    } catch (const DocumentStoreError &error) {
        outcome.error = messageOr(error.message(), error.code());
    } catch (const platform::AuthError &error) {
        outcome.error = messageOr(error.message(), error.code());
    } catch (const std::exception &error) {
        outcome.error = QString::fromUtf8(error.what());
    }
    co_return outcome;
}

QCoro::Task<void> AgentRegistry::clearScope(QString agentId) {
    const std::optional<QString> uid = signedInUid();
    if (!uid)
        co_return;
    QVariantMap fields;
    fields.insert(QString::fromUtf8("tools"), FieldValue::deleteField());
    fields.insert(QString::fromUtf8("mcpApps"), FieldValue::deleteField());
    fields.insert(QString::fromUtf8("skills"), FieldValue::deleteField());
    auto writing = documents().update(agentDoc(*uid, agentId), fields);
    co_await std::move(writing);
}

QCoro::Task<void> AgentRegistry::updateScope(QString agentId, QStringList mcpApps, QStringList skills,
                                             std::optional<QStringList> tools, bool everyTool) {
    const std::optional<QString> uid = signedInUid();
    if (!uid)
        co_return;
    auto asList = [](const QStringList &names) {
        QVariantList out;
        for (const QString &name : names)
            out << name;
        return out;
    };
    QVariantMap fields;
    if (everyTool)
        fields.insert(QString::fromUtf8("tools"), FieldValue::deleteField());
    else if (tools)
        fields.insert(QString::fromUtf8("tools"), asList(*tools));
    fields.insert(QString::fromUtf8("mcpApps"), asList(mcpApps));
    fields.insert(QString::fromUtf8("skills"), asList(skills));
    auto writing = documents().update(agentDoc(*uid, agentId), fields);
    co_await std::move(writing);
}

std::optional<AgentProfile> AgentRegistry::speakingAs(const QString &agentId) const {
    std::optional<AgentProfile> profile;
    if (!agentId.isEmpty())
        profile = byId(agentId);
    if (!profile)
        profile = active();
    return profile;
}

} // namespace qm
